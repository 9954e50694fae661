import { registerCatppuccinIcons } from '~/icons/registry'

export default defineNuxtPlugin(() => {
  void registerCatppuccinIcons()
})
