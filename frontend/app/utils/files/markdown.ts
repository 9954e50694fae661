import { escapeHtml } from './escapeHtml'

/**
 * Inline marks of one escaped paragraph: `code`, **bold**, *italic*. The text
 * is escaped before the marks are found, so no mark can bring in markup.
 */
function inline(text: string): string {
  return escapeHtml(text)
    .replace(/`([^`]+)`/g, '<code class="md-code">$1</code>')
    .replace(/\*\*([^*]+)\*\*/g, '<strong>$1</strong>')
    .replace(/\*([^*]+)\*/g, '<em>$1</em>')
}

function codeBlock(lines: readonly string[]): string {
  return `<pre class="md-pre"><code>${escapeHtml(lines.join('\n').trimEnd())}</code></pre>`
}

const TASK = /^[-*] \[( |x)\] /

/**
 * Renders Markdown line by line into HTML for the preview. Every piece of the
 * input is escaped; the only markup in the output is the renderer's own.
 */
export function renderMarkdown(source: string): string {
  const out: string[] = []
  let code: string[] | null = null

  for (const line of source.split('\n')) {
    if (line.startsWith('```')) {
      if (code) {
        out.push(codeBlock(code))
        code = null
      } else {
        code = []
      }
      continue
    }
    if (code) {
      code.push(line)
      continue
    }

    const task = TASK.exec(line)
    if (line.startsWith('### ')) out.push(`<h3 class="md-h3">${escapeHtml(line.slice(4))}</h3>`)
    else if (line.startsWith('## ')) out.push(`<h2 class="md-h2">${escapeHtml(line.slice(3))}</h2>`)
    else if (line.startsWith('# ')) out.push(`<h1 class="md-h1">${escapeHtml(line.slice(2))}</h1>`)
    else if (line.startsWith('> ')) out.push(`<blockquote class="md-quote">${escapeHtml(line.slice(2))}</blockquote>`)
    else if (task && task[1] === 'x') {
      out.push(`<div class="md-task"><input type="checkbox" checked disabled> <s>${escapeHtml(line.slice(task[0].length))}</s></div>`)
    } else if (task) {
      out.push(`<div class="md-task"><input type="checkbox" disabled> ${escapeHtml(line.slice(task[0].length))}</div>`)
    } else if (line.startsWith('- ') || line.startsWith('* ')) {
      out.push(`<div class="md-li">• ${escapeHtml(line.slice(2))}</div>`)
    } else if (line.trim() === '---' || line.trim() === '***') out.push('<hr class="md-hr">')
    else if (line.trim() === '') out.push('<div class="md-gap"></div>')
    else out.push(`<p class="md-p">${inline(line)}</p>`)
  }
  if (code) out.push(codeBlock(code))
  return out.join('\n')
}
