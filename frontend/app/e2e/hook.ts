// The end-to-end run's hook on the page. This module and what it imports form a chunk
// of their own that the page fetches only while WebDriver drives the window (see
// plugins/e2e.client.ts); the page neither preloads nor prefetches it.
import type { Pinia } from 'pinia'
import { mountPart, type MountedPart } from './mountPart'

declare global {
  interface Window {
    __brinvaleE2E?: { mountPart(name: string, props: Record<string, unknown>): Promise<MountedPart> }
  }
}

export function installE2EHook(pinia: Pinia): void {
  window.__brinvaleE2E = {
    async mountPart(name, props) {
      return mountPart(pinia, name, props)
    },
  }
}
