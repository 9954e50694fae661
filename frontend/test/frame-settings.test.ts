import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createPinia } from 'pinia'
import { createApp, nextTick, type App } from 'vue'
import AppRoot from '../app/app.vue'
import { useSettingsStore } from '../app/stores/settings'
import { flush, installFakeBridge, removeFakeBridge } from './fake-bridge'

// The whole window as the page starts it: the frame with its settings dialog.
let app: App
let host: HTMLElement

beforeEach(async () => {
  localStorage.clear()
  installFakeBridge((cmd) => {
    if (cmd === 'get_system_fonts') return { ok: [] }
    if (cmd === 'plugin:app|version') return { ok: '2.3.4' }
    if (cmd === 'plugin:window|is_maximized') return { ok: false }
    return { ok: null }
  })
  host = document.createElement('div')
  document.body.appendChild(host)
  app = createApp(AppRoot)
  app.use(createPinia())
  app.mount(host)
  await settle()
})

afterEach(() => {
  app.unmount()
  host.remove()
  removeFakeBridge()
  localStorage.clear()
  document.documentElement.removeAttribute('style')
  document.documentElement.className = ''
})

async function settle() {
  await flush()
  await nextTick()
  await flush()
}

async function press(init: KeyboardEventInit) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
  document.body.dispatchEvent(event)
  await settle()
  return event
}

async function click(element: Element | null) {
  expect(element).not.toBeNull()
  ;(element as HTMLElement).click()
  await settle()
}

const dialog = () => host.querySelector('[role="dialog"][aria-label="Settings"]')
const selectedTab = () => host.querySelector('[role="tab"][aria-selected="true"]')?.textContent?.trim()
const shownShortcut = (action: string) => host.querySelector(`[data-action="${action}"] [data-shortcut]`)?.getAttribute('data-shortcut')

const ctrlShiftP: KeyboardEventInit = { key: 'P', code: 'KeyP', ctrlKey: true, shiftKey: true }
const ctrlComma: KeyboardEventInit = { key: ',', code: 'Comma', ctrlKey: true }

describe('the window with its settings dialog', () => {
  it('shows the empty-session panel with its connection manager and settings buttons and no version in it', () => {
    const panel = host.querySelector('.empty-session')!
    expect(panel.querySelector('h2')?.textContent).toBe('No Active SSH / FTP Session')
    expect([...panel.querySelectorAll('button')].map((button) => button.textContent?.trim())).toEqual(['Connection Manager', 'Settings'])
    expect(host.querySelector('#app-version')).toBeNull()
    expect(host.querySelector('button[aria-label="Open Settings"]')?.getAttribute('title')).toBe('Open Settings (Ctrl+Shift+P)')
  })

  it('opens from the title-bar button on "Transfers", then on the tab chosen last', async () => {
    await click(host.querySelector('button[aria-label="Open Settings"]'))
    expect(selectedTab()).toBe('Transfers')
    await click([...host.querySelectorAll('[role="tab"]')].find((tab) => tab.textContent?.trim() === 'About')!)
    expect(host.querySelector('[data-version]')?.textContent).toBe(' v2.3.4')
    await click(dialog()!.querySelector('button[aria-label="Close"]'))
    expect(dialog()).toBeNull()
    await click([...host.querySelectorAll('.empty-session button')].find((button) => button.textContent?.trim() === 'Settings')!)
    expect(selectedTab()).toBe('About')
  })

  it.each<[string, KeyboardEventInit, string]>([
    ['Ctrl+Shift+P', ctrlShiftP, 'Ctrl+Shift+P'],
    ['Ctrl+,', ctrlComma, 'Ctrl+,'],
    ['Cmd+Shift+P', { key: 'p', code: 'KeyP', metaKey: true, shiftKey: true }, 'Shift+Cmd+P'],
  ])('records %s, a settings toggle, as a shortcut and stays open', async (_, keys, stored) => {
    await press(ctrlShiftP)
    expect(selectedTab()).toBe('Keymap')
    await click(host.querySelector('[data-action="toggleView"] button[title="Record new shortcut"]'))
    expect(host.querySelector('[data-recording]')).not.toBeNull()

    const event = await press(keys)
    expect(event.defaultPrevented).toBe(true)
    expect(dialog()).not.toBeNull()
    expect(host.querySelector('[data-recording]')).toBeNull()
    expect(useSettingsStore().keymaps.toggleView).toBe(stored)
    expect(shownShortcut('toggleView')).toBe(stored)
  })

  it('toggles closed with the same keys once the recording is over', async () => {
    await press(ctrlShiftP)
    await click(host.querySelector('[data-action="nextSession"] button[title="Record new shortcut"]'))
    await press(ctrlComma)
    expect(dialog()).not.toBeNull()
    await press(ctrlComma)
    expect(dialog()).toBeNull()
    await press(ctrlShiftP)
    expect(dialog()).not.toBeNull()
    await press(ctrlShiftP)
    expect(dialog()).toBeNull()
  })
})
