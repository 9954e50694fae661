import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { BUILT_IN_THEMES, type ThemeDefinition } from '../app/themes'
import { useThemeStore } from '../app/stores/theme'
import { flush, installFakeBridge, removeFakeBridge } from './fake-bridge'
import { minimalTheme, withChange } from './theme-fixtures'

const root = document.documentElement

/** A store as it starts in a freshly opened page with the current local storage. */
function openStore() {
  setActivePinia(createPinia())
  return useThemeStore()
}

function builtIn(id: string): ThemeDefinition {
  return BUILT_IN_THEMES.find((theme) => theme.id === id)!
}

function storedCustomThemes(): ThemeDefinition[] {
  return JSON.parse(localStorage.getItem('brinvale_custom_themes') ?? 'null')
}

function expectPainted(theme: ThemeDefinition, light: boolean) {
  expect(root.classList.contains('light')).toBe(light)
  expect(root.classList.contains('dark')).toBe(!light)
  expect(root.style.colorScheme).toBe(light ? 'light' : 'dark')
  const property = (name: string) => root.style.getPropertyValue(name)
  expect({
    bgApp: property('--color-bg-app'),
    bgHeader: property('--color-bg-header'),
    bgCard: property('--color-bg-card'),
    bgPane: property('--color-bg-pane'),
    bgHover: property('--color-bg-hover'),
    border: property('--color-border'),
    borderActive: property('--color-border-active'),
    textMain: property('--color-text-main'),
    textMuted: property('--color-text-muted'),
    accent: property('--color-accent'),
    accentHover: property('--color-accent-hover'),
    accentSecondary: property('--color-accent-secondary'),
  }).toEqual(theme.ui)
  expect(property('--color-terminal-bg')).toBe(theme.terminal.background)
  expect(property('--color-terminal-fg')).toBe(theme.terminal.foreground)
  expect(property('--color-danger')).toBe(theme.terminal.red)
  expect(property('--color-success')).toBe(theme.terminal.green)
  expect(property('--color-warning')).toBe(theme.terminal.yellow)
  expect(property('--color-info')).toBe(theme.terminal.blue)
}

beforeEach(() => {
  localStorage.clear()
  root.className = ''
  root.removeAttribute('style')
})

afterEach(removeFakeBridge)

describe('applyThemeToDom', () => {
  it.each(BUILT_IN_THEMES.map((theme) => [theme.id, theme] as const))(
    'paints every custom property and the class of %s',
    (_, theme) => {
      const store = openStore()
      // Start from the opposite mode so that both classes must change.
      store.applyThemeToDom(store.isLightTheme(theme) ? builtIn('default') : builtIn('github-light'))
      store.applyThemeToDom(theme)
      expectPainted(theme, store.isLightTheme(theme))
    },
  )

  it.each<[string, boolean, Record<string, string>]>([
    ['dark', false, { danger: '#f38ba8', success: '#a6e3a1', warning: '#f9e2af', info: '#89b4fa' }],
    ['light', true, { danger: '#d20f39', success: '#40a02b', warning: '#df8e1d', info: '#1e66f5' }],
  ])('falls back to the %s status colours when the palette lacks them', (_, isLight, expected) => {
    const store = openStore()
    const theme = { ...minimalTheme(), isLight, ui: { ...minimalTheme().ui, accent: '' } } as ThemeDefinition
    store.applyThemeToDom(theme)
    expect({
      danger: root.style.getPropertyValue('--color-danger'),
      success: root.style.getPropertyValue('--color-success'),
      warning: root.style.getPropertyValue('--color-warning'),
      info: root.style.getPropertyValue('--color-info'),
    }).toEqual(expected)
  })

  it('takes the info colour from the accent when the palette has no blue', () => {
    const store = openStore()
    store.applyThemeToDom(minimalTheme() as ThemeDefinition)
    expect(root.style.getPropertyValue('--color-info')).toBe('#ff8800')
  })
})

describe('theme choice', () => {
  it('paints the default theme and stores its id when nothing is stored', () => {
    const store = openStore()
    expect(store.currentTheme.id).toBe('default')
    expect(store.isCurrentThemeLight).toBe(false)
    expectPainted(builtIn('default'), false)
    expect(localStorage.getItem('brinvale_theme_id')).toBe('default')
  })

  it('persists the chosen theme and paints it at the next start', () => {
    const store = openStore()
    store.setTheme('catppuccin-latte')
    expect(store.currentThemeId).toBe('catppuccin-latte')
    expect(store.isCurrentThemeLight).toBe(true)
    expectPainted(builtIn('catppuccin-latte'), true)
    expect(localStorage.getItem('brinvale_theme_id')).toBe('catppuccin-latte')

    root.className = ''
    root.removeAttribute('style')
    const reopened = openStore()
    expect(reopened.currentTheme.id).toBe('catppuccin-latte')
    expectPainted(builtIn('catppuccin-latte'), true)
  })

  it.each([['an id of no theme', 'solarized'], ['an empty id', '']])(
    'shows the default theme for %s and stores "default"',
    (_, stored) => {
      localStorage.setItem('brinvale_theme_id', stored)
      const store = openStore()
      expect(store.currentTheme.id).toBe('default')
      expectPainted(builtIn('default'), false)
      expect(localStorage.getItem('brinvale_theme_id')).toBe('default')
    },
  )

  it('ignores an unknown id', () => {
    const store = openStore()
    store.setTheme('nord')
    store.setTheme('solarized')
    expect(store.currentThemeId).toBe('nord')
    expect(localStorage.getItem('brinvale_theme_id')).toBe('nord')
    expectPainted(builtIn('nord'), false)
  })

  it('starts with no imported themes when the stored list cannot be read', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    localStorage.setItem('brinvale_custom_themes', '[{oops')
    localStorage.setItem('brinvale_theme_id', 'custom-oops')
    const store = openStore()
    expect(store.customThemes).toEqual([])
    expect(store.allThemes.map((theme) => theme.id)).toEqual(BUILT_IN_THEMES.map((theme) => theme.id))
    expect(store.currentTheme.id).toBe('default')
    expect(warn).toHaveBeenCalledWith('Failed to load custom themes from localStorage:', expect.any(SyntaxError))
  })
})

describe('importThemeFromJson', () => {
  it('fills the missing colours with defaults, makes the theme current and stores it', () => {
    const store = openStore()
    const result = store.importThemeFromJson(JSON.stringify(minimalTheme()))
    expect(result).toEqual({ success: true, message: 'Theme "Minimal" loaded successfully!', themeId: 'custom-minimal' })

    const expected: ThemeDefinition = {
      id: 'custom-minimal',
      name: 'Minimal',
      description: 'Custom imported JSON theme',
      author: 'User',
      isCustom: true,
      ui: {
        bgApp: '#101010',
        bgHeader: '#111111',
        bgCard: '#121212',
        bgPane: '#131313',
        bgHover: '#293548',
        border: '#141414',
        borderActive: '#ff8800',
        textMain: '#e0e0e0',
        textMuted: '#94a3b8',
        accent: '#ff8800',
        accentHover: '#ff8800',
        accentSecondary: '#10b981',
      },
      terminal: {
        background: '#000000',
        foreground: '#dddddd',
        cursor: '#ff0000',
        cursorAccent: '#131313',
        selectionBackground: '#334155',
        selectionForeground: '#ffffff',
        black: '#0f172a',
        red: '#ef4444',
        green: '#22c55e',
        yellow: '#eab308',
        blue: '#3b82f6',
        magenta: '#a855f7',
        cyan: '#06b6d4',
        white: '#f8fafc',
        brightBlack: '#64748b',
        brightRed: '#f87171',
        brightGreen: '#4ade80',
        brightYellow: '#facc15',
        brightBlue: '#60a5fa',
        brightMagenta: '#c084fc',
        brightCyan: '#38bdf8',
        brightWhite: '#ffffff',
      },
    }
    expect(store.currentTheme).toEqual(expected)
    // Key order matters for the exported file.
    expect(Object.keys(store.currentTheme.terminal)).toEqual(Object.keys(expected.terminal))
    expect(store.allThemes.at(-1)).toEqual(expected)
    expectPainted(expected, false)
    expect(storedCustomThemes()).toEqual([expected])
    expect(localStorage.getItem('brinvale_theme_id')).toBe('custom-minimal')

    const reopened = openStore()
    expect(reopened.currentTheme).toEqual(expected)
  })

  it('keeps the given optional colours and texts and drops unknown keys and isLight', () => {
    const store = openStore()
    const text = JSON.stringify(
      withChange((t) => {
        t.id = 'Night Owl'
        t.description = 'Owls'
        t.author = 'Sarah'
        t.isLight = true
        t.isCustom = false
        t.extra = 1
        t.ui.textMuted = '#777777'
        t.ui.glow = '#ffffff'
        t.terminal.cursorAccent = '#222222'
        t.terminal.brightWhite = '#fefefe'
        t.terminal.bold = '#ffffff'
      }),
    )
    store.importThemeFromJson(text)
    const theme = store.currentTheme
    expect(theme.id).toBe('custom-night-owl')
    expect(theme.description).toBe('Owls')
    expect(theme.author).toBe('Sarah')
    expect(theme.ui.textMuted).toBe('#777777')
    expect(theme.terminal.cursorAccent).toBe('#222222')
    expect(theme.terminal.brightWhite).toBe('#fefefe')
    expect(Object.keys(theme)).toEqual(['id', 'name', 'description', 'author', 'isCustom', 'ui', 'terminal'])
    expect(theme.isCustom).toBe(true)
    expect(theme.ui).not.toHaveProperty('glow')
    expect(theme.terminal).not.toHaveProperty('bold')
    // isLight was dropped: the dark bgApp decides.
    expect(store.isCurrentThemeLight).toBe(false)
    expect(root.classList.contains('dark')).toBe(true)
  })

  it('replaces a theme of the same id and moves it to the end', () => {
    const store = openStore()
    store.importThemeFromJson(JSON.stringify(withChange((t) => (t.name = 'Ocean Deep'))))
    store.importThemeFromJson(JSON.stringify(withChange((t) => (t.name = 'Forest'))))
    const second = store.importThemeFromJson(
      JSON.stringify(
        withChange((t) => {
          t.id = 'ocean deep'
          t.name = 'Ocean Deep Again'
          t.ui.accent = '#00ffcc'
        }),
      ),
    )
    expect(second.themeId).toBe('custom-ocean-deep')
    expect(store.customThemes.map((theme) => [theme.id, theme.name, theme.ui.accent])).toEqual([
      ['custom-forest', 'Forest', '#ff8800'],
      ['custom-ocean-deep', 'Ocean Deep Again', '#00ffcc'],
    ])
    expect(store.currentTheme.name).toBe('Ocean Deep Again')
    expect(storedCustomThemes().map((theme) => theme.name)).toEqual(['Forest', 'Ocean Deep Again'])
  })

  it.each([
    ['text that is not JSON', 'not json'],
    ['a broken definition', JSON.stringify(withChange((t) => (t.terminal.cursor = '')))],
  ])('changes nothing for %s', (_, text) => {
    const store = openStore()
    store.importThemeFromJson(JSON.stringify(minimalTheme()))
    store.setTheme('dracula')
    const storedBefore = localStorage.getItem('brinvale_custom_themes')

    const result = store.importThemeFromJson(text)
    expect(result.success).toBe(false)
    expect(result).not.toHaveProperty('themeId')
    expect(result.message).toMatch(/^(Failed to parse JSON: |Theme terminal is missing required color: "cursor")/)
    expect(store.customThemes.map((theme) => theme.id)).toEqual(['custom-minimal'])
    expect(store.currentThemeId).toBe('dracula')
    expect(localStorage.getItem('brinvale_custom_themes')).toBe(storedBefore)
    expect(localStorage.getItem('brinvale_theme_id')).toBe('dracula')
    expectPainted(builtIn('dracula'), false)
  })
})

describe('deleteCustomTheme', () => {
  function storeWithTwoImports() {
    const store = openStore()
    store.importThemeFromJson(JSON.stringify(withChange((t) => (t.name = 'One'))))
    store.importThemeFromJson(JSON.stringify(withChange((t) => (t.name = 'Two'))))
    return store
  }

  it('switches to the default theme when the current one is deleted', () => {
    const store = storeWithTwoImports()
    store.deleteCustomTheme('custom-two')
    expect(store.customThemes.map((theme) => theme.id)).toEqual(['custom-one'])
    expect(store.currentThemeId).toBe('default')
    expectPainted(builtIn('default'), false)
    expect(localStorage.getItem('brinvale_theme_id')).toBe('default')
    expect(storedCustomThemes().map((theme) => theme.id)).toEqual(['custom-one'])
  })

  it('keeps the current theme when another one is deleted', () => {
    const store = storeWithTwoImports()
    store.deleteCustomTheme('custom-one')
    expect(store.customThemes.map((theme) => theme.id)).toEqual(['custom-two'])
    expect(store.currentThemeId).toBe('custom-two')
    expect(storedCustomThemes().map((theme) => theme.id)).toEqual(['custom-two'])
  })

  it('leaves built-in themes alone', () => {
    const store = storeWithTwoImports()
    store.setTheme('nord')
    store.deleteCustomTheme('nord')
    expect(store.allThemes).toHaveLength(BUILT_IN_THEMES.length + 2)
    expect(store.currentThemeId).toBe('nord')
  })
})

describe('exportThemeJson', () => {
  it('saves through the native dialog and the file imports again as a custom- id', async () => {
    const bridge = installFakeBridge(() => ({ ok: '/Users/me/brinvale-theme-custom-minimal.json' }))
    const store = openStore()
    store.importThemeFromJson(JSON.stringify(minimalTheme()))
    const original = store.currentTheme

    const result = await store.exportThemeJson(original)
    expect(result).toEqual({
      success: true,
      message: 'Theme "Minimal" exported to /Users/me/brinvale-theme-custom-minimal.json',
      path: '/Users/me/brinvale-theme-custom-minimal.json',
    })
    expect(bridge.calls).toHaveLength(1)
    const call = bridge.calls[0]!
    expect(call.cmd).toBe('save_file_dialog')
    expect(call.args).toEqual({
      defaultName: 'brinvale-theme-custom-minimal.json',
      content: expect.any(String),
      filterName: 'JSON Files (*.json)',
      filterExt: 'json',
    })

    const content = (call.args as { content: string }).content
    expect(content).toBe(
      JSON.stringify(
        {
          id: original.id,
          name: original.name,
          description: original.description,
          author: original.author,
          ui: original.ui,
          terminal: original.terminal,
        },
        null,
        2,
      ),
    )

    const again = store.importThemeFromJson(content)
    expect(again.themeId).toBe('custom-custom-minimal')
    expect(store.customThemes).toHaveLength(2)
    expect({ ...store.currentTheme, id: original.id }).toEqual(original)
  })

  it('writes empty texts for a missing description and author and never isLight', async () => {
    const bridge = installFakeBridge(() => ({ ok: '/tmp/x.json' }))
    const store = openStore()
    const { description: _d, author: _a, ...bare } = builtIn('github-light')
    await store.exportThemeJson(bare)
    const written = JSON.parse((bridge.calls[0]!.args as { content: string }).content)
    expect(Object.keys(written)).toEqual(['id', 'name', 'description', 'author', 'ui', 'terminal'])
    expect(written.description).toBe('')
    expect(written.author).toBe('')
  })

  it('answers "Export cancelled" when the user cancels the dialog', async () => {
    installFakeBridge(() => ({ ok: null }))
    const store = openStore()
    await expect(store.exportThemeJson(builtIn('nord'))).resolves.toEqual({
      success: false,
      message: 'Export cancelled',
    })
  })

  it.each([
    ['the dialog fails', () => installFakeBridge(() => ({ error: 'unknown command save_file_dialog' }))],
    ['there is no native bridge', () => {}],
  ])('offers a browser download when %s', async (_, setUp) => {
    setUp()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const createObjectURL = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:theme')
    const revokeObjectURL = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
    const clicks: { href: string; download: string; attached: boolean }[] = []
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ href: this.href, download: this.download, attached: document.body.contains(this) })
    })

    const store = openStore()
    const result = await store.exportThemeJson(builtIn('dracula'))
    expect(result).toEqual({ success: true, message: 'Theme "Dracula" exported as brinvale-theme-dracula.json' })
    expect(warn).toHaveBeenCalledWith(
      'Native save dialog failed or unavailable, falling back to browser download:',
      expect.anything(),
    )

    const blob = createObjectURL.mock.calls[0]![0] as Blob
    expect(blob.type).toBe('application/json')
    expect(JSON.parse(await blob.text()).id).toBe('dracula')
    expect(clicks).toEqual([{ href: 'blob:theme', download: 'brinvale-theme-dracula.json', attached: true }])
    expect(document.querySelectorAll('a[download]')).toHaveLength(0)
    await flush()
    expect(revokeObjectURL).toHaveBeenCalledWith('blob:theme')
  })

  it('fails with the error text when the download cannot be offered', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
      throw new Error('Blob URLs are blocked')
    })
    const store = openStore()
    await expect(store.exportThemeJson(builtIn('dracula'))).resolves.toEqual({
      success: false,
      message: 'Failed to export theme: Blob URLs are blocked',
    })
  })
})
