import { describe, expect, it } from 'vitest'
import {
  BUILT_IN_THEMES,
  customThemeId,
  isLightTheme,
  parseThemeJson,
  TERMINAL_COLOR_KEYS,
  ThemeImportError,
  UI_COLOR_KEYS,
  validateThemeData,
  type ThemeDefinition,
} from '../app/themes'
import { minimalTheme, withChange } from './theme-fixtures'

function importError(text: string): string {
  try {
    parseThemeJson(text)
  } catch (error) {
    if (error instanceof ThemeImportError) return error.message
    throw error
  }
  throw new Error('the import was accepted')
}

describe('built-in themes', () => {
  it('come in the documented order', () => {
    expect(BUILT_IN_THEMES.map((theme) => theme.id)).toEqual([
      'default',
      'tokyo-night',
      'dracula',
      'catppuccin-mocha',
      'catppuccin-latte',
      'nord',
      'one-dark',
      'monokai-pro',
      'github-dark',
      'github-light',
    ])
  })

  it.each(BUILT_IN_THEMES.map((theme) => [theme.id, theme] as const))(
    '%s passes the import checks and has every colour in the usual key order',
    (_, theme) => {
      expect(() => validateThemeData(theme)).not.toThrow()
      expect(Object.keys(theme.ui)).toEqual(UI_COLOR_KEYS)
      expect(Object.keys(theme.terminal)).toEqual(TERMINAL_COLOR_KEYS)
      for (const value of [...Object.values(theme.ui), ...Object.values(theme.terminal)]) {
        expect(value).toMatch(/^#[0-9a-f]{6}([0-9a-f]{2})?$/)
      }
      expect(theme.name && theme.description && theme.author).toBeTruthy()
      expect(theme).not.toHaveProperty('isCustom')
    },
  )

  it('are light exactly for Catppuccin Latte and GitHub Light, the only two carrying isLight', () => {
    const light = BUILT_IN_THEMES.filter((theme) => isLightTheme(theme)).map((theme) => theme.id)
    expect(light).toEqual(['catppuccin-latte', 'github-light'])
    const flagged = BUILT_IN_THEMES.filter((theme) => 'isLight' in theme).map((theme) => theme.id)
    expect(flagged).toEqual(light)
  })

  it.each<[string, string, string, string]>([
    ['default', 'ui', 'bgApp', '#0b0f19'],
    ['default', 'terminal', 'brightRed', '#ef4444'],
    ['dracula', 'ui', 'accentHover', '#ff79c6'],
    ['catppuccin-latte', 'terminal', 'selectionBackground', '#bcc0cc66'],
    ['one-dark', 'ui', 'border', '#353b45'],
    ['monokai-pro', 'terminal', 'blue', '#fc9867'],
    ['github-dark', 'terminal', 'selectionBackground', '#1f6feb44'],
    ['github-light', 'terminal', 'brightWhite', '#8c959f'],
  ])('%s has %s.%s %s', (id, group, key, value) => {
    const theme = BUILT_IN_THEMES.find((candidate) => candidate.id === id) as any
    expect(theme[group][key]).toBe(value)
  })
})

describe('isLightTheme', () => {
  const withBgApp = (bgApp: unknown, isLight?: boolean) =>
    ({ ...minimalTheme(), ui: { ...minimalTheme().ui, bgApp }, ...(isLight === undefined ? {} : { isLight }) }) as ThemeDefinition

  it.each<[string, ThemeDefinition | null | undefined, boolean]>([
    ['no theme', null, false],
    ['an undefined theme', undefined, false],
    ['#eff1f5 (about 240.9)', withBgApp('#eff1f5'), true],
    ['#0b0f19 (about 14.9)', withBgApp('#0b0f19'), false],
    ['#808080 (exactly 128)', withBgApp('#808080'), true],
    ['#7f7f7f (127)', withBgApp('#7f7f7f'), false],
    ['upper-case #FFFFFF', withBgApp('#FFFFFF'), true],
    ['six digits without "#"', withBgApp('ffffff'), true],
    ['two "#", of which only the first is removed', withBgApp('##ffffff'), false],
    ['three digits #fff', withBgApp('#fff'), false],
    ['eight digits #ffffffff', withBgApp('#ffffffff'), false],
    ['rgb() notation', withBgApp('rgb(255, 255, 255)'), false],
    ['a colour name', withBgApp('white'), false],
    ['six non-hex characters', withBgApp('#ffffgg'), false],
    ['a missing bgApp', withBgApp(undefined), false],
    ['isLight false on a white bgApp', withBgApp('#ffffff', false), false],
    ['isLight true on a black bgApp', withBgApp('#000000', true), true],
  ])('%s', (_, theme, light) => {
    expect(isLightTheme(theme)).toBe(light)
  })
})

describe('theme import checks', () => {
  it.each<[string, unknown, string]>([
    ['null', null, 'JSON content must be an object'],
    ['a number', 42, 'JSON content must be an object'],
    ['a string', 'theme', 'JSON content must be an object'],
    ['a boolean', true, 'JSON content must be an object'],
    ['an array', [minimalTheme()], 'Theme must have a "name" string'],
    ['no name', withChange((t) => delete t.name), 'Theme must have a "name" string'],
    ['an empty name', withChange((t) => (t.name = '')), 'Theme must have a "name" string'],
    ['a numeric name', withChange((t) => (t.name = 7)), 'Theme must have a "name" string'],
    ['no ui', withChange((t) => delete t.ui), 'Theme must have a "ui" color object'],
    ['a string ui', withChange((t) => (t.ui = '#000')), 'Theme must have a "ui" color object'],
    ['ui null', withChange((t) => (t.ui = null)), 'Theme must have a "ui" color object'],
    ['no ui.bgApp', withChange((t) => delete t.ui.bgApp), 'Theme ui is missing required color: "bgApp"'],
    ['an empty ui.bgHeader', withChange((t) => (t.ui.bgHeader = '')), 'Theme ui is missing required color: "bgHeader"'],
    ['ui.bgCard null', withChange((t) => (t.ui.bgCard = null)), 'Theme ui is missing required color: "bgCard"'],
    ['ui.bgPane 0', withChange((t) => (t.ui.bgPane = 0)), 'Theme ui is missing required color: "bgPane"'],
    ['ui.border false', withChange((t) => (t.ui.border = false)), 'Theme ui is missing required color: "border"'],
    ['no ui.textMain', withChange((t) => delete t.ui.textMain), 'Theme ui is missing required color: "textMain"'],
    ['no ui.accent', withChange((t) => delete t.ui.accent), 'Theme ui is missing required color: "accent"'],
    [
      'several ui colours missing',
      withChange((t) => (t.ui = { accent: '#fff' })),
      'Theme ui is missing required color: "bgApp"',
    ],
    ['no terminal', withChange((t) => delete t.terminal), 'Theme must have a "terminal" color object'],
    ['a numeric terminal', withChange((t) => (t.terminal = 3)), 'Theme must have a "terminal" color object'],
    [
      'no terminal.background',
      withChange((t) => delete t.terminal.background),
      'Theme terminal is missing required color: "background"',
    ],
    [
      'an empty terminal.foreground',
      withChange((t) => (t.terminal.foreground = '')),
      'Theme terminal is missing required color: "foreground"',
    ],
    [
      'no terminal.cursor',
      withChange((t) => delete t.terminal.cursor),
      'Theme terminal is missing required color: "cursor"',
    ],
    [
      'a missing ui colour and no terminal, ui first',
      withChange((t) => {
        delete t.ui.accent
        delete t.terminal
      }),
      'Theme ui is missing required color: "accent"',
    ],
  ])('refuse %s', (_, value, message) => {
    expect(importError(JSON.stringify(value))).toBe(message)
  })

  it('refuse text that is not JSON with the parser text', () => {
    let parserText = ''
    try {
      JSON.parse('{ name: oops')
    } catch (error) {
      parserText = (error as Error).message
    }
    expect(importError('{ name: oops')).toBe(`Failed to parse JSON: ${parserText}`)
  })

  it('accept colours that are not valid CSS', () => {
    const text = JSON.stringify(withChange((t) => (t.ui.accent = 'not a colour')))
    expect(parseThemeJson(text).ui.accent).toBe('not a colour')
  })
})

describe('customThemeId', () => {
  it.each<[string, unknown, string, string]>([
    ['a plain name', undefined, 'Ocean Deep', 'custom-ocean-deep'],
    ['a trailing punctuation', undefined, 'My Theme!', 'custom-my-theme-'],
    ['two blanks', undefined, '  ', 'custom--'],
    ['40 letters, cut to 32', undefined, 'abcdefghij'.repeat(4), `custom-${'abcdefghij'.repeat(3)}ab`],
    ['runs of other characters', undefined, 'A -- B ++ c', 'custom-a-b-c'],
    ['underscores and digits', undefined, 'Mono_2 Dark', 'custom-mono_2-dark'],
    ['letters outside a to z', undefined, 'Café Noir', 'custom-caf-noir'],
    ['the id before the name', 'Sea-Green', 'Ocean Deep', 'custom-sea-green'],
    ['an empty id', '', 'Ocean Deep', 'custom-ocean-deep'],
    ['an id that already is custom', 'custom-ocean', 'Ocean', 'custom-custom-ocean'],
  ])('%s', (_, id, name, expected) => {
    expect(customThemeId(id, name)).toBe(expected)
  })
})
