import type { Pinia } from 'pinia'

declare global {
  interface Window {
    __brinvaleE2E?: { mountPart(name: string, props: Record<string, unknown>): Promise<unknown> }
  }
}

// Under WebDriver only, the end-to-end run may mount the file browser's
// editor and preview on their own; for everyone else this adds nothing.
export default defineNuxtPlugin((nuxtApp) => {
  if (!navigator.webdriver) return
  window.__brinvaleE2E = {
    async mountPart(name, props) {
      const { mountPart } = await import('~/e2e/mountPart')
      return mountPart(nuxtApp.$pinia as Pinia, name, props)
    },
  }
})
