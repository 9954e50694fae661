import { defineStore } from 'pinia'
import { ref, watch, type Ref } from 'vue'
import { systemFonts as readSystemFonts } from '~/api/app'
import type { SystemFont } from '~/types/app'
import {
  SETTINGS_KEYS,
  TRANSFER_IGNORE_BUILD_DIRS_DROPPED_MARKER,
  TRANSFER_IGNORE_DEFAULT_DISABLED_MARKER,
} from '~/utils/storageKeys'
import {
  defaultKeymaps,
  keymapPresets,
  readStoredKeymaps,
  type KeymapActionId,
  type Keymaps,
} from '../keymaps'

export type BrowserRowDensity = 'compact' | 'normal' | 'relaxed'
export type ExternalEditor = 'default' | 'code' | 'cursor' | 'subl' | 'notepad++' | 'custom'
export type FtpTransferMode = 'auto' | 'binary' | 'ascii'

/** An installed font as the back end lists it. */
export const DEFAULT_TERMINAL_FONT_FAMILY = '"JetBrains Mono", ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, monospace'
export const DEFAULT_TERMINAL_FONT_SIZE = 13
export const DEFAULT_TERMINAL_LINE_HEIGHT = 1.25
export const DEFAULT_BROWSER_FONT_FAMILY = 'Inter, system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif'
export const DEFAULT_BROWSER_FONT_SIZE = 12
export const DEFAULT_BROWSER_ROW_DENSITY: BrowserRowDensity = 'normal'
export const DEFAULT_UI_FONT_SIZE = 13
export const DEFAULT_EDITOR_FONT_SIZE = 13
export const MIN_TERMINAL_ZOOM = 8
export const MAX_TERMINAL_ZOOM = 32

export const defaultIgnorePatterns: readonly string[] = Object.freeze([
  '.git',
  'node_modules',
  '.vscode',
  '.idea',
  '.cache',
  '.turbo',
  '__pycache__',
  '.DS_Store',
  'Thumbs.db',
  '*.swp',
  '*.tmp',
  '*.log',
])

/** Former default patterns, taken out of stored lists once. */
const DROPPED_IGNORE_PATTERNS = new Set(['dist', 'build', 'target'])

const FTP_TRANSFER_MODES: readonly FtpTransferMode[] = ['auto', 'binary', 'ascii']

function readText(key: string, fallback: string): string {
  return localStorage.getItem(key) || fallback
}

function readNumber(key: string, fallback: number): number {
  const value = Number(localStorage.getItem(key) ?? '')
  return Number.isFinite(value) && value !== 0 ? value : fallback
}

/** A member's value as a number, with the fallback for 0 and anything that is not a number. */
function numberOr(value: unknown, fallback: number): number {
  const number = Number(value)
  return Number.isFinite(number) && number !== 0 ? number : fallback
}

function readIgnoreFilterSwitch(): boolean {
  if (localStorage.getItem(TRANSFER_IGNORE_DEFAULT_DISABLED_MARKER) === null) {
    localStorage.setItem(TRANSFER_IGNORE_DEFAULT_DISABLED_MARKER, 'true')
    localStorage.setItem(SETTINGS_KEYS.enableTransferIgnoreFilter, 'false')
    return false
  }
  return localStorage.getItem(SETTINGS_KEYS.enableTransferIgnoreFilter) === 'true'
}

/**
 * The stored ignore patterns; an absent, empty or unusable list gives the
 * defaults. The first reading also drops the former defaults "dist", "build"
 * and "target" and stores the reduced list, so that a pattern the user adds
 * again later is kept.
 */
function readIgnorePatterns(): string[] {
  const key = SETTINGS_KEYS.transferIgnorePatterns
  const firstReading = localStorage.getItem(TRANSFER_IGNORE_BUILD_DIRS_DROPPED_MARKER) === null
  if (firstReading) localStorage.setItem(TRANSFER_IGNORE_BUILD_DIRS_DROPPED_MARKER, 'true')

  const text = localStorage.getItem(key)
  if (!text) return [...defaultIgnorePatterns]
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch (error) {
    console.warn('Failed to parse saved transfer ignore patterns:', error)
    return [...defaultIgnorePatterns]
  }
  if (!Array.isArray(parsed) || parsed.length === 0) return [...defaultIgnorePatterns]

  let patterns = parsed.filter((entry): entry is string => typeof entry === 'string')
  if (firstReading) {
    const kept = patterns.filter((pattern) => !DROPPED_IGNORE_PATTERNS.has(pattern))
    if (kept.length !== patterns.length) {
      patterns = kept.length > 0 ? kept : [...defaultIgnorePatterns]
      localStorage.setItem(key, JSON.stringify(patterns))
    }
  }
  return patterns.length > 0 ? patterns : [...defaultIgnorePatterns]
}

function readFtpTransferMode(): FtpTransferMode {
  const text = localStorage.getItem(SETTINGS_KEYS.ftpTransferMode)
  return FTP_TRANSFER_MODES.includes(text as FtpTransferMode) ? (text as FtpTransferMode) : 'auto'
}

/** The interface text scale for a size: size ÷ 12 to four decimals, the size within 11 to 18. */
export function uiFontScaleFor(size: unknown): string {
  const bounded = Math.min(18, Math.max(11, numberOr(size, DEFAULT_UI_FONT_SIZE)))
  return String(Math.round((bounded / 12) * 10000) / 10000)
}

export const useSettingsStore = defineStore('settings', () => {
  const terminalFontFamily = ref(readText(SETTINGS_KEYS.terminalFontFamily, DEFAULT_TERMINAL_FONT_FAMILY))
  const terminalFontSize = ref(readNumber(SETTINGS_KEYS.terminalFontSize, DEFAULT_TERMINAL_FONT_SIZE))
  const terminalLineHeight = ref(readNumber(SETTINGS_KEYS.terminalLineHeight, DEFAULT_TERMINAL_LINE_HEIGHT))
  const browserFontFamily = ref(readText(SETTINGS_KEYS.browserFontFamily, DEFAULT_BROWSER_FONT_FAMILY))
  const browserFontSize = ref(readNumber(SETTINGS_KEYS.browserFontSize, DEFAULT_BROWSER_FONT_SIZE))
  // Not checked: the file lists treat any other text as "normal".
  const browserRowDensity = ref(readText(SETTINGS_KEYS.browserRowDensity, DEFAULT_BROWSER_ROW_DENSITY) as BrowserRowDensity)
  const uiFontSize = ref(readNumber(SETTINGS_KEYS.uiFontSize, DEFAULT_UI_FONT_SIZE))
  const editorVimMode = ref(localStorage.getItem(SETTINGS_KEYS.editorVimMode) !== 'false')
  const editorFontSize = ref(readNumber(SETTINGS_KEYS.editorFontSize, DEFAULT_EDITOR_FONT_SIZE))
  const preferredExternalEditor = ref(readText(SETTINGS_KEYS.preferredExternalEditor, 'default') as ExternalEditor)
  const customExternalEditorCommand = ref(localStorage.getItem(SETTINGS_KEYS.customExternalEditorCommand) ?? '')
  const keymaps = ref<Keymaps>(readStoredKeymaps(localStorage))
  const enableTransferIgnoreFilter = ref(readIgnoreFilterSwitch())
  const transferIgnorePatterns = ref<string[]>(readIgnorePatterns())
  const ftpTransferMode = ref<FtpTransferMode>(readFtpTransferMode())

  const systemFonts = ref<SystemFont[]>([])
  const isLoadingSystemFonts = ref(false)
  const isSettingsModalOpen = ref(false)
  const settingsModalTab = ref('transfers')

  const persist = (source: Ref<unknown>, key: string, format: (value: any) => string = String) => {
    watch(source, (value) => localStorage.setItem(key, format(value)), { deep: true })
  }
  persist(terminalFontFamily, SETTINGS_KEYS.terminalFontFamily)
  persist(terminalFontSize, SETTINGS_KEYS.terminalFontSize)
  persist(terminalLineHeight, SETTINGS_KEYS.terminalLineHeight)
  persist(browserFontFamily, SETTINGS_KEYS.browserFontFamily)
  persist(browserFontSize, SETTINGS_KEYS.browserFontSize)
  persist(browserRowDensity, SETTINGS_KEYS.browserRowDensity)
  persist(uiFontSize, SETTINGS_KEYS.uiFontSize)
  persist(editorVimMode, SETTINGS_KEYS.editorVimMode)
  persist(editorFontSize, SETTINGS_KEYS.editorFontSize)
  persist(preferredExternalEditor, SETTINGS_KEYS.preferredExternalEditor)
  persist(customExternalEditorCommand, SETTINGS_KEYS.customExternalEditorCommand)
  persist(keymaps, SETTINGS_KEYS.keymaps, JSON.stringify)
  persist(enableTransferIgnoreFilter, SETTINGS_KEYS.enableTransferIgnoreFilter)
  persist(transferIgnorePatterns, SETTINGS_KEYS.transferIgnorePatterns, JSON.stringify)
  persist(ftpTransferMode, SETTINGS_KEYS.ftpTransferMode)
  watch(uiFontSize, (size) => applyUiFontScale(size))

  function zoomInTerminal() {
    terminalFontSize.value = Math.min(MAX_TERMINAL_ZOOM, numberOr(terminalFontSize.value, DEFAULT_TERMINAL_FONT_SIZE) + 1)
  }

  function zoomOutTerminal() {
    terminalFontSize.value = Math.max(MIN_TERMINAL_ZOOM, numberOr(terminalFontSize.value, DEFAULT_TERMINAL_FONT_SIZE) - 1)
  }

  function resetTerminalZoom() {
    terminalFontSize.value = DEFAULT_TERMINAL_FONT_SIZE
  }

  function resetTerminalDefaults() {
    terminalFontFamily.value = DEFAULT_TERMINAL_FONT_FAMILY
    terminalFontSize.value = DEFAULT_TERMINAL_FONT_SIZE
    terminalLineHeight.value = DEFAULT_TERMINAL_LINE_HEIGHT
  }

  function resetBrowserDefaults() {
    browserFontFamily.value = DEFAULT_BROWSER_FONT_FAMILY
    browserFontSize.value = DEFAULT_BROWSER_FONT_SIZE
    browserRowDensity.value = DEFAULT_BROWSER_ROW_DENSITY
  }

  /** Sets `--ui-font-scale` on the root element, which the `ui-scaled` rules multiply by. */
  function applyUiFontScale(size: unknown) {
    if (typeof document === 'undefined') return
    document.documentElement.style.setProperty('--ui-font-scale', uiFontScaleFor(size))
  }

  function resetUiFontDefaults() {
    uiFontSize.value = DEFAULT_UI_FONT_SIZE
    applyUiFontScale(DEFAULT_UI_FONT_SIZE)
  }

  /** Asks the back end for the installed fonts while none are known yet; never fails. */
  async function loadSystemFonts(): Promise<void> {
    if (systemFonts.value.length > 0) return
    isLoadingSystemFonts.value = true
    try {
      const fonts = await readSystemFonts()
      if (Array.isArray(fonts) && fonts.length > 0) systemFonts.value = fonts
    } catch (error) {
      console.warn('Failed to load system fonts:', error)
    } finally {
      isLoadingSystemFonts.value = false
    }
  }

  function addIgnorePattern(text: string): boolean {
    const pattern = text.trim()
    if (!pattern) return false
    const lower = pattern.toLowerCase()
    if (transferIgnorePatterns.value.some((existing) => existing.toLowerCase() === lower)) return false
    transferIgnorePatterns.value.push(pattern)
    return true
  }

  function removeIgnorePattern(text: string) {
    const lower = text.trim().toLowerCase()
    transferIgnorePatterns.value = transferIgnorePatterns.value.filter((pattern) => pattern.toLowerCase() !== lower)
  }

  function resetIgnorePatterns() {
    transferIgnorePatterns.value = [...defaultIgnorePatterns]
  }

  /** The stored pattern that ignores the entry, or null; see `matchIgnorePattern`. */
  function getMatchedIgnorePattern(name: string, relativePath?: string | null): string | null {
    if (!enableTransferIgnoreFilter.value) return null
    return matchIgnorePattern(transferIgnorePatterns.value, name, relativePath)
  }

  function isPatternIgnored(name: string, relativePath?: string | null): boolean {
    return getMatchedIgnorePattern(name, relativePath) !== null
  }

  function cycleFtpTransferMode(): FtpTransferMode {
    const next: FtpTransferMode = ftpTransferMode.value === 'auto' ? 'binary' : ftpTransferMode.value === 'binary' ? 'ascii' : 'auto'
    ftpTransferMode.value = next
    return next
  }

  function openSettings(tab?: string) {
    if (tab) settingsModalTab.value = tab
    isSettingsModalOpen.value = true
  }

  function closeSettings() {
    isSettingsModalOpen.value = false
  }

  function updateKeymap(id: KeymapActionId, shortcut: string) {
    keymaps.value = { ...keymaps.value, [id]: shortcut }
  }

  function resetKeymapAction(id: KeymapActionId) {
    keymaps.value = { ...keymaps.value, [id]: defaultKeymaps[id] }
  }

  function resetAllKeymaps() {
    keymaps.value = { ...defaultKeymaps }
  }

  function applyKeymapPreset(presetId: string) {
    const preset = keymapPresets.find((candidate) => candidate.id === presetId)
    if (preset) keymaps.value = { ...preset.keymaps }
  }

  applyUiFontScale(uiFontSize.value)
  void loadSystemFonts()

  return {
    terminalFontFamily,
    terminalFontSize,
    terminalLineHeight,
    browserFontFamily,
    browserFontSize,
    browserRowDensity,
    uiFontSize,
    editorVimMode,
    editorFontSize,
    preferredExternalEditor,
    customExternalEditorCommand,
    keymaps,
    enableTransferIgnoreFilter,
    transferIgnorePatterns,
    ftpTransferMode,
    systemFonts,
    isLoadingSystemFonts,
    isSettingsModalOpen,
    settingsModalTab,
    zoomInTerminal,
    zoomOutTerminal,
    resetTerminalZoom,
    resetTerminalDefaults,
    resetBrowserDefaults,
    applyUiFontScale,
    resetUiFontDefaults,
    loadSystemFonts,
    addIgnorePattern,
    removeIgnorePattern,
    resetIgnorePatterns,
    getMatchedIgnorePattern,
    isPatternIgnored,
    cycleFtpTransferMode,
    openSettings,
    closeSettings,
    updateKeymap,
    resetKeymapAction,
    resetAllKeymaps,
    applyKeymapPreset,
  }
})

/**
 * The first pattern, in list order and as stored, that ignores an entry by its
 * name or, for a relative path, by one of the path's segments; a leading "*"
 * makes the rest a suffix and a trailing "*" the rest a prefix of the name or
 * the path. Absolute paths and paths with a drive letter are not tested.
 */
export function matchIgnorePattern(patterns: readonly string[], name: string, relativePath?: string | null): string | null {
  if (patterns.length === 0) return null
  const entryName = name.trim().toLowerCase()
  let path: string | null = null
  if (relativePath) {
    const slashed = relativePath.replace(/\\/g, '/')
    if (!slashed.includes(':') && !slashed.startsWith('/')) path = slashed.toLowerCase()
  }
  const segments = path ? path.split('/').filter((segment) => segment !== '') : []

  for (const stored of patterns) {
    const pattern = stored.trim().replace(/^\/+/, '').toLowerCase()
    if (!pattern) continue
    if (pattern === entryName || segments.includes(pattern)) return stored
    if (pattern.startsWith('*')) {
      const suffix = pattern.slice(1)
      if (entryName.endsWith(suffix) || (path !== null && path.endsWith(suffix))) return stored
    } else if (pattern.endsWith('*')) {
      const prefix = pattern.slice(0, -1)
      if (entryName.startsWith(prefix) || (path !== null && path.startsWith(prefix))) return stored
    }
  }
  return null
}
