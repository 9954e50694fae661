import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { applyThemeToDom, DEFAULT_THEME } from '../app/themes'

// Until the theme store runs, the page is painted by the defaults of the
// stylesheet alone; they must be the default theme's, or the window shows other
// colours for a moment at every start.
const themeCss = readFileSync(join(import.meta.dirname, '../app/assets/css/theme.css'), 'utf8')

function rootDefaults(): Map<string, string> {
  const block = /:root\s*\{([^}]*)\}/.exec(themeCss)
  expect(block).not.toBeNull()
  const found = new Map<string, string>()
  for (const match of block![1]!.matchAll(/(--color-[a-z-]+)\s*:\s*([^;]+);/g)) found.set(match[1]!, match[2]!.trim().toLowerCase())
  return found
}

afterEach(() => {
  document.documentElement.removeAttribute('style')
  document.documentElement.className = ''
})

describe('the first paint', () => {
  it('gives every colour property the default theme applies the same value in the stylesheet', () => {
    applyThemeToDom(DEFAULT_THEME)
    const style = document.documentElement.style
    const applied = [...Array.from({ length: style.length }, (_, index) => style.item(index))]
      .filter((property) => property.startsWith('--color-'))
      .map((property) => [property, style.getPropertyValue(property).trim().toLowerCase()])
    expect(applied.length).toBeGreaterThan(10)
    const defaults = rootDefaults()
    expect(applied.map(([property]) => [property, defaults.get(property!)])).toEqual(applied)
  })

  it('paints the page and its text from the properties, in the default theme\'s scheme', () => {
    const pageRule = /html,\s*body,\s*#__nuxt\s*\{([^}]*)\}/.exec(themeCss)?.[1] ?? ''
    expect(pageRule).toMatch(/background-color:\s*var\(--color-bg-app\b/)
    expect(pageRule).toMatch(/color:\s*var\(--color-text-main\b/)
    expect(rootDefaults().get('--color-bg-app')).toBe(DEFAULT_THEME.ui.bgApp.toLowerCase())
    expect(/:root\s*\{[^}]*color-scheme:\s*dark/.test(themeCss)).toBe(true)
  })
})
