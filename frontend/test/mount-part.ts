import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { createApp, h, nextTick, reactive, type Component } from 'vue'
import { flush } from './fake-bridge'

/**
 * Mounts one component with reactive props, recording every event it emits.
 * `set` changes props; `settle` lets renders, timers of 0 ms and promises run.
 */
export function mountPart(component: Component, initial: Record<string, unknown>, eventNames: string[], pinia: Pinia = createPinia()) {
  setActivePinia(pinia)
  const props = reactive({ ...initial })
  const events: { name: string; args: unknown[] }[] = []
  const listeners = Object.fromEntries(eventNames.map((name) => [
    `on${name[0]!.toUpperCase()}${name.slice(1)}`,
    (...args: unknown[]) => events.push({ name, args }),
  ]))
  const host = document.createElement('div')
  document.body.appendChild(host)
  const app = createApp({ render: () => h(component, { ...props, ...listeners }) })
  app.use(pinia)
  app.mount(host)

  async function settle() {
    await nextTick()
    await flush()
    await nextTick()
  }

  const query = <T extends Element = HTMLElement>(selector: string) => host.querySelector<T>(selector)
  const queryAll = <T extends Element = HTMLElement>(selector: string) => [...host.querySelectorAll<T>(selector)]

  function byText(text: string, selector = 'button'): HTMLElement {
    const found = queryAll<HTMLElement>(selector).find((element) => element.textContent?.trim() === text)
    if (!found) throw new Error(`No ${selector} reads "${text}"`)
    return found
  }

  async function type(selector: string, text: string) {
    const input = query<HTMLInputElement>(selector)
    if (!input) throw new Error(`No ${selector}`)
    input.value = text
    input.dispatchEvent(new Event('input'))
    await settle()
  }

  async function key(selector: string, keyName: string) {
    query(selector)!.dispatchEvent(new KeyboardEvent('keydown', { key: keyName, bubbles: true, cancelable: true }))
    await settle()
  }

  async function click(element: Element | null) {
    if (!element) throw new Error('nothing to click')
    ;(element as HTMLElement).click()
    await settle()
  }

  const emitted = (name: string) => events.filter((event) => event.name === name).map((event) => event.args)

  return {
    host, props, events, emitted, settle, query, queryAll, byText, type, key, click,
    set: async (name: string, value: unknown) => { props[name] = value; await settle() },
    unmount: () => { app.unmount(); host.remove() },
  }
}
