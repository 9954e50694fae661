import { describe, expect, it } from 'vitest'
import { highlightJson } from '../app/utils/files/jsonHighlight'
import { renderMarkdown } from '../app/utils/files/markdown'
import { kindLabel, mediaType, quickLookKind, zoomed } from '../app/utils/files/quickLook'

/** Parses renderer output the way the page would and lists the elements it holds. */
function elements(html: string): string[] {
  const host = document.createElement('div')
  host.innerHTML = html
  return [...host.querySelectorAll('*')].map((element) => element.tagName.toLowerCase())
}

const OWN_TAGS = new Set(['h1', 'h2', 'h3', 'blockquote', 'div', 'input', 's', 'hr', 'p', 'code', 'strong', 'em', 'pre'])

describe('the Markdown renderer', () => {
  it.each<[string, string, string]>([
    ['heading 1', '# Title', '<h1 class="md-h1">Title</h1>'],
    ['heading 2', '## Part', '<h2 class="md-h2">Part</h2>'],
    ['heading 3', '### Bit', '<h3 class="md-h3">Bit</h3>'],
    ['no heading with four #', '#### deep', '<p class="md-p">#### deep</p>'],
    ['quotation', '> said', '<blockquote class="md-quote">said</blockquote>'],
    ['open task', '- [ ] todo', '<div class="md-task"><input type="checkbox" disabled> todo</div>'],
    ['done task', '* [x] done', '<div class="md-task"><input type="checkbox" checked disabled> <s>done</s></div>'],
    ['bullet', '* item', '<div class="md-li">• item</div>'],
    ['rule', '  ---  ', '<hr class="md-hr">'],
    ['rule of stars', '***', '<hr class="md-hr">'],
    ['gap', '   ', '<div class="md-gap"></div>'],
    ['inline marks', 'a `b` **c** *d*', '<p class="md-p">a <code class="md-code">b</code> <strong>c</strong> <em>d</em></p>'],
    ['closed code block', '```js\nlet a = 1;  \n```', '<pre class="md-pre"><code>let a = 1;</code></pre>'],
    ['unclosed code block', '```\n# not a heading', '<pre class="md-pre"><code># not a heading</code></pre>'],
  ])('%s', (_, source, html) => {
    expect(renderMarkdown(source)).toBe(html)
  })

  it.each<[string, string]>([
    ['a script element', '<script>alert(1)</script>'],
    ['an image with a handler', '<img src=x onerror="alert(1)">'],
    ['an iframe', '<iframe src="javascript:alert(1)"></iframe>'],
    ['markup in a heading', '# <b onclick="x()">hi</b>'],
    ['markup in a quotation', '> <svg onload=alert(1)>'],
    ['markup in a task', '- [x] <a href="javascript:alert(1)">go</a>'],
    ['markup in a bullet', '- <style>body{display:none}</style>'],
    ['markup inside inline code', '`<script>alert(1)</script>`'],
    ['markup inside bold', '**<img src=x onerror=alert(1)>**'],
    ['markup inside italic', '*<script>x</script>*'],
    ['markup in a code block', '```\n</code></pre><script>alert(1)</script>\n```'],
    ['a quote that closes an attribute', '" onmouseover="alert(1)'],
    ['entities', '&lt;script&gt; &amp; \'quoted\''],
    ['an HTML comment', '<!-- x --><script>1</script>'],
  ])('escapes %s', (_, source) => {
    const html = renderMarkdown(source)
    expect(elements(html).filter((tag) => !OWN_TAGS.has(tag))).toEqual([])
    const host = document.createElement('div')
    host.innerHTML = html
    expect(host.querySelector('[onerror],[onclick],[onload],[onmouseover],[href],[src],[style]')).toBeNull()
    // The markup shows as the text it is.
    if (source.includes('<')) expect(host.textContent).toContain('<')
  })
})

describe('the JSON view', () => {
  it('re-indents and colours the tokens, escaping every one', () => {
    const html = highlightJson('{"a":1,"b":[true,null,"x<y"],"it\'s":"don\'t"}')
    expect(html).toBe([
      '{',
      '  <span class="json-key">&quot;a&quot;</span>: <span class="json-number">1</span>,',
      '  <span class="json-key">&quot;b&quot;</span>: [',
      '    <span class="json-bool">true</span>,',
      '    <span class="json-null">null</span>,',
      '    <span class="json-string">&quot;x&lt;y&quot;</span>',
      '  ],',
      '  <span class="json-key">&quot;it&#39;s&quot;</span>: <span class="json-string">&quot;don&#39;t&quot;</span>',
      '}',
    ].join('\n'))
    const host = document.createElement('pre')
    host.innerHTML = html
    expect(host.textContent).toContain('"don\'t"')
  })

  it('shows text that does not parse as it is, escaped', () => {
    expect(highlightJson('{"a": <img src=x onerror=alert(1)>')).toBe('{&quot;a&quot;: &lt;img src=x onerror=alert(1)&gt;')
  })
})

describe('file kinds', () => {
  it.each<[string, string, string]>([
    ['photo.PNG', 'image', 'PNG Image'],
    ['pic.avif', 'image', 'AVIF Image'],
    ['logo.svg', 'svg', 'SVG Vector'],
    ['README.md', 'markdown', 'Markdown'],
    ['data.geojson', 'json', 'JSON Data'],
    ['song.flac', 'audio', 'FLAC Audio'],
    ['clip.mov', 'video', 'MOV Video'],
    ['doc.pdf', 'pdf', 'PDF Document'],
    ['main.rs', 'code', 'RS File'],
    ['.bashrc', 'code', 'BASHRC File'],
    ['Dockerfile', 'code', 'Source File'],
    ['LICENSE', 'code', 'Source File'],
    ['archive.tar.gz', 'binary', 'Binary File'],
    ['noextension', 'binary', 'Binary File'],
  ])('%s is %s (%s)', (name, kind, label) => {
    const found = quickLookKind(name)
    expect(found).toBe(kind)
    expect(kindLabel(found, name)).toBe(label)
  })

  it.each([
    ['png', 'image/png'], ['jpg', 'image/jpeg'], ['ico', 'image/x-icon'], ['m4a', 'audio/mp4'],
    ['pdf', 'application/pdf'], ['avif', 'application/octet-stream'], ['mkv', 'application/octet-stream'],
  ])('%s is handed over as %s', (extension, type) => {
    expect(mediaType(extension)).toBe(type)
  })

  it('zooms in steps of 25 % between 25 % and 400 %', () => {
    expect(zoomed(1, 1)).toBe(1.25)
    expect(zoomed(0.25, -1)).toBe(0.25)
    expect(zoomed(4, 1)).toBe(4)
  })
})

describe('binary answers', () => {
  it.each<[string, unknown, number[]]>([
    ['a typed array', new Uint8Array([1, 2, 255]), [1, 2, 255]],
    ['a list of numbers', [1, 2, 255], [1, 2, 255]],
    ['an ArrayBuffer', new Uint8Array([9, 8]).buffer, [9, 8]],
    ['nothing', null, []],
  ])('are read from %s', async (_, value, bytes) => {
    const { toBytes } = await import('../app/utils/files/bytes')
    expect([...toBytes(value)]).toEqual(bytes)
  })
})
