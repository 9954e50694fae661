import { existsSync, readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'

// The page as `npm run generate` built it for the window to embed (the build runs before
// these tests in scripts/test). The end-to-end hook must be in it, for the window's
// WebDriver runs, but the page must never fetch it otherwise.
const out = join(import.meta.dirname, '../.output/public')
const built = existsSync(join(out, 'index.html'))

/** The chunk files a module imports statically (import or re-export, not `import()`). */
function staticImports(code: string): string[] {
  const found = code.matchAll(/\b(?:import|export)\s*(?:\{[^}]*\}|\*\s*as\s*[\w$]+|[\w$]+(?:\s*,\s*\{[^}]*\})?)?\s*(?:from\s*)?["']\.\/([\w.-]+\.js)["']/g)
  return [...found].map((match) => match[1]!)
}

describe.skipIf(!built)('the page as built for the window', () => {
  const html = built ? readFileSync(join(out, 'index.html'), 'utf8') : ''
  const chunks = new Map(built
    ? readdirSync(join(out, '_nuxt')).filter((file) => file.endsWith('.js')).map((file) => [file, readFileSync(join(out, '_nuxt', file), 'utf8')])
    : [])
  const hookChunks = [...chunks].filter(([, code]) => code.includes('__brinvaleE2E')).map(([file]) => file)

  /** Every chunk the page loads at start: its module scripts and preloads, and what they import statically. */
  function loadedAtStart(): Set<string> {
    const roots = (html.match(/<(?:script|link)\b[^>]*>/g) ?? [])
      .filter((tag) => !tag.includes('rel="prefetch"'))
      .flatMap((tag) => [.../(?:src|href)="\/_nuxt\/([\w.-]+\.js)"/.exec(tag)?.slice(1) ?? []])
    const seen = new Set<string>()
    const queue = [...roots]
    while (queue.length) {
      const file = queue.pop()!
      if (seen.has(file) || !chunks.has(file)) continue
      seen.add(file)
      queue.push(...staticImports(chunks.get(file)!))
    }
    return seen
  }

  it('keeps the end-to-end hook in one chunk of its own', () => {
    expect(hookChunks).toHaveLength(1)
    expect(chunks.get(hookChunks[0]!)?.includes('No part named')).toBe(true)
  })

  it('neither loads, preloads nor prefetches that chunk', () => {
    expect(html.includes(hookChunks[0]!)).toBe(false)
    const start = loadedAtStart()
    expect(start.size).toBeGreaterThan(0)
    expect([...start].filter((file) => hookChunks.includes(file))).toEqual([])
  })

  it('reaches it only through an import that runs under WebDriver', () => {
    const importers = [...chunks].filter(([file, code]) => file !== hookChunks[0] && code.includes(`import("./${hookChunks[0]}")`))
    expect(importers.map(([file]) => file)).toHaveLength(1)
    expect(importers[0]![1].includes('navigator.webdriver')).toBe(true)
    expect([...chunks].filter(([, code]) => staticImports(code).includes(hookChunks[0]!)).map(([file]) => file)).toEqual([])
  })
})
