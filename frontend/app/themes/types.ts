/** Interface colours of a theme; each one feeds one `--color-` custom property. */
export interface ThemeUiColors {
  bgApp: string
  bgHeader: string
  bgCard: string
  bgPane: string
  bgHover: string
  border: string
  borderActive: string
  textMain: string
  textMuted: string
  accent: string
  accentHover: string
  accentSecondary: string
}

/** Terminal palette, keyed like the terminal emulator's theme options. */
export interface ThemeTerminalColors {
  background: string
  foreground: string
  cursor: string
  cursorAccent: string
  selectionBackground: string
  selectionForeground: string
  black: string
  red: string
  green: string
  yellow: string
  blue: string
  magenta: string
  cyan: string
  white: string
  brightBlack: string
  brightRed: string
  brightGreen: string
  brightYellow: string
  brightBlue: string
  brightMagenta: string
  brightCyan: string
  brightWhite: string
}

/** One theme, with the same keys in storage, in imported text and in exported files. */
export interface ThemeDefinition {
  id: string
  name: string
  description?: string
  author?: string
  /** When present it alone decides light or dark. */
  isLight?: boolean
  /** True on every imported theme; only such themes can be deleted. */
  isCustom?: boolean
  ui: ThemeUiColors
  terminal: ThemeTerminalColors
}

export const UI_COLOR_KEYS = [
  'bgApp',
  'bgHeader',
  'bgCard',
  'bgPane',
  'bgHover',
  'border',
  'borderActive',
  'textMain',
  'textMuted',
  'accent',
  'accentHover',
  'accentSecondary',
] as const satisfies readonly (keyof ThemeUiColors)[]

export const TERMINAL_COLOR_KEYS = [
  'background',
  'foreground',
  'cursor',
  'cursorAccent',
  'selectionBackground',
  'selectionForeground',
  'black',
  'red',
  'green',
  'yellow',
  'blue',
  'magenta',
  'cyan',
  'white',
  'brightBlack',
  'brightRed',
  'brightGreen',
  'brightYellow',
  'brightBlue',
  'brightMagenta',
  'brightCyan',
  'brightWhite',
] as const satisfies readonly (keyof ThemeTerminalColors)[]

/** The custom property on the root element that each `ui` colour sets. */
export const UI_COLOR_PROPERTIES: Readonly<Record<keyof ThemeUiColors, string>> = {
  bgApp: '--color-bg-app',
  bgHeader: '--color-bg-header',
  bgCard: '--color-bg-card',
  bgPane: '--color-bg-pane',
  bgHover: '--color-bg-hover',
  border: '--color-border',
  borderActive: '--color-border-active',
  textMain: '--color-text-main',
  textMuted: '--color-text-muted',
  accent: '--color-accent',
  accentHover: '--color-accent-hover',
  accentSecondary: '--color-accent-secondary',
}

export interface ThemeImportResult {
  success: boolean
  message: string
  /** Id of the imported theme; on success only. */
  themeId?: string
}

export interface ThemeExportResult {
  success: boolean
  message: string
  /** Where the native save dialog wrote the file. */
  path?: string
}
