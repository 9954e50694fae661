// Mounts one of the file browser's parts on its own, for the window's
// end-to-end run. Part of the hook's chunk (see e2e/hook.ts).
import type { Pinia } from 'pinia'
import { createApp, defineAsyncComponent, h, reactive, type Component } from 'vue'

const PARTS: Record<string, () => Promise<{ default: Component }>> = {
  FileEditorModal: () => import('../components/editor/FileEditorModal.vue'),
  QuickLookModal: () => import('../components/editor/QuickLookModal.vue'),
}

export interface MountedPart {
  /** Every event the part emitted, oldest first. */
  events: { name: string; args: unknown[] }[]
  /** Changes one prop. */
  set(name: string, value: unknown): void
  unmount(): void
}

export function mountPart(pinia: Pinia, name: string, initialProps: Record<string, unknown>): MountedPart {
  const load = PARTS[name]
  if (!load) throw new Error(`No part named ${name}`)
  const part = defineAsyncComponent(load)
  const props = reactive({ ...initialProps })
  const events: MountedPart['events'] = []
  const record = (event: string) => (...args: unknown[]) => { events.push({ name: event, args }) }
  const listeners = {
    'onClose': record('close'),
    'onSaved': record('saved'),
    'onUpdate:show': record('update:show'),
    'onOpenEditor': record('open-editor'),
    'onPrev': record('prev'),
    'onNext': record('next'),
  }
  const host = document.createElement('div')
  host.dataset.e2ePart = name
  document.body.appendChild(host)
  const app = createApp({ render: () => h(part, { ...props, ...listeners }) })
  app.use(pinia)
  app.mount(host)
  return {
    events,
    set(key, value) { props[key] = value },
    unmount() {
      app.unmount()
      host.remove()
    },
  }
}
