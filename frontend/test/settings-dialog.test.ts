import { createApp, nextTick } from 'vue'
import SettingsModal from '../app/components/settings/SettingsModal.vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { isRecordingShortcut } from '../app/composables/useShortcutRecorder'
import { defaultKeymaps } from '../app/keymaps'
import { useSftpStore } from '../app/stores/sftp'
import { installFakeBridge, removeFakeBridge } from './fake-bridge'
import { minimalTheme } from './theme-fixtures'
import { mountSettingsHost, pressKey, setValue, type SettingsHost } from './settings-dialog-harness'

const MARKERS = {
  brinvale_transfer_ignore_default_disabled_v1: 'true',
  brinvale_transfer_ignore_build_dirs_dropped_v1: 'true',
  brinvale_keymap_ctrl_shift_p_v1: 'true',
}

type Reply = { ok: unknown } | { error: string }
let replies: Record<string, (args: any) => Reply>
let bridge: ReturnType<typeof installFakeBridge>
let dialog: SettingsHost

beforeEach(() => {
  localStorage.clear()
  for (const [key, value] of Object.entries(MARKERS)) localStorage.setItem(key, value)
  replies = {
    'get_system_fonts': () => ({ ok: [] }),
    'plugin:app|version': () => ({ ok: '1.0.5' }),
    'plugin:event|listen': () => ({ ok: null }),
  }
  bridge = installFakeBridge((cmd, args) => (replies[cmd] ?? (() => ({ error: `unknown command ${cmd}` })))(args))
  dialog = mountSettingsHost()
})

afterEach(() => {
  vi.useRealTimers()
  dialog.unmount()
  removeFakeBridge()
  localStorage.clear()
})

const commandsCalled = (name: string) => bridge.calls.filter((call) => call.cmd === name)

describe('opening and tabs', () => {
  it('lists the eight tabs in order and opens first on "Transfers"', async () => {
    await dialog.open()
    expect(dialog.queryAll('[role="tab"]').map((tab) => tab.textContent?.trim())).toEqual([
      'Themes', 'Fonts', 'Keymap', 'Transfers', 'Password Vault', 'Protocols', 'Developer', 'About',
    ])
    expect(dialog.currentTabLabel()).toBe('Transfers')
    expect(dialog.host.textContent).toContain('Queue Concurrency & Conflict Policy')
    expect(commandsCalled('get_system_fonts').length).toBeGreaterThan(0)
  })

  it('reopens on the tab chosen last', async () => {
    await dialog.open()
    await dialog.selectTab('Keymap')
    expect(dialog.settings.settingsModalTab).toBe('keymap')
    await dialog.click(dialog.byText('Done'))
    expect(dialog.query('[role="dialog"]')).toBeNull()

    await dialog.open()
    expect(dialog.currentTabLabel()).toBe('Keymap')
    expect(dialog.host.textContent).toContain('Keyboard Shortcuts Scheme')
  })

  it('opens on the tab it is asked for and follows later requests', async () => {
    await dialog.open('about')
    expect(dialog.currentTabLabel()).toBe('About')
    dialog.settings.settingsModalTab = 'protocols'
    await dialog.settle()
    expect(dialog.currentTabLabel()).toBe('Protocols')
  })

  it.each<[string, (host: SettingsHost) => Promise<void>]>([
    ['the close button', (host) => host.click(host.query('button[title="Close"]')!)],
    ['the Done button', (host) => host.click(host.byText('Done'))],
    ['a click on the backdrop', (host) => host.click(host.query('[data-settings-backdrop]')!)],
    ['Ctrl+,', async (host) => { pressKey({ key: ',', code: 'Comma', ctrlKey: true }); await host.settle() }],
    ['Cmd+, by its position code', async (host) => { pressKey({ key: '<', code: 'Comma', metaKey: true }); await host.settle() }],
  ])('closes with %s', async (_name, act) => {
    await dialog.open()
    await act(dialog)
    expect(dialog.settings.isSettingsModalOpen).toBe(false)
    expect(dialog.query('[role="dialog"]')).toBeNull()
  })

  it('scrolls the tab bar sideways under the mouse wheel', async () => {
    await dialog.open()
    const bar = dialog.query('[role="tablist"]')!
    bar.dispatchEvent(new WheelEvent('wheel', { deltaY: 40, bubbles: true }))
    bar.dispatchEvent(new WheelEvent('wheel', { deltaY: 25, bubbles: true }))
    expect(bar.scrollLeft).toBe(65)
  })

  it('draws nothing and takes no keys while "show" is false', async () => {
    const host = document.createElement('div')
    const app = createApp(SettingsModal, { show: false, initialTab: 'about' })
    app.mount(host)
    await dialog.settle()
    expect(host.innerHTML).toMatch(/^<!--(v-if)?-->$/)
    expect(pressKey({ key: 'Escape' }).defaultPrevented).toBe(false)
    app.unmount()
  })

  it('stays open for a click inside the dialog box', async () => {
    await dialog.open()
    await dialog.click(dialog.query('[role="dialog"]')!)
    expect(dialog.settings.isSettingsModalOpen).toBe(true)
  })
})

describe('Escape', () => {
  it('closes the dialog and is consumed before it reaches the page', async () => {
    await dialog.open()
    const reached = vi.fn()
    document.body.addEventListener('keydown', reached)
    const event = pressKey({ key: 'Escape' })
    document.body.removeEventListener('keydown', reached)
    await dialog.settle()
    expect(event.defaultPrevented).toBe(true)
    expect(reached).not.toHaveBeenCalled()
    expect(dialog.settings.isSettingsModalOpen).toBe(false)
  })

  it('while recording cancels only the recording; the next one closes', async () => {
    await dialog.open('keymap')
    await dialog.click(dialog.query('[data-action="refresh"] button[title="Record new shortcut"]')!)
    expect(dialog.query('[data-recording]')).not.toBeNull()

    pressKey({ key: 'Escape' })
    await dialog.settle()
    expect(dialog.query('[data-recording]')).toBeNull()
    expect(dialog.settings.isSettingsModalOpen).toBe(true)
    expect(dialog.settings.keymaps.refresh).toBe('F5')

    pressKey({ key: 'Escape' })
    await dialog.settle()
    expect(dialog.settings.isSettingsModalOpen).toBe(false)
  })

  it('while the vault\'s password dialog is shown, Escape and Ctrl+, leave the settings dialog open', async () => {
    const { useVaultStore } = await import('../app/stores/vault')
    await dialog.open('security')
    const vault = useVaultStore()
    vault.modalMode = 'setup'
    vault.showModal = true
    await dialog.settle()
    pressKey({ key: 'Escape' })
    pressKey({ key: ',', code: 'Comma', ctrlKey: true })
    await dialog.settle()
    expect(dialog.settings.isSettingsModalOpen).toBe(true)
    vault.resolvePrompt(false)
    await dialog.settle()
    pressKey({ key: 'Escape' })
    await dialog.settle()
    expect(dialog.settings.isSettingsModalOpen).toBe(false)
  })

  it('is left alone once the dialog is gone', async () => {
    await dialog.open()
    await dialog.click(dialog.byText('Done'))
    expect(pressKey({ key: 'Escape' }).defaultPrevented).toBe(false)
  })
})

describe('shortcut recording', () => {
  async function record(actionId: string) {
    await dialog.open('keymap')
    await dialog.click(dialog.query(`[data-action="${actionId}"] button[title="Record new shortcut"]`)!)
  }
  const recordingText = () => dialog.query('[data-recording]')?.textContent

  it('records Ctrl+Shift+P from the key presses and stores it', async () => {
    await record('refresh')
    expect(recordingText()).toBe('Press keys...')

    const control = pressKey({ key: 'Control', code: 'ControlLeft', ctrlKey: true })
    await dialog.settle()
    expect(control.defaultPrevented).toBe(true)
    expect(recordingText()).toBe('Ctrl+...')
    pressKey({ key: 'Shift', code: 'ShiftLeft', ctrlKey: true, shiftKey: true })
    await dialog.settle()
    expect(recordingText()).toBe('Ctrl+Shift+...')
    expect(dialog.settings.keymaps.refresh).toBe('F5')

    expect(isRecordingShortcut()).toBe(true)
    const p = pressKey({ key: 'P', code: 'KeyP', ctrlKey: true, shiftKey: true })
    await dialog.settle()
    expect(p.defaultPrevented).toBe(true)
    expect(dialog.settings.keymaps.refresh).toBe('Ctrl+Shift+P')
    expect(JSON.parse(localStorage.getItem('brinvale_keymaps')!).refresh).toBe('Ctrl+Shift+P')
    expect(dialog.query('[data-recording]')).toBeNull()
    expect(isRecordingShortcut()).toBe(false)
    expect(dialog.query('[data-action="refresh"] [data-shortcut]')?.textContent).toBe('Ctrl + Shift + P')
    expect(dialog.query('[data-action="refresh"] button[title="Reset to default"]')).not.toBeNull()
  })

  it.each<[string, KeyboardEventInit, string]>([
    ['a digit by its position code, whatever the layout types', { key: '¡', code: 'Digit1', altKey: true }, 'Alt+1'],
    ['a letter by its position code', { key: 'å', code: 'KeyA', altKey: true }, 'Alt+A'],
    ['the backquote by its legacy key code', { key: 'Dead', code: 'IntlBackslash', keyCode: 192, ctrlKey: true }, 'Ctrl+`'],
    ['the tilde as the backquote', { key: '~', code: 'Backquote', ctrlKey: true, shiftKey: true }, 'Ctrl+Shift+`'],
    ['the space bar', { key: ' ', code: 'Space', ctrlKey: true }, 'Ctrl+Space'],
    ['an arrow', { key: 'ArrowLeft', code: 'ArrowLeft', altKey: true }, 'Alt+Left'],
    ['a function key', { key: 'F7', code: 'F7' }, 'F7'],
    ['the comma', { key: ',', code: 'Comma', metaKey: true }, 'Cmd+,'],
    ['all four modifiers in their order', { key: 'k', code: 'KeyK', metaKey: true, shiftKey: true, altKey: true, ctrlKey: true }, 'Ctrl+Alt+Shift+Cmd+K'],
    ['a named key as the browser names it', { key: 'Delete', code: 'Delete', shiftKey: true }, 'Shift+Delete'],
  ])('names %s', async (_name, init, expected) => {
    await record('newFolder')
    pressKey(init)
    await dialog.settle()
    expect(dialog.settings.keymaps.newFolder).toBe(expected)
  })

  it('moves to another action, and " Cancel (Esc) " ends with no change', async () => {
    await record('refresh')
    await dialog.click(dialog.query('[data-action="navUp"] button[title="Record new shortcut"]')!)
    expect(dialog.query('[data-action="refresh"] [data-recording]')).toBeNull()
    expect(dialog.query('[data-action="navUp"] [data-recording]')).not.toBeNull()

    await dialog.click(dialog.byText('Cancel (Esc)'))
    const typed = pressKey({ key: 'x', code: 'KeyX' })
    await dialog.settle()
    expect(typed.defaultPrevented).toBe(false)
    expect(dialog.settings.keymaps).toEqual(defaultKeymaps)
  })

  it('ends when the dialog closes', async () => {
    await record('refresh')
    await dialog.click(dialog.byText('Done'))
    expect(isRecordingShortcut()).toBe(false)
    const typed = pressKey({ key: 'x', code: 'KeyX', ctrlKey: true })
    expect(typed.defaultPrevented).toBe(false)
    expect(dialog.settings.keymaps.refresh).toBe('F5')
  })
})

describe('key-map presets', () => {
  const activePresets = () => dialog.queryAll('[data-preset][aria-pressed="true"]').map((button) => button.dataset.preset)

  it('marks the preset the key map matches, and none once it differs from all', async () => {
    await dialog.open('keymap')
    expect(activePresets()).toEqual(['default'])
    await dialog.click(dialog.query('[data-preset="function"]')!)
    expect(dialog.settings.keymaps.toggleView).toBe('F4')
    expect(activePresets()).toEqual(['function'])
    dialog.settings.updateKeymap('refresh', 'Ctrl+R')
    await dialog.settle()
    expect(activePresets()).toEqual([])
    await dialog.click(dialog.byText('Reset Defaults'))
    expect(dialog.settings.keymaps).toEqual(defaultKeymaps)
  })
})

describe('controls write their store at once', () => {
  it.each<[string, string, (host: SettingsHost) => void, string, unknown, string, string]>([
    ['terminal font size slider', 'Fonts', (host) => setValue(host.query<HTMLInputElement>('input[aria-label="Font Size"]')!, '17'),
      'terminalFontSize', 17, 'brinvale_terminal_font_size', '17'],
    ['interface text scale slider', 'Fonts', (host) => setValue(host.query<HTMLInputElement>('input[aria-label=" UI & Modal Text Scale "]')!, '15'),
      'uiFontSize', 15, 'brinvale_ui_font_size', '15'],
    ['row density', 'Fonts', (host) => host.byText('Relaxed').click(),
      'browserRowDensity', 'relaxed', 'brinvale_browser_density', 'relaxed'],
    ['Vim toggle', 'Fonts', (host) => host.byText('Vim Enabled').click(),
      'editorVimMode', false, 'brinvale_editor_vim_mode', 'false'],
    ['FTP data type', 'Transfers', (host) => setValue(host.query<HTMLSelectElement>('select[aria-label="FTP / FTPS Transfer Data Type"]')!, 'binary', 'change'),
      'ftpTransferMode', 'binary', 'brinvale_ftp_transfer_mode', 'binary'],
    ['ignore filter switch', 'Transfers', (host) => host.query('button[role="switch"][aria-label="Intelligent Ignore Filtering"]')!.click(),
      'enableTransferIgnoreFilter', true, 'brinvale_enable_transfer_ignore', 'true'],
    ['external editor', 'Developer', (host) => host.query('[data-editor="cursor"]')!.click(),
      'preferredExternalEditor', 'cursor', 'brinvale_external_editor', 'cursor'],
  ])('%s', async (_name, tab, act, member, value, key, stored) => {
    await dialog.open()
    await dialog.selectTab(tab)
    act(dialog)
    expect((dialog.settings as unknown as Record<string, unknown>)[member]).toBe(value)
    await nextTick()
    expect(localStorage.getItem(key)).toBe(stored)
  })

  it.each<[number, string]>([[13, '13px (108%) '], [11, '11px (92%) '], [18, '18px (150%) ']])(
    'shows the text scale at %i as %j', async (size, shown) => {
      dialog.settings.uiFontSize = size
      await dialog.open('appearance')
      const label = dialog.query('input[aria-label=" UI & Modal Text Scale "]')!.closest('label')!
      expect(label.textContent).toContain(shown)
    },
  )

  it('takes the custom editor command only once "custom" is chosen', async () => {
    await dialog.open('developer')
    expect(dialog.query('input[aria-label="Executable or Command Path"]')).toBeNull()
    await dialog.click(dialog.query('[data-editor="custom"]')!)
    setValue(dialog.query<HTMLInputElement>('input[aria-label="Executable or Command Path"]')!, 'nvim')
    expect(dialog.settings.customExternalEditorCommand).toBe('nvim')
  })
})

describe('transfer queue controls', () => {
  const slider = () => dialog.query<HTMLInputElement>('input[aria-label="Simultaneous Transfers"]')!
  const conflictSelect = () => dialog.query<HTMLSelectElement>('select[aria-label="Default File Conflict Action"]')!
  const autoRemove = () => dialog.query('button[role="switch"][aria-label="Auto-remove Successful Transfers from Queue"]')!
  const texts = (elements: Element[]) => elements.map((element) => element.textContent)

  it('puts the queue controls around the FTP data type, in order', async () => {
    await dialog.open('transfers')
    const section = slider().closest('section')!
    expect([...section.querySelectorAll('[aria-label]')].map((element) => element.getAttribute('aria-label'))).toEqual([
      'Simultaneous Transfers', 'Default File Conflict Action', 'FTP / FTPS Transfer Data Type', 'Auto-remove Successful Transfers from Queue',
    ])
    expect(section.textContent).toContain(' Triggered when an uploading or downloading file already exists at the destination. ')
    expect(section.textContent).toContain('Clean up completed items automatically from the transfer queue drawer.')
  })

  it.each<[number, string]>([[1, '1 connection'], [2, '2 connections'], [10, '10 connections'], [42, '10 connections']])(
    'shows %i simultaneous transfers as %j', async (count, shown) => {
      useSftpStore().maxSimultaneousTransfers = count
      await dialog.open('transfers')
      expect(slider().closest('label')!.textContent).toBe(`Simultaneous Transfers${shown}`)
      expect(slider().value).toBe(String(Math.min(count, 10)))
    },
  )

  it('slides from 1 to 10 in steps of 1 under its legend', async () => {
    await dialog.open('transfers')
    expect([slider().min, slider().max, slider().step]).toEqual(['1', '10', '1'])
    expect(texts(dialog.queryAll('[data-concurrency-legend] > span'))).toEqual(['1 (Sequential)', '5 (Balanced)', '10 (High Bandwidth)'])
  })

  it.each<[string, number]>([['7', 7], ['1', 1], ['10', 10], ['0', 1], ['11', 10], ['-3', 1], ['25', 10]])(
    'moving the slider to %s stores %i in the queue and in local storage', async (moved, stored) => {
      const sftp = useSftpStore()
      await dialog.open('transfers')
      setValue(slider(), moved)
      expect(sftp.maxSimultaneousTransfers).toBe(stored)
      expect(localStorage.getItem('brinvale_max_transfers')).toBe(String(stored))
    },
  )

  it('offers the three conflict actions and sets the policy, kept in memory only', async () => {
    const sftp = useSftpStore()
    await dialog.open('transfers')
    expect([...conflictSelect().options].map((option) => [option.value, option.textContent])).toEqual([
      ['ask', 'Ask / Prompt Dialog (Compare size & date)'],
      ['overwrite', 'Overwrite Destination File'],
      ['skip', 'Skip Transfer (Leave destination untouched)'],
    ])
    expect(conflictSelect().value).toBe('ask')
    const storedBefore = { ...localStorage }
    for (const policy of ['overwrite', 'skip', 'ask'] as const) {
      setValue(conflictSelect(), policy, 'change')
      await dialog.settle()
      expect(sftp.conflictPolicy).toBe(policy)
    }
    sftp.conflictPolicy = 'skip'
    await dialog.settle()
    expect(conflictSelect().value).toBe('skip')
    expect({ ...localStorage }).toEqual(storedBefore)
  })

  it('switches the auto-removal of successful transfers on and off, stored at once', async () => {
    const sftp = useSftpStore()
    await dialog.open('transfers')
    expect(autoRemove().getAttribute('aria-checked')).toBe('false')
    for (const on of [true, false]) {
      await dialog.click(autoRemove())
      expect(sftp.autoRemoveSuccessful).toBe(on)
      expect(localStorage.getItem('brinvale_auto_remove_successful')).toBe(String(on))
      expect(autoRemove().getAttribute('aria-checked')).toBe(String(on))
    }
  })
})

describe('ignore patterns', () => {
  async function openPatterns() {
    dialog.settings.enableTransferIgnoreFilter = true
    await dialog.open('transfers')
  }
  const field = () => dialog.query<HTMLInputElement>('input[aria-label="Ignore pattern"]')!
  const error = () => dialog.query('[data-pattern-error]')?.textContent ?? null

  it('adds a trimmed pattern with Enter and empties the field', async () => {
    await openPatterns()
    setValue(field(), '  dist  ')
    await dialog.settle()
    pressKey({ key: 'Enter' }, field())
    await dialog.settle()
    expect(dialog.settings.transferIgnorePatterns.at(-1)).toBe('dist')
    expect(field().value).toBe('')
    expect(dialog.query('[data-quick-add="dist"]')).toBeNull()
  })

  it('refuses a pattern listed in another case and keeps the text', async () => {
    await openPatterns()
    vi.useFakeTimers()
    try {
      setValue(field(), 'Node_Modules')
      await nextTick()
      dialog.byText('Add Pattern').click()
      await nextTick()
      expect(error()).toBe('Pattern "Node_Modules" is already in the list.')
      expect(field().value).toBe('Node_Modules')
      vi.advanceTimersByTime(3000)
      await nextTick()
      expect(error()).toBeNull()
    } finally {
      vi.useRealTimers()
    }
  })

  it('disables "Add Pattern" while the field is blank', async () => {
    await openPatterns()
    setValue(field(), '   ')
    await dialog.settle()
    expect(dialog.byText<HTMLButtonElement>('Add Pattern').disabled).toBe(true)
  })

  it('offers each common preset until it is listed, then says all are active', async () => {
    await openPatterns()
    await dialog.click(dialog.query('[data-quick-add="vendor"]')!)
    expect(dialog.settings.transferIgnorePatterns).toContain('vendor')
    expect(dialog.query('[data-quick-add="vendor"]')).toBeNull()
    for (const button of dialog.queryAll('[data-quick-add]')) button.click()
    await dialog.settle()
    expect(dialog.queryAll('[data-quick-add]')).toEqual([])
    expect(dialog.host.textContent).toContain(' All common presets are currently active. ')
  })
})

describe('themes tab', () => {
  const currentCard = () => dialog.queryAll('[data-theme-card][aria-pressed="true"]').map((card) => card.dataset.themeCard)
  const themeMessage = () => dialog.query('[data-theme-message]')?.textContent ?? null

  it('switches the theme with a click on its card', async () => {
    await dialog.open('themes')
    expect(currentCard()).toEqual(['default'])
    await dialog.click(dialog.query('[data-theme-card="catppuccin-latte"]')!)
    expect(dialog.themes.currentThemeId).toBe('catppuccin-latte')
    expect(localStorage.getItem('brinvale_theme_id')).toBe('catppuccin-latte')
    expect(document.documentElement.classList.contains('light')).toBe(true)
    expect(currentCard()).toEqual(['catppuccin-latte'])
    expect(dialog.host.textContent).toContain('Catppuccin Latte')
  })

  it('imports pasted JSON, closes the panel and shows the result', async () => {
    await dialog.open('themes')
    await dialog.click(dialog.byText('Paste JSON'))
    const area = dialog.query<HTMLTextAreaElement>('textarea')!
    setValue(area, JSON.stringify(minimalTheme()))
    await dialog.click(dialog.byText('Import & Apply'))
    expect(dialog.themes.currentThemeId).toBe('custom-minimal')
    expect(dialog.query('textarea')).toBeNull()
    expect(themeMessage()).toBe('✅ Theme "Minimal" loaded successfully!')
    expect(currentCard()).toEqual(['custom-minimal'])
  })

  it('keeps the panel and its text after a failed import', async () => {
    await dialog.open('themes')
    await dialog.click(dialog.byText('Paste JSON'))
    setValue(dialog.query<HTMLTextAreaElement>('textarea')!, '{"ui": {}}')
    await dialog.click(dialog.byText('Import & Apply'))
    expect(dialog.query<HTMLTextAreaElement>('textarea')!.value).toBe('{"ui": {}}')
    expect(themeMessage()).toBe('⚠️ Theme must have a "name" string')
    expect(dialog.themes.currentThemeId).toBe('default')
  })

  it('loads a theme file through the native picker', async () => {
    replies.pick_and_read_file = () => ({ ok: JSON.stringify(minimalTheme()) })
    await dialog.open('themes')
    await dialog.click(dialog.byText('Load JSON File'))
    expect(commandsCalled('pick_and_read_file')[0]!.args).toEqual({ filterName: 'JSON Files (*.json)', filterExt: 'json' })
    expect(dialog.themes.currentThemeId).toBe('custom-minimal')
  })

  it('falls back to the page file input when the native picker fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const opened = vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(() => {})
    await dialog.open('themes')
    await dialog.click(dialog.byText('Load JSON File'))
    expect(warn).toHaveBeenCalledWith('Native file picker failed or unavailable, falling back to file input:', 'unknown command pick_and_read_file')
    const input = opened.mock.contexts[0] as HTMLInputElement
    expect(input.type).toBe('file')
    expect(input.accept).toBe('.json,application/json')

    const file = new File([JSON.stringify(minimalTheme())], 'minimal.json', { type: 'application/json' })
    Object.defineProperty(input, 'files', { value: [file], configurable: true })
    input.dispatchEvent(new Event('change'))
    await dialog.settle()
    expect(dialog.themes.currentThemeId).toBe('custom-minimal')
    expect(input.value).toBe('')
  })

  it('shows a saved export with its path and nothing for a cancelled one', async () => {
    let path: string | null = null
    replies.save_file_dialog = () => ({ ok: path })
    await dialog.open('themes')
    await dialog.click(dialog.byText('Export JSON'))
    expect(themeMessage()).toBeNull()

    path = '/home/u/brinvale-theme-dracula.json'
    await dialog.click(dialog.query('[data-theme-card="dracula"] button[title="Export this theme to JSON file"]')!)
    expect(themeMessage()).toBe('✅ Theme "Dracula" exported to /home/u/brinvale-theme-dracula.json')
    expect(dialog.themes.currentThemeId).toBe('default')
  })

  it('offers the theme as a download when the native save dialog fails', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const downloaded = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {})
    await dialog.open('themes')
    await dialog.click(dialog.byText('Export JSON'))
    expect((downloaded.mock.contexts[0] as HTMLAnchorElement).download).toBe('brinvale-theme-default.json')
    expect(themeMessage()).toBe('✅ Theme "Brinvale Cyber Navy (Default)" exported as brinvale-theme-default.json')
  })

  it('keeps an import message for 4000 ms and an export message for 4500 ms', async () => {
    replies.save_file_dialog = () => ({ ok: '/tmp/theme.json' })
    await dialog.open('themes')
    await dialog.click(dialog.byText('Paste JSON'))
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    setValue(dialog.query<HTMLTextAreaElement>('textarea')!, 'not json')
    dialog.byText('Import & Apply').click()
    await vi.advanceTimersByTimeAsync(3999)
    expect(themeMessage()).toMatch(/^⚠️ Failed to parse JSON: /)
    await vi.advanceTimersByTimeAsync(1)
    expect(themeMessage()).toBeNull()

    dialog.byText('Export JSON').click()
    await vi.advanceTimersByTimeAsync(4499)
    expect(themeMessage()).toBe('✅ Theme "Brinvale Cyber Navy (Default)" exported to /tmp/theme.json')
    await vi.advanceTimersByTimeAsync(1)
    expect(themeMessage()).toBeNull()
  })

  it('deletes an imported theme from its card without selecting it first', async () => {
    dialog.themes.importThemeFromJson(JSON.stringify(minimalTheme()))
    dialog.themes.setTheme('nord')
    await dialog.open('themes')
    expect(dialog.queryAll('[data-theme-card] button[title="Delete this custom theme"]').length).toBe(1)
    await dialog.click(dialog.query('[data-theme-card="custom-minimal"] button[title="Delete this custom theme"]')!)
    expect(dialog.query('[data-theme-card="custom-minimal"]')).toBeNull()
    expect(dialog.themes.currentThemeId).toBe('nord')
  })
})

describe('about tab', () => {
  it('shows the logo and the version the shell reports', async () => {
    replies['plugin:app|version'] = () => ({ ok: '2.3.4' })
    await dialog.open('about')
    expect(dialog.query<HTMLImageElement>('img')!.alt).toBe('Brinvale')
    expect(dialog.query('[data-version]')!.textContent).toBe(' v2.3.4')
  })

  it.each([
    ['a build with an update service', { ok: 'updates.example.org' },
      'Brinvale looks up its latest release on updates.example.org and installs it in place.',
      'The top bar announces each new version published on updates.example.org.'],
    ['a build without one', { ok: null },
      'This build has no update service: it does not look up or install new releases.',
      'This build has no update service, so no new version is announced.'],
  ])('says what %s does before any check', async (_name, service, status, announce) => {
    replies['app_get_update_service'] = () => service
    await dialog.open('about')
    await dialog.settle()
    expect(dialog.query('[data-status]')!.textContent!.trim()).toBe(status)
    expect(dialog.query('[data-announce]')!.textContent!.trim()).toBe(announce)
    expect(dialog.host.textContent).not.toContain('brinvale.app')
  })

  it('checks by hand, offers the release, and follows the download until it is cancelled', async () => {
    replies['app_check_for_updates'] = () => ({
      ok: {
        updateAvailable: true, currentVersion: '1.0.5', latestVersion: '2.0.1', downloadUrl: 'https://brinvale.app/a.AppImage',
        notes: 'Line one\nLine two', pubDate: null, signature: 'c2ln', platform: 'linux', arch: 'x86_64',
      },
    })
    replies['plugin:event|listen'] = () => ({ ok: null })
    replies['app_download_and_install_update'] = () => new Promise<Reply>(() => {})
    replies['app_cancel_update_download'] = () => ({ ok: null })
    await dialog.open('about')
    expect(dialog.host.textContent).not.toContain('Up to Date')
    await dialog.click(dialog.query('[data-check]')!)
    await dialog.settle()
    expect(dialog.host.textContent).toContain(' v2.0.1 Available ')
    expect(dialog.query('[data-status]')!.textContent!.trim()).toBe('Update v2.0.1 is ready to install.')
    expect(dialog.query('pre')!.textContent).toBe('Line one\nLine two')
    expect(dialog.query('[role="tab"][data-tab="about"] .update-dot')!.getAttribute('title')).toBe('Update v2.0.1 available')

    await dialog.click(dialog.query('[data-install]')!)
    await dialog.settle()
    expect(commandsCalled('app_download_and_install_update')[0]!.args).toEqual({
      downloadUrl: 'https://brinvale.app/a.AppImage', version: '2.0.1', signature: 'c2ln',
    })
    window.__BRINVALE_IPC__!.emit('app:update-progress', {
      downloadedBytes: 4096, totalBytes: 1572864, percent: 0, phase: 'downloading', message: 'Downloading Brinvale v2.0.1...',
    })
    await dialog.settle()
    expect(dialog.query('[data-progress]')!.textContent).toContain('Downloading (0%)')
    expect(dialog.query('[data-progress]')!.textContent).toContain('4 KB / 1.5 MB')
    await dialog.click(dialog.query('[data-cancel]')!)
    await dialog.settle()
    expect(commandsCalled('app_cancel_update_download')).toHaveLength(1)
    expect(dialog.query('[data-progress]')).toBeNull()
    expect(dialog.query('[data-install]')).not.toBeNull()
  })

  it('keeps the automatic check switch in local storage', async () => {
    await dialog.open('about')
    const toggle = dialog.query('[role="switch"][aria-label="Automatically check for updates on startup"]')!
    expect(toggle.getAttribute('aria-checked')).toBe('true')
    await dialog.click(toggle)
    await dialog.settle()
    expect(localStorage.getItem('brinvale_auto_check_updates')).toBe('false')
    expect(toggle.getAttribute('aria-checked')).toBe('false')
  })
})

describe('font pickers', () => {
  const terminalSelect = () => dialog.query<HTMLSelectElement>('select[aria-label="Terminal font family"]')!
  const optionTexts = (select: HTMLSelectElement) => [...select.querySelectorAll('option')].map((option) => option.textContent)

  it('offers the fallback families while no system fonts are known and stores the chosen one', async () => {
    await dialog.open('appearance')
    expect(optionTexts(terminalSelect())).toEqual([
      ' Current: JetBrains Mono', 'JetBrains Mono', 'Fira Code', 'Cascadia Code / Consolas', 'Consolas',
      'Menlo / Monaco', 'System Monospace', 'Courier New',
    ])
    const menlo = [...terminalSelect().querySelectorAll('option')].find((option) => option.textContent === 'Menlo / Monaco')!
    setValue(terminalSelect(), menlo.value, 'change')
    expect(dialog.settings.terminalFontFamily).toBe('Menlo, monospace')
  })

  it('shows a family typed in free mode as the first entry of the list', async () => {
    dialog.settings.systemFonts = [{ name: 'Fira Code', is_monospace: true }, { name: 'Georgia', is_monospace: false }]
    await dialog.open('appearance')
    const terminalPicker = terminalSelect().parentElement!
    await dialog.click([...terminalPicker.querySelectorAll('button')].find((button) => button.textContent === 'Custom')!)
    setValue(dialog.query<HTMLInputElement>('input[aria-label="Font family list"]')!, '"My Font", monospace')
    expect(dialog.settings.terminalFontFamily).toBe('"My Font", monospace')
    await dialog.click(dialog.byText('Choose from list'))
    expect(optionTexts(terminalSelect())).toEqual([' Current: My Font', 'Fira Code', 'Georgia'])
    expect(terminalSelect().querySelector('optgroup')!.label).toBe('Monospace & Coding Fonts (1)')

    setValue(terminalSelect(), 'Georgia', 'change')
    expect(dialog.settings.terminalFontFamily).toBe('Georgia, sans-serif')
  })

  it('searches the installed fonts only when more than 15 are known', async () => {
    const many = Array.from({ length: 16 }, (_, i) => ({ name: `Font ${i}`, is_monospace: i % 2 === 0 }))
    dialog.settings.systemFonts = many.slice(0, 15)
    await dialog.open('appearance')
    expect(dialog.query('input[placeholder="Search installed fonts..."]')).toBeNull()
    expect(dialog.host.textContent).toContain(' (15 available) ')

    dialog.settings.systemFonts = many
    await dialog.settle()
    const search = dialog.query<HTMLInputElement>('input[placeholder="Search installed fonts..."]')!
    setValue(search, ' font 1')
    await dialog.settle()
    expect(optionTexts(terminalSelect())).toEqual([' Current: JetBrains Mono', 'Font 10', 'Font 12', 'Font 14', 'Font 1', 'Font 11', 'Font 13', 'Font 15'])
  })
})
