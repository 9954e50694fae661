import type { Pinia } from 'pinia'

// Under WebDriver only (the window allows it only when started with --automation), the
// end-to-end run may mount the file browser's editor and preview on their own. The hook
// is a chunk of its own, fetched here and nowhere else; for everyone else this plugin
// adds nothing.
export default defineNuxtPlugin((nuxtApp) => {
  if (!navigator.webdriver) return
  void import('~/e2e/hook').then(({ installE2EHook }) => installE2EHook(nuxtApp.$pinia as Pinia))
})
