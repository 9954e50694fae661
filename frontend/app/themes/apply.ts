import { isLightTheme } from './light'
import {
  UI_COLOR_KEYS,
  UI_COLOR_PROPERTIES,
  type ThemeDefinition,
  type ThemeTerminalColors,
  type ThemeUiColors,
} from './types'

// Status colours used when a palette lacks the matching terminal colour.
const STATUS_FALLBACKS = {
  light: { danger: '#d20f39', success: '#40a02b', warning: '#df8e1d', info: '#1e66f5' },
  dark: { danger: '#f38ba8', success: '#a6e3a1', warning: '#f9e2af', info: '#89b4fa' },
} as const

/**
 * Paints the page with a theme: the class `light` or `dark` and the matching
 * `color-scheme` on the root element, and every `--color-` custom property as
 * an inline style of that element.
 */
export function applyThemeToDom(theme: ThemeDefinition): void {
  if (typeof document === 'undefined') return
  const root = document.documentElement
  const light = isLightTheme(theme)

  root.classList.toggle('light', light)
  root.classList.toggle('dark', !light)
  root.style.colorScheme = light ? 'light' : 'dark'

  // A stored record may lack colours; their properties are then removed.
  const ui: Partial<ThemeUiColors> = theme.ui ?? {}
  const terminal: Partial<ThemeTerminalColors> = theme.terminal ?? {}
  const fallback = light ? STATUS_FALLBACKS.light : STATUS_FALLBACKS.dark
  const set = (property: string, value: string | undefined) => root.style.setProperty(property, value ?? '')

  for (const key of UI_COLOR_KEYS) set(UI_COLOR_PROPERTIES[key], ui[key])
  set('--color-terminal-bg', terminal.background)
  set('--color-terminal-fg', terminal.foreground)
  set('--color-danger', terminal.red || fallback.danger)
  set('--color-success', terminal.green || fallback.success)
  set('--color-warning', terminal.yellow || fallback.warning)
  set('--color-info', terminal.blue || ui.accent || fallback.info)
}
