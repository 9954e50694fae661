import { defineComponent, h, onMounted, ref, watch, type Component, type PropType } from 'vue'
import {
  ArrowLeftRight,
  Code,
  Info,
  Keyboard,
  Network,
  Palette,
  ShieldCheck,
  Type,
  X,
} from 'lucide-vue-next'
import { useEscapeKey } from '../../composables/useEscapeKey'
import { useShortcutRecorder } from '../../composables/useShortcutRecorder'
import { useWindowKeydown } from '../../composables/useWindowKeydown'
import { useSettingsStore } from '../../stores/settings'
import AboutTab from './AboutTab'
import DeveloperTab from './DeveloperTab'
import FontsTab from './FontsTab'
import KeymapTab from './KeymapTab'
import ProtocolsTab from './ProtocolsTab'
import ThemesTab from './ThemesTab'
import TransfersTab from './TransfersTab'
import VaultTab from './VaultTab'

export type SettingsTabId = 'themes' | 'appearance' | 'keymap' | 'transfers' | 'security' | 'protocols' | 'developer' | 'about'

export interface SettingsTab {
  id: SettingsTabId
  label: string
  icon: Component
}

/** The tabs in the order of the tab bar. */
export const SETTINGS_TABS: readonly SettingsTab[] = Object.freeze([
  { id: 'themes', label: 'Themes', icon: Palette },
  { id: 'appearance', label: 'Fonts', icon: Type },
  { id: 'keymap', label: 'Keymap', icon: Keyboard },
  { id: 'transfers', label: 'Transfers', icon: ArrowLeftRight },
  { id: 'security', label: 'Password Vault', icon: ShieldCheck },
  { id: 'protocols', label: 'Protocols', icon: Network },
  { id: 'developer', label: 'Developer', icon: Code },
  { id: 'about', label: 'About', icon: Info },
])

const isCommaKey = (event: KeyboardEvent) => event.key === ',' || event.code === 'Comma'

/**
 * The settings dialog. Every control writes straight into its store, which
 * applies and keeps the value; the dialog itself holds only what one opening
 * needs (the tab, forms, messages, the shortcut being recorded).
 *
 * Inputs: `show` (nothing is drawn while false) and `initialTab`, a tab id
 * ("themes" when empty). Event: `close`, from the close and Done buttons, a
 * click on the backdrop, Escape, and Ctrl or Cmd with ",".
 *
 * When the vault store exists, its password dialog (`showModal`) must also
 * turn the dialog's own key handling off; see `keysActive`.
 */
export default defineComponent({
  name: 'SettingsModal',
  props: {
    show: { type: Boolean, default: true },
    initialTab: { type: String as PropType<string>, default: 'themes' },
  },
  emits: { close: () => true },
  setup(props, { emit }) {
    const settings = useSettingsStore()
    const currentTab = ref(props.initialTab || 'themes')
    const tabBar = ref<HTMLElement | null>(null)
    const recorder = useShortcutRecorder((id, shortcut) => settings.updateKeymap(id, shortcut))

    watch(() => props.initialTab, (tab) => {
      currentTab.value = tab || 'themes'
    })
    watch(() => settings.settingsModalTab, (tab) => {
      if (tab) currentTab.value = tab
    })
    watch(currentTab, (tab) => {
      settings.settingsModalTab = tab
    })

    function close() {
      recorder.cancel()
      emit('close')
    }

    const keysActive = () => props.show && recorder.recordingId.value === null
    useEscapeKey(keysActive, close)
    useWindowKeydown(keysActive, (event) => {
      if (!(event.ctrlKey || event.metaKey) || !isCommaKey(event)) return
      event.preventDefault()
      event.stopPropagation()
      close()
    })

    onMounted(() => {
      if (props.show) void settings.loadSystemFonts()
    })
    watch(() => props.show, (show) => {
      if (show) void settings.loadSystemFonts()
      else recorder.cancel()
    })

    function onTabBarWheel(event: WheelEvent) {
      if (tabBar.value) tabBar.value.scrollLeft += event.deltaY
    }

    function tabContent() {
      switch (currentTab.value) {
        case 'themes': return h(ThemesTab)
        case 'appearance': return h(FontsTab)
        case 'keymap': return h(KeymapTab, { recorder })
        case 'transfers': return h(TransfersTab)
        case 'security': return h(VaultTab)
        case 'protocols': return h(ProtocolsTab)
        case 'developer': return h(DeveloperTab)
        case 'about': return h(AboutTab)
        default: return null
      }
    }

    function tabButton(tab: SettingsTab) {
      const active = currentTab.value === tab.id
      return h(
        'button',
        {
          'type': 'button',
          'role': 'tab',
          'aria-selected': active ? 'true' : 'false',
          'data-tab': tab.id,
          'class': [
            'flex shrink-0 items-center gap-1.5 border-b-2 px-3 py-2 text-xs font-medium whitespace-nowrap transition-colors',
            active
              ? 'border-(--color-accent) text-(--color-text-main)'
              : 'border-transparent text-(--color-text-muted) hover:text-(--color-text-main)',
          ],
          'onClick': () => {
            currentTab.value = tab.id
          },
        },
        // The updater store, once it exists, adds its pulsing "Update v{} available" dot to the "About" label here.
        [h(tab.icon, { size: 14 }), h('span', tab.label)],
      )
    }

    return () => {
      if (!props.show) return null
      return h(
        'div',
        {
          'class': 'ui-scaled fixed inset-0 z-50 flex items-center justify-center bg-black/70 p-4 backdrop-blur-sm',
          'data-settings-backdrop': '',
          'onClick': (event: MouseEvent) => {
            if (event.target === event.currentTarget) close()
          },
        },
        [
          h(
            'div',
            {
              'role': 'dialog',
              'aria-modal': 'true',
              'aria-label': 'Settings',
              'class': 'relative flex h-[680px] max-h-[92vh] w-full max-w-[896px] flex-col overflow-hidden rounded-xl border border-(--color-border) bg-(--color-bg-app) text-(--color-text-main) shadow-2xl',
            },
            [
              h('header', { class: 'flex shrink-0 items-center justify-between border-b border-(--color-border) bg-(--color-bg-header) px-5 py-3' }, [
                h('h2', { class: 'text-base font-semibold' }, 'Settings'),
                h('button', {
                  'type': 'button',
                  'title': 'Close',
                  'aria-label': 'Close',
                  'class': 'btn-flat-ghost rounded-md p-1.5',
                  'onClick': close,
                }, [h(X, { size: 16 })]),
              ]),
              h('nav', {
                ref: tabBar,
                role: 'tablist',
                class: 'flex shrink-0 overflow-x-auto border-b border-(--color-border) bg-(--color-bg-header) px-3',
                onWheel: onTabBarWheel,
              }, SETTINGS_TABS.map(tabButton)),
              h('div', { class: 'min-h-0 flex-1 overflow-y-auto p-5', role: 'tabpanel' }, [tabContent()]),
              h('footer', { class: 'flex shrink-0 justify-end border-t border-(--color-border) bg-(--color-bg-header) px-5 py-3' }, [
                h('button', { type: 'button', class: 'btn-accent rounded-md px-4 py-1.5 text-sm', onClick: close }, ' Done '),
              ]),
            ],
          ),
        ],
      )
    }
  },
})
