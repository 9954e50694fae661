import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import { describe, expect, it } from 'vitest'

// The rules of the front end's folders, read from its sources: the back end is called
// through app/api only, the storage keys are named in one module, and the end-to-end
// hook is reached only by the plugin that loads it under WebDriver.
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
})
