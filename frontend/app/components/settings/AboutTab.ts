import { defineComponent, h, onMounted, ref } from 'vue'
import logoUrl from '../../assets/brinvale-logo.png'
import { getVersion } from '../../shell'

/** Shown until the desktop shell reports the running version. */
export const FALLBACK_VERSION = '1.0.5'

/**
 * The about tab: the application's icon, name, version and description.
 *
 * The updater store's sections ("Software Updates" with "Check for Updates",
 * the download and install controls, and the " Automatically check for
 * updates on startup " switch) follow the description once that store
 * exists; its `currentVersion` then gives the version shown here.
 */
export default defineComponent({
  name: 'SettingsAboutTab',
  setup() {
    const version = ref('')

    onMounted(async () => {
      try {
        version.value = await getVersion()
      } catch (error) {
        console.warn('Failed to read app version:', error)
      }
    })

    return () => h('div', { class: 'flex flex-col items-center gap-3 py-6 text-center' }, [
      h('img', { src: logoUrl, alt: 'Brinvale', width: 96, height: 96, class: 'h-24 w-24', draggable: 'false' }),
      h('h3', { class: 'text-lg font-semibold' }, 'Brinvale'),
      h('p', { 'class': 'font-mono text-xs text-(--color-accent)', 'data-version': '' }, ` v${version.value || FALLBACK_VERSION}`),
      h('p', { class: 'max-w-md text-xs text-(--color-text-muted)' }, ' A modern, blazing-fast, and secure dual-pane SFTP / FTP / FTPS client with an integrated hardware-accelerated SSH terminal. '),
    ])
  },
})
