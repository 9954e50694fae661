import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { createApp, h, nextTick, type App } from 'vue'
import MasterPasswordModal from '../app/components/connections/MasterPasswordModal.vue'
import SettingsModal from '../app/components/settings/SettingsModal.vue'
import { useSettingsStore } from '../app/stores/settings'
import { useThemeStore } from '../app/stores/theme'
import { flush } from './fake-bridge'

/**
 * Mounts the settings dialog the way the frame does: drawn while the settings
 * store's `isSettingsModalOpen` is true, with `settingsModalTab` as its
 * initial tab and `closeSettings` on `close`, and beside it the master password
 * dialog, which the frame always mounts.
 */
export function mountSettingsHost() {
  const pinia: Pinia = createPinia()
  setActivePinia(pinia)
  const settings = useSettingsStore()
  const themes = useThemeStore()
  const host = document.createElement('div')
  document.body.appendChild(host)
  const app: App = createApp({
    render: () => [
      settings.isSettingsModalOpen
        ? h(SettingsModal, { initialTab: settings.settingsModalTab, onClose: () => settings.closeSettings() })
        : null,
      h(MasterPasswordModal),
    ],
  })
  app.use(pinia)
  app.mount(host)

  const query = <T extends Element = HTMLElement>(selector: string) => host.querySelector<T>(selector)
  const queryAll = <T extends Element = HTMLElement>(selector: string) => [...host.querySelectorAll<T>(selector)]

  /** The button or other element whose trimmed text is exactly `text`. */
  function byText<T extends HTMLElement = HTMLElement>(text: string, selector = 'button'): T {
    const found = queryAll<T>(selector).find((element) => element.textContent?.trim() === text)
    if (!found) throw new Error(`No ${selector} reads "${text}"`)
    return found
  }

  async function settle() {
    await flush()
    await nextTick()
  }

  async function open(tab?: string) {
    settings.openSettings(tab)
    await settle()
  }

  async function click(element: Element) {
    ;(element as HTMLElement).click()
    await settle()
  }

  async function selectTab(label: string) {
    await click(byText(label, '[role="tab"]'))
  }

  function currentTabLabel(): string | null {
    return query('[role="tab"][aria-selected="true"]')?.textContent?.trim() ?? null
  }

  function unmount() {
    app.unmount()
    host.remove()
  }

  return { settings, themes, host, query, queryAll, byText, settle, open, click, selectTab, currentTabLabel, unmount }
}

export type SettingsHost = ReturnType<typeof mountSettingsHost>

/** Presses a key on the window, as the browser sends it; answers the event. */
export function pressKey(init: KeyboardEventInit, target: EventTarget = document.body): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
  target.dispatchEvent(event)
  return event
}

/** Types into an input, select or text area and sends the matching event. */
export function setValue(element: HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement, value: string, eventName = 'input') {
  element.value = value
  element.dispatchEvent(new Event(eventName, { bubbles: true }))
}
