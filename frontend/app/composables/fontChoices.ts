import type { SystemFont } from '../types/app'

/** Which font the picker sets: the terminal's or the file browser's. */
export type FontPickerKind = 'terminal' | 'browser'

export interface FallbackFontFamily {
  label: string
  family: string
}

export interface FontGroup {
  title: string
  fonts: SystemFont[]
}

/** Offered while the system font list is empty. */
export const FALLBACK_FONT_FAMILIES: Readonly<Record<FontPickerKind, readonly FallbackFontFamily[]>> = Object.freeze({
  terminal: [
    { label: 'JetBrains Mono', family: '"JetBrains Mono", ui-monospace, monospace' },
    { label: 'Fira Code', family: '"Fira Code", ui-monospace, monospace' },
    { label: 'Cascadia Code / Consolas', family: '"Cascadia Code", Consolas, ui-monospace, monospace' },
    { label: 'Consolas', family: 'Consolas, "Lucida Console", monospace' },
    { label: 'Menlo / Monaco', family: 'Menlo, Monaco, "Courier New", monospace' },
    { label: 'System Monospace', family: 'ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, monospace' },
    { label: 'Courier New', family: '"Courier New", Courier, monospace' },
  ],
  browser: [
    { label: 'Inter (Modern Sans)', family: 'Inter, system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif' },
    { label: 'System UI', family: 'system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif' },
    { label: 'JetBrains Mono (Monospace)', family: '"JetBrains Mono", ui-monospace, monospace' },
    { label: 'Fira Code (Monospace)', family: '"Fira Code", ui-monospace, monospace' },
    { label: 'Segoe UI', family: '"Segoe UI", Tahoma, Geneva, Verdana, sans-serif' },
    { label: 'Roboto', family: 'Roboto, -apple-system, BlinkMacSystemFont, sans-serif' },
  ],
})

/** Name parts that make a proportional font a recommended interface font. */
const RECOMMENDED_UI_FONT_PARTS = [
  'inter', 'segoe ui', 'system-ui', 'roboto', 'arial', 'helvetica', 'sf pro', 'cantarell', 'ubuntu', 'noto sans', 'calibri',
]

/** The search field shows only above this many system fonts. */
export const FONT_SEARCH_THRESHOLD = 15

/** The first family of a family list, without its quote marks: the one the picker shows. */
export function shownFontFamily(familyList: string): string {
  const first = (familyList ?? '').split(',')[0]!.trim()
  return first.replace(/^["']/, '').replace(/["']$/, '').trim()
}

/** Whether a chosen name counts as monospace; names the system does not list follow the picker's kind. */
export function isMonospaceChoice(kind: FontPickerKind, name: string, fonts: readonly SystemFont[]): boolean {
  const font = fonts.find((candidate) => candidate.name === name)
  return font ? font.is_monospace : kind === 'terminal'
}

/** The family list stored for a chosen font name; null for an empty choice. */
export function familyListForChoice(kind: FontPickerKind, name: string, fonts: readonly SystemFont[]): string | null {
  if (!name) return null
  const family = /\s/.test(name) ? `"${name}"` : name
  return `${family}, ${isMonospaceChoice(kind, name, fonts) ? 'monospace' : 'sans-serif'}`
}

/** Whether the shown family is not among the system fonts and so gets its own " Current: " entry. */
export function needsCurrentEntry(shown: string, fonts: readonly SystemFont[]): boolean {
  if (!shown) return false
  const lower = shown.toLowerCase()
  return !fonts.some((font) => font.name.toLowerCase() === lower)
}

function isRecommendedUiFont(font: SystemFont): boolean {
  if (font.is_monospace) return false
  const lower = font.name.toLowerCase()
  return RECOMMENDED_UI_FONT_PARTS.some((part) => lower.includes(part))
}

/** The non-empty groups of system fonts whose names contain the search text, in the store's order. */
export function fontGroups(kind: FontPickerKind, fonts: readonly SystemFont[], search: string): FontGroup[] {
  const needle = search.trim().toLowerCase()
  const found = needle ? fonts.filter((font) => font.name.toLowerCase().includes(needle)) : [...fonts]
  const groups: [string, SystemFont[]][] = kind === 'terminal'
    ? [
        ['Monospace & Coding Fonts', found.filter((font) => font.is_monospace)],
        ['All Other System Fonts', found.filter((font) => !font.is_monospace)],
      ]
    : [
        ['Recommended UI Fonts', found.filter(isRecommendedUiFont)],
        ['Monospace Fonts', found.filter((font) => font.is_monospace)],
        ['All Other Fonts', found.filter((font) => !font.is_monospace && !isRecommendedUiFont(font))],
      ]
  return groups
    .filter(([, members]) => members.length > 0)
    .map(([title, members]) => ({ title: `${title} (${members.length})`, fonts: members }))
}
