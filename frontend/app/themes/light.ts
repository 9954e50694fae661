import type { ThemeDefinition } from './types'

const SIX_HEX_DIGITS = /^[0-9a-f]{6}$/i

/**
 * Tells whether a theme is light. `isLight` decides when it is a boolean;
 * otherwise the perceived brightness of a six-digit `ui.bgApp` does, and any
 * other form of that colour counts as dark.
 */
export function isLightTheme(theme: ThemeDefinition | null | undefined): boolean {
  if (!theme) return false
  if (typeof theme.isLight === 'boolean') return theme.isLight

  const bgApp = theme.ui?.bgApp
  const hex = (typeof bgApp === 'string' ? bgApp : '').replace('#', '')
  if (!SIX_HEX_DIGITS.test(hex)) return false

  const r = parseInt(hex.slice(0, 2), 16)
  const g = parseInt(hex.slice(2, 4), 16)
  const b = parseInt(hex.slice(4, 6), 16)
  return (299 * r + 587 * g + 114 * b) / 1000 >= 128
}
