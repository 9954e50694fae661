import { addCollection } from '@iconify/vue/offline'
import { ref } from 'vue'
import { withAddedIcons } from './addedIcons'

export const ICON_REGISTRATION_FAILED = 'Failed to register Catppuccin icons:'

/** True once the icon set is registered; the icon components draw nothing before. */
export const iconsReady = ref(false)

let registration: Promise<void> | null = null

/**
 * Registers the Catppuccin set and the program's additions under
 * "catppuccin:", once. The set arrives in a chunk of its own so that it does
 * not hold up the first paint.
 */
export function registerCatppuccinIcons(): Promise<void> {
  registration ??= import('@iconify-json/catppuccin/icons.json')
    .then((module) => {
      const set = (module as { default?: unknown }).default ?? module
      addCollection(withAddedIcons(set as Parameters<typeof withAddedIcons>[0]), 'catppuccin')
      iconsReady.value = true
    })
    .catch((error) => {
      console.error(ICON_REGISTRATION_FAILED, error)
    })
  return registration
}
