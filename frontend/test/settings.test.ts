import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defaultKeymaps } from '../app/keymaps'
import { defaultIgnorePatterns, useSettingsStore } from '../app/stores/settings'
import { flush, installFakeBridge, removeFakeBridge } from './fake-bridge'

const IGNORE_DISABLED_MARKER = 'brinvale_transfer_ignore_default_disabled_v1'
const BUILD_DIRS_MARKER = 'brinvale_transfer_ignore_build_dirs_dropped_v1'
const KEYMAP_MARKER = 'brinvale_keymap_ctrl_shift_p_v1'

const fonts = [
  { name: 'Fira Code', is_monospace: true },
  { name: 'Helvetica', is_monospace: false },
]

let bridge: ReturnType<typeof installFakeBridge>

beforeEach(() => {
  localStorage.clear()
  document.documentElement.style.removeProperty('--ui-font-scale')
  bridge = installFakeBridge((cmd) => (cmd === 'get_system_fonts' ? { ok: fonts } : { ok: null }))
})

afterEach(() => {
  removeFakeBridge()
  localStorage.clear()
})

/** The store as a fresh page load finds it, with the given stored values. */
function loadStore(stored: Record<string, string> = {}) {
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value)
  setActivePinia(createPinia())
  return useSettingsStore()
}

/** Stored values, as left after the markers of past runs, so only the given ones matter. */
const migrated = (stored: Record<string, string>) => ({
  [IGNORE_DISABLED_MARKER]: 'true',
  [BUILD_DIRS_MARKER]: 'true',
  [KEYMAP_MARKER]: 'true',
  ...stored,
})

const scale = () => document.documentElement.style.getPropertyValue('--ui-font-scale')

function storedItems(): Record<string, string> {
  const items: Record<string, string> = {}
  for (let i = 0; i < localStorage.length; i++) {
    const key = localStorage.key(i)!
    items[key] = localStorage.getItem(key)!
  }
  return items
}

describe('settings read from fresh storage', () => {
  it('starts with every default and writes only the markers and the filter switch', async () => {
    const settings = loadStore()
    expect({
      terminalFontFamily: settings.terminalFontFamily,
      terminalFontSize: settings.terminalFontSize,
      terminalLineHeight: settings.terminalLineHeight,
      browserFontFamily: settings.browserFontFamily,
      browserFontSize: settings.browserFontSize,
      browserRowDensity: settings.browserRowDensity,
      uiFontSize: settings.uiFontSize,
      editorVimMode: settings.editorVimMode,
      editorFontSize: settings.editorFontSize,
      preferredExternalEditor: settings.preferredExternalEditor,
      customExternalEditorCommand: settings.customExternalEditorCommand,
      keymaps: settings.keymaps,
      enableTransferIgnoreFilter: settings.enableTransferIgnoreFilter,
      transferIgnorePatterns: settings.transferIgnorePatterns,
      ftpTransferMode: settings.ftpTransferMode,
      isSettingsModalOpen: settings.isSettingsModalOpen,
      settingsModalTab: settings.settingsModalTab,
    }).toEqual({
      terminalFontFamily: '"JetBrains Mono", ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, monospace',
      terminalFontSize: 13,
      terminalLineHeight: 1.25,
      browserFontFamily: 'Inter, system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif',
      browserFontSize: 12,
      browserRowDensity: 'normal',
      uiFontSize: 13,
      editorVimMode: true,
      editorFontSize: 13,
      preferredExternalEditor: 'default',
      customExternalEditorCommand: '',
      keymaps: defaultKeymaps,
      enableTransferIgnoreFilter: false,
      transferIgnorePatterns: [
        '.git', 'node_modules', '.vscode', '.idea', '.cache', '.turbo',
        '__pycache__', '.DS_Store', 'Thumbs.db', '*.swp', '*.tmp', '*.log',
      ],
      ftpTransferMode: 'auto',
      isSettingsModalOpen: false,
      settingsModalTab: 'transfers',
    })
    expect(scale()).toBe('1.0833')
    await flush()
    expect(storedItems()).toEqual({
      [IGNORE_DISABLED_MARKER]: 'true',
      [BUILD_DIRS_MARKER]: 'true',
      brinvale_enable_transfer_ignore: 'false',
    })
  })

  it('keeps its own copy of the default patterns', () => {
    const settings = loadStore()
    settings.addIgnorePattern('extra')
    expect(defaultIgnorePatterns).not.toContain('extra')
  })
})

describe('stored values', () => {
  it.each<[string, string, string, unknown]>([
    ['terminalFontSize', 'brinvale_terminal_font_size', '15', 15],
    ['terminalFontSize', 'brinvale_terminal_font_size', '0', 13],
    ['terminalFontSize', 'brinvale_terminal_font_size', 'big', 13],
    ['terminalFontSize', 'brinvale_terminal_font_size', '', 13],
    ['terminalFontSize', 'brinvale_terminal_font_size', '-5', -5],
    ['terminalLineHeight', 'brinvale_terminal_line_height', '1.5', 1.5],
    ['terminalLineHeight', 'brinvale_terminal_line_height', 'tall', 1.25],
    ['browserFontSize', 'brinvale_browser_font_size', '14', 14],
    ['browserFontSize', 'brinvale_browser_font_size', 'NaN', 12],
    ['editorFontSize', 'brinvale_editor_font_size', '16', 16],
    ['editorFontSize', 'brinvale_editor_font_size', '0', 13],
    ['uiFontSize', 'brinvale_ui_font_size', '20', 20],
    ['terminalFontFamily', 'brinvale_terminal_font', 'Fira Code', 'Fira Code'],
    ['terminalFontFamily', 'brinvale_terminal_font', '', '"JetBrains Mono", ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, monospace'],
    ['browserFontFamily', 'brinvale_browser_font', 'Helvetica', 'Helvetica'],
    ['browserRowDensity', 'brinvale_browser_density', 'compact', 'compact'],
    ['browserRowDensity', 'brinvale_browser_density', 'spacious', 'spacious'],
    ['browserRowDensity', 'brinvale_browser_density', '', 'normal'],
    ['editorVimMode', 'brinvale_editor_vim_mode', 'false', false],
    ['editorVimMode', 'brinvale_editor_vim_mode', 'true', true],
    ['editorVimMode', 'brinvale_editor_vim_mode', 'FALSE', true],
    ['editorVimMode', 'brinvale_editor_vim_mode', 'no', true],
    ['preferredExternalEditor', 'brinvale_external_editor', 'notepad++', 'notepad++'],
    ['preferredExternalEditor', 'brinvale_external_editor', 'vim', 'vim'],
    ['preferredExternalEditor', 'brinvale_external_editor', '', 'default'],
    ['customExternalEditorCommand', 'brinvale_custom_external_editor', 'nano -w', 'nano -w'],
    ['ftpTransferMode', 'brinvale_ftp_transfer_mode', 'binary', 'binary'],
    ['ftpTransferMode', 'brinvale_ftp_transfer_mode', 'ascii', 'ascii'],
    ['ftpTransferMode', 'brinvale_ftp_transfer_mode', 'BINARY', 'auto'],
    ['ftpTransferMode', 'brinvale_ftp_transfer_mode', 'ebcdic', 'auto'],
    ['enableTransferIgnoreFilter', 'brinvale_enable_transfer_ignore', 'true', true],
    ['enableTransferIgnoreFilter', 'brinvale_enable_transfer_ignore', 'yes', false],
  ])('%s read from %s = %j is %j', (member, key, text, expected) => {
    const settings = loadStore(migrated({ [key]: text }))
    expect((settings as unknown as Record<string, unknown>)[member]).toBe(expected)
  })

  it('applies the interface scale of a stored size bounded to 11 to 18, and keeps the size', () => {
    const settings = loadStore(migrated({ brinvale_ui_font_size: '20' }))
    expect(scale()).toBe('1.5')
    expect(settings.uiFontSize).toBe(20)
  })
})

describe('writing back', () => {
  it.each<[string, unknown, string, string]>([
    ['terminalFontSize', 15, 'brinvale_terminal_font_size', '15'],
    ['terminalLineHeight', 1.4, 'brinvale_terminal_line_height', '1.4'],
    ['terminalFontFamily', 'Menlo', 'brinvale_terminal_font', 'Menlo'],
    ['browserRowDensity', 'relaxed', 'brinvale_browser_density', 'relaxed'],
    ['editorVimMode', false, 'brinvale_editor_vim_mode', 'false'],
    ['enableTransferIgnoreFilter', true, 'brinvale_enable_transfer_ignore', 'true'],
    ['preferredExternalEditor', 'custom', 'brinvale_external_editor', 'custom'],
    ['customExternalEditorCommand', 'nano -w', 'brinvale_custom_external_editor', 'nano -w'],
    ['ftpTransferMode', 'ascii', 'brinvale_ftp_transfer_mode', 'ascii'],
    ['transferIgnorePatterns', ['a', '*.b'], 'brinvale_transfer_ignore_patterns', '["a","*.b"]'],
  ])('%s = %j is stored under %s as %j', async (member, value, key, text) => {
    const settings = loadStore(migrated({}))
    ;(settings as unknown as Record<string, unknown>)[member] = value
    await nextTick()
    expect(localStorage.getItem(key)).toBe(text)
  })

  it('stores changes inside the pattern list and the key map', async () => {
    const settings = loadStore(migrated({}))
    settings.transferIgnorePatterns.push('vendor')
    settings.keymaps.refresh = 'Ctrl+R'
    await nextTick()
    expect(JSON.parse(localStorage.getItem('brinvale_transfer_ignore_patterns')!)).toEqual([...defaultIgnorePatterns, 'vendor'])
    expect(JSON.parse(localStorage.getItem('brinvale_keymaps')!)).toEqual({ ...defaultKeymaps, refresh: 'Ctrl+R' })
  })

  it('writes several changes within one turn once, with the last value', async () => {
    const settings = loadStore(migrated({}))
    const setItem = vi.spyOn(localStorage, 'setItem')
    settings.terminalFontSize = 14
    settings.terminalFontSize = 15
    await nextTick()
    expect(setItem.mock.calls).toEqual([['brinvale_terminal_font_size', '15']])
  })

  it('applies the interface scale when the size changes', async () => {
    const settings = loadStore(migrated({}))
    settings.uiFontSize = 16
    await nextTick()
    expect(scale()).toBe('1.3333')
    expect(localStorage.getItem('brinvale_ui_font_size')).toBe('16')
  })

  it('keeps the settings a second page load reads', async () => {
    const settings = loadStore()
    settings.browserFontSize = 15
    settings.enableTransferIgnoreFilter = true
    settings.removeIgnorePattern('.git')
    await nextTick()
    const reloaded = loadStore()
    expect(reloaded.browserFontSize).toBe(15)
    expect(reloaded.enableTransferIgnoreFilter).toBe(true)
    expect(reloaded.transferIgnorePatterns).toEqual(defaultIgnorePatterns.filter((p) => p !== '.git'))
  })
})

describe('one-time migrations', () => {
  it('turns the ignore filter off on the first start only', async () => {
    expect(loadStore({ brinvale_enable_transfer_ignore: 'true' }).enableTransferIgnoreFilter).toBe(false)
    expect(localStorage.getItem(IGNORE_DISABLED_MARKER)).toBe('true')
    expect(localStorage.getItem('brinvale_enable_transfer_ignore')).toBe('false')

    const settings = loadStore()
    settings.enableTransferIgnoreFilter = true
    await nextTick()
    expect(loadStore().enableTransferIgnoreFilter).toBe(true)
  })

  it.each<[string, unknown, string[]]>([
    ['drops the former defaults', ['dist', 'node_modules', 'build', 'target', 'out'], ['node_modules', 'out']],
    ['falls back to the defaults when nothing else is left', ['dist'], [...defaultIgnorePatterns]],
    ['keeps differently written names', ['Dist', 'target/'], ['Dist', 'target/']],
  ])('%s', (_, stored, expected) => {
    const settings = loadStore({ brinvale_transfer_ignore_patterns: JSON.stringify(stored) })
    expect(settings.transferIgnorePatterns).toEqual(expected)
    expect(localStorage.getItem(BUILD_DIRS_MARKER)).toBe('true')
    expect(JSON.parse(localStorage.getItem('brinvale_transfer_ignore_patterns')!)).toEqual(expected)
  })

  it('keeps a "dist" the user adds again after the migration ran', async () => {
    const first = loadStore({ brinvale_transfer_ignore_patterns: '["dist","node_modules"]' })
    expect(first.transferIgnorePatterns).toEqual(['node_modules'])
    expect(first.addIgnorePattern('dist')).toBe(true)
    await nextTick()

    expect(loadStore().transferIgnorePatterns).toEqual(['node_modules', 'dist'])
    expect(loadStore().transferIgnorePatterns).toEqual(['node_modules', 'dist'])
  })

  it('leaves stored patterns untouched when there is nothing to drop', () => {
    loadStore({ brinvale_transfer_ignore_patterns: '["node_modules"]' })
    expect(localStorage.getItem('brinvale_transfer_ignore_patterns')).toBe('["node_modules"]')
  })

  it('runs the key map correction once and stores its result', () => {
    const settings = loadStore({ brinvale_keymaps: JSON.stringify({ openKeymap: 'Ctrl+,' }) })
    expect(settings.keymaps.openKeymap).toBe('Ctrl+Shift+P')
    expect(localStorage.getItem(KEYMAP_MARKER)).toBe('true')
    expect(JSON.parse(localStorage.getItem('brinvale_keymaps')!)).toEqual(defaultKeymaps)
  })
})

describe('unusable stored patterns', () => {
  it.each<[string, string, boolean]>([
    ['an empty list', '[]', false],
    ['a record', '{"a":1}', false],
    ['a number', '7', false],
    ['the empty text', '', false],
    ['text that is no JSON', '[".git",', true],
  ])('%s gives the defaults', (_, text, warns) => {
    const consoleWarn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const settings = loadStore(migrated({ brinvale_transfer_ignore_patterns: text }))
    expect(settings.transferIgnorePatterns).toEqual(defaultIgnorePatterns)
    const warned = consoleWarn.mock.calls.some(([message]) => message === 'Failed to parse saved transfer ignore patterns:')
    expect(warned).toBe(warns)
  })

  it('brings the defaults back after every pattern was removed', async () => {
    const settings = loadStore(migrated({}))
    for (const pattern of [...settings.transferIgnorePatterns]) settings.removeIgnorePattern(pattern)
    await nextTick()
    expect(localStorage.getItem('brinvale_transfer_ignore_patterns')).toBe('[]')
    expect(loadStore().transferIgnorePatterns).toEqual(defaultIgnorePatterns)
  })
})

describe('terminal zoom', () => {
  it.each<[string, string, number]>([
    ['zoomInTerminal', '13', 14],
    ['zoomInTerminal', '32', 32],
    ['zoomInTerminal', '40', 32],
    ['zoomOutTerminal', '13', 12],
    ['zoomOutTerminal', '8', 8],
    ['zoomOutTerminal', '5', 8],
    ['resetTerminalZoom', '20', 13],
  ])('%s from a stored %s gives %d', (operation, stored, expected) => {
    const settings = loadStore(migrated({ brinvale_terminal_font_size: stored }))
    ;(settings as unknown as Record<string, () => void>)[operation]!()
    expect(settings.terminalFontSize).toBe(expected)
  })

  it('counts a size that is not a number as 13', () => {
    const settings = loadStore(migrated({}))
    ;(settings as unknown as { terminalFontSize: unknown }).terminalFontSize = 'x'
    settings.zoomInTerminal()
    expect(settings.terminalFontSize).toBe(14)
  })
})

describe('resets', () => {
  it('resets the terminal, the file lists and the interface text to their defaults', async () => {
    const settings = loadStore(migrated({
      brinvale_terminal_font: 'Menlo', brinvale_terminal_font_size: '20', brinvale_terminal_line_height: '2',
      brinvale_browser_font: 'Arial', brinvale_browser_font_size: '16', brinvale_browser_density: 'compact',
      brinvale_ui_font_size: '17', brinvale_editor_font_size: '18',
    }))
    settings.resetTerminalDefaults()
    settings.resetBrowserDefaults()
    settings.resetUiFontDefaults()
    expect(scale()).toBe('1.0833')
    await nextTick()
    const reloaded = loadStore()
    expect([reloaded.terminalFontFamily, reloaded.terminalFontSize, reloaded.terminalLineHeight]).toEqual([
      '"JetBrains Mono", ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, monospace', 13, 1.25,
    ])
    expect([reloaded.browserFontFamily, reloaded.browserFontSize, reloaded.browserRowDensity]).toEqual([
      'Inter, system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif', 12, 'normal',
    ])
    expect(reloaded.uiFontSize).toBe(13)
    expect(reloaded.editorFontSize).toBe(18)
  })
})

describe('applyUiFontScale', () => {
  it.each<[unknown, string]>([
    [11, '0.9167'], [12, '1'], [13, '1.0833'], [14, '1.1667'], [15, '1.25'],
    [16, '1.3333'], [17, '1.4167'], [18, '1.5'],
    [10, '0.9167'], [20, '1.5'], [0, '1.0833'], ['abc', '1.0833'], ['14', '1.1667'],
  ])('size %j gives the scale %s', (size, expected) => {
    const settings = loadStore(migrated({}))
    settings.applyUiFontScale(size)
    expect(scale()).toBe(expected)
  })
})

describe('system fonts', () => {
  it('are asked for once at creation and kept', async () => {
    const settings = loadStore(migrated({}))
    expect(settings.isLoadingSystemFonts).toBe(true)
    await flush()
    expect(settings.systemFonts).toEqual(fonts)
    expect(settings.isLoadingSystemFonts).toBe(false)
    await settings.loadSystemFonts()
    expect(bridge.calls.filter((call) => call.cmd === 'get_system_fonts')).toEqual([
      { cmd: 'get_system_fonts', args: {} },
    ])
  })

  it.each<[string, () => void]>([
    ['the command is not known to the host', () => {
      removeFakeBridge()
      bridge = installFakeBridge(() => ({ error: 'unknown command get_system_fonts' }))
    }],
    ['the bridge is missing', () => removeFakeBridge()],
  ])('stay empty with a warning when %s, and are asked for again later', async (_, breakBridge) => {
    breakBridge()
    const consoleWarn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const settings = loadStore(migrated({}))
    await flush()
    expect(settings.systemFonts).toEqual([])
    expect(settings.isLoadingSystemFonts).toBe(false)
    expect(consoleWarn).toHaveBeenCalledWith('Failed to load system fonts:', expect.any(String))

    removeFakeBridge()
    bridge = installFakeBridge(() => ({ ok: fonts }))
    await expect(settings.loadSystemFonts()).resolves.toBeUndefined()
    expect(settings.systemFonts).toEqual(fonts)
  })

  it('stay empty after an empty answer, and are asked for again', async () => {
    removeFakeBridge()
    bridge = installFakeBridge(() => ({ ok: [] }))
    const settings = loadStore(migrated({}))
    await flush()
    expect(settings.systemFonts).toEqual([])
    await settings.loadSystemFonts()
    expect(bridge.calls).toHaveLength(2)
  })
})

describe('ignore patterns', () => {
  it('adds a trimmed pattern unless one equal ignoring case is there', () => {
    const settings = loadStore(migrated({}))
    expect(settings.addIgnorePattern('  Foo  ')).toBe(true)
    expect(settings.addIgnorePattern('foo')).toBe(false)
    expect(settings.addIgnorePattern('   ')).toBe(false)
    expect(settings.addIgnorePattern('.GIT')).toBe(false)
    expect(settings.transferIgnorePatterns).toEqual([...defaultIgnorePatterns, 'Foo'])
  })

  it('removes every pattern equal to the trimmed text ignoring case, and resets to the defaults', () => {
    const settings = loadStore(migrated({ brinvale_transfer_ignore_patterns: '["Foo","bar","FOO"]' }))
    settings.removeIgnorePattern(' foo ')
    expect(settings.transferIgnorePatterns).toEqual(['bar'])
    settings.resetIgnorePatterns()
    expect(settings.transferIgnorePatterns).toEqual(defaultIgnorePatterns)
  })

  it.each<[string[], string, string | undefined, string | null]>([
    [['*.log'], 'error.LOG', undefined, '*.log'],
    [['*.log'], 'anything', 'logs/app.log', '*.log'],
    [['build*'], 'build-output', undefined, 'build*'],
    [['build*'], 'x', 'build-tmp/x', 'build*'],
    [['node_modules'], 'pkg', 'src/node_modules/pkg', 'node_modules'],
    [['node_modules'], 'x', '/srv/node_modules/x', null],
    [['node_modules'], 'node_modules', 'C:\\work\\node_modules', 'node_modules'],
    [['node_modules'], 'work', 'C:\\work\\node_modules', null],
    [['node_modules'], 'x', 'src\\node_modules\\x', 'node_modules'],
    [['  /Cache '], 'cache', undefined, '  /Cache '],
    [['', '  ', '.DS_Store'], '.ds_store', undefined, '.DS_Store'],
    [['*'], 'whatever', undefined, '*'],
    [['a*b'], 'a*b', undefined, 'a*b'],
    [['a*b'], 'axb', undefined, null],
    [['.git', '*.git'], 'x.git', undefined, '*.git'],
    [['*.tmp', 'tmp*'], 'tmp.tmp', undefined, '*.tmp'],
    [['.git'], ' .Git ', undefined, '.git'],
    [['.git'], 'src', 'src', null],
  ])('patterns %j with name %j and path %j match %j', (patterns, name, path, expected) => {
    const settings = loadStore(migrated({ brinvale_enable_transfer_ignore: 'true' }))
    settings.transferIgnorePatterns = patterns
    expect(settings.getMatchedIgnorePattern(name, path)).toBe(expected)
    expect(settings.isPatternIgnored(name, path)).toBe(expected !== null)
  })

  it('ignores nothing while the filter is off', () => {
    const settings = loadStore(migrated({}))
    expect(settings.enableTransferIgnoreFilter).toBe(false)
    for (const name of ['.git', 'node_modules', 'error.log']) {
      expect(settings.isPatternIgnored(name, `a/${name}`)).toBe(false)
    }
  })
})

describe('FTP transfer mode and the settings dialog', () => {
  it.each([
    ['auto', 'binary'],
    ['binary', 'ascii'],
    ['ascii', 'auto'],
  ])('cycles from %s to %s', (from, to) => {
    const settings = loadStore(migrated({ brinvale_ftp_transfer_mode: from }))
    expect(settings.cycleFtpTransferMode()).toBe(to)
    expect(settings.ftpTransferMode).toBe(to)
  })

  it('opens on the given tab, keeps the last tab for an empty one, and closes', () => {
    const settings = loadStore(migrated({}))
    settings.openSettings('keymaps')
    expect([settings.isSettingsModalOpen, settings.settingsModalTab]).toEqual([true, 'keymaps'])
    settings.closeSettings()
    expect([settings.isSettingsModalOpen, settings.settingsModalTab]).toEqual([false, 'keymaps'])
    settings.openSettings('')
    expect([settings.isSettingsModalOpen, settings.settingsModalTab]).toEqual([true, 'keymaps'])
    settings.closeSettings()
    settings.openSettings()
    expect(settings.settingsModalTab).toBe('keymaps')
  })
})

describe('key map operations', () => {
  it('update, reset and apply presets, storing each result', async () => {
    const settings = loadStore(migrated({}))
    settings.updateKeymap('refresh', 'Ctrl+R')
    settings.updateKeymap('navUp', '')
    expect(settings.keymaps).toEqual({ ...defaultKeymaps, refresh: 'Ctrl+R', navUp: '' })

    settings.resetKeymapAction('refresh')
    expect(settings.keymaps).toEqual({ ...defaultKeymaps, navUp: '' })

    settings.applyKeymapPreset('function')
    const functionKeys = { ...defaultKeymaps, toggleView: 'F4', switchToTerminal: 'F1', switchToFiles: 'F3' }
    expect(settings.keymaps).toEqual(functionKeys)
    settings.applyKeymapPreset('unknown')
    expect(settings.keymaps).toEqual(functionKeys)
    await nextTick()
    expect(JSON.parse(localStorage.getItem('brinvale_keymaps')!)).toEqual(functionKeys)

    settings.keymaps.toggleView = 'F9'
    settings.applyKeymapPreset('function')
    expect(settings.keymaps).toEqual(functionKeys)

    settings.resetAllKeymaps()
    await nextTick()
    expect(loadStore().keymaps).toEqual(defaultKeymaps)
  })
})
