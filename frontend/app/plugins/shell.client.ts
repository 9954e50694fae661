import { setupShell } from '~/shell'

export default defineNuxtPlugin(() => {
  setupShell()
})
