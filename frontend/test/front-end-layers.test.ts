import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, relative, resolve } from 'node:path'
import { describe, expect, it } from 'vitest'

// The rules of the front end's folders, read from its sources: the back end is called
// through app/api only, the storage keys are named in one module, the end-to-end hook is
// reached only by the plugin that loads it under WebDriver, and no module imports itself
// through others.
const app = join(import.meta.dirname, '../app')

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name)
    if (statSync(path).isDirectory()) return sources(path)
    return /\.(ts|vue)$/.test(name) ? [path] : []
  })
}

const files = sources(app).map((path) => ({ file: relative(app, path), text: readFileSync(path, 'utf8') }))
const offenders = (test: (text: string) => boolean, allowed: (file: string) => boolean) =>
  files.filter(({ file, text }) => !allowed(file) && test(text)).map(({ file }) => file)

/** The module an import names, for the page's own modules ("~/" or relative); null for packages. */
function importedFile(from: string, source: string): string | null {
  const base = source.startsWith('~/') ? join(app, source.slice(2)) : source.startsWith('.') ? resolve(dirname(join(app, from)), source) : null
  if (base === null) return null
  const found = [base, `${base}.ts`, `${base}.vue`, join(base, 'index.ts')].find((path) => existsSync(path) && statSync(path).isFile())
  return found ? relative(app, found) : null
}

/** Every import and re-export of a module, type-only ones included. */
function importsOf(file: string, text: string): string[] {
  const named = [...text.matchAll(/(?:^|\n)\s*(?:import|export)\b[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]/g), ...text.matchAll(/(?:^|\n)\s*import\s*['"]([^'"]+)['"]/g)]
  return [...new Set(named.map((match) => importedFile(file, match[1]!)).filter((found): found is string => found !== null))]
}

/** The import circles: each as the modules on it, from the one first reached back to it. */
function importCircles(): string[][] {
  const graph = new Map(files.map(({ file, text }) => [file, importsOf(file, text)]))
  const done = new Set<string>()
  const circles: string[][] = []
  const walk = (file: string, path: string[]) => {
    const at = path.indexOf(file)
    if (at >= 0) return void circles.push([...path.slice(at), file])
    if (done.has(file)) return
    for (const next of graph.get(file) ?? []) walk(next, [...path, file])
    done.add(file)
  }
  for (const file of graph.keys()) walk(file, [])
  return circles
}

describe('the front end\'s folders', () => {
  it('call the back end through app/api only', () => {
    const importsInvoke = (text: string) => /import\s*\{[^}]*\binvoke\b[^}]*\}\s*from\s*['"][^'"]*shell['"]/.test(text)
    expect(offenders(importsInvoke, (file) => file.startsWith('shell/') || file.startsWith('api/'))).toEqual([])
  })

  it('name every storage key in utils/storageKeys.ts', () => {
    expect(offenders((text) => /['"`]brinvale_/.test(text), (file) => file === 'utils/storageKeys.ts')).toEqual([])
  })

  it('reach the end-to-end hook only from its plugin, by an import at run time', () => {
    const namesHook = (text: string) => /['"](?:~|\.\.?)\/(?:\.\.\/)*e2e\//.test(text)
    expect(offenders(namesHook, (file) => file.startsWith('e2e/'))).toEqual(['plugins/e2e.client.ts'])
    const plugin = files.find(({ file }) => file === 'plugins/e2e.client.ts')!.text
    expect(plugin).toMatch(/import\(\s*['"]~\/e2e\/hook['"]\s*\)/)
    expect(plugin).not.toMatch(/^import\s[^(]*['"]~\/e2e\//m)
  })

  it('have no import circles, type-only imports included', () => {
    expect(importCircles()).toEqual([])
  })
})
