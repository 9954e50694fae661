import {
  TERMINAL_COLOR_KEYS,
  UI_COLOR_KEYS,
  type ThemeDefinition,
  type ThemeTerminalColors,
  type ThemeUiColors,
} from './types'

type Fields = Record<string, unknown>

const REQUIRED_UI_COLORS = ['bgApp', 'bgHeader', 'bgCard', 'bgPane', 'border', 'textMain', 'accent'] as const
const REQUIRED_TERMINAL_COLORS = ['background', 'foreground', 'cursor'] as const

// Besides these, a missing `cursorAccent` takes the theme's `ui.bgPane`.
const TERMINAL_DEFAULTS: Partial<ThemeTerminalColors> = {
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
}

export const DEFAULT_IMPORTED_DESCRIPTION = 'Custom imported JSON theme'
export const DEFAULT_IMPORTED_AUTHOR = 'User'

/** A theme file that cannot be imported; the message is meant for the user. */
export class ThemeImportError extends Error {}

function isObject(value: unknown): value is Fields {
  return typeof value === 'object' && value !== null
}

/**
 * Checks a parsed theme file and throws a `ThemeImportError` with the
 * message of the first failing check. Colour values are not checked as colours.
 */
export function validateThemeData(data: unknown): asserts data is Fields & { name: string; ui: Fields; terminal: Fields } {
  if (!isObject(data)) throw new ThemeImportError('JSON content must be an object')
  if (!data.name || typeof data.name !== 'string') throw new ThemeImportError('Theme must have a "name" string')
  if (!data.ui || !isObject(data.ui)) throw new ThemeImportError('Theme must have a "ui" color object')
  for (const key of REQUIRED_UI_COLORS) {
    if (!data.ui[key]) throw new ThemeImportError(`Theme ui is missing required color: "${key}"`)
  }
  if (!data.terminal || !isObject(data.terminal)) {
    throw new ThemeImportError('Theme must have a "terminal" color object')
  }
  for (const key of REQUIRED_TERMINAL_COLORS) {
    if (!data.terminal[key]) throw new ThemeImportError(`Theme terminal is missing required color: "${key}"`)
  }
}

/** The id of an imported theme: "custom-" and a slug of its `id`, else of its `name`. */
export function customThemeId(id: unknown, name: string): string {
  const slug = String(id || name)
    .toLowerCase()
    .replace(/[^a-z0-9_-]/g, '-')
    .replace(/-+/g, '-')
    .slice(0, 32)
  return `custom-${slug}`
}

/**
 * Turns the text of a theme file into the record of an imported theme: the
 * known keys only, in their usual order, with defaults for the missing
 * optional colours. Throws a `ThemeImportError` for text that is not JSON
 * and for a definition that fails a check.
 */
export function parseThemeJson(text: string): ThemeDefinition {
  let data: unknown
  try {
    data = JSON.parse(text)
  } catch (error) {
    throw new ThemeImportError(`Failed to parse JSON: ${error instanceof Error ? error.message : String(error)}`)
  }
  validateThemeData(data)

  const given = (fields: Fields, key: string) => fields[key] || undefined
  const accent = data.ui.accent as string
  // Required colours are always given; the others fall back to these.
  const uiDefaults: Partial<ThemeUiColors> = {
    bgHover: '#293548',
    borderActive: accent,
    textMuted: '#94a3b8',
    accentHover: accent,
    accentSecondary: '#10b981',
  }
  const ui = {} as ThemeUiColors
  for (const key of UI_COLOR_KEYS) ui[key] = (given(data.ui, key) ?? uiDefaults[key]) as string

  const terminalDefaults: Partial<ThemeTerminalColors> = { ...TERMINAL_DEFAULTS, cursorAccent: ui.bgPane }
  const terminal = {} as ThemeTerminalColors
  for (const key of TERMINAL_COLOR_KEYS) {
    terminal[key] = (given(data.terminal, key) ?? terminalDefaults[key]) as string
  }

  return {
    id: customThemeId(data.id, data.name),
    name: data.name,
    description: (data.description || DEFAULT_IMPORTED_DESCRIPTION) as string,
    author: (data.author || DEFAULT_IMPORTED_AUTHOR) as string,
    isCustom: true,
    ui,
    terminal,
  }
}
