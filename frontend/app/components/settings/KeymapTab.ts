import { defineComponent, h, type PropType, type VNode } from 'vue'
import { Check, Pencil, RotateCcw } from 'lucide-vue-next'
import type { ShortcutRecorder } from '../../composables/useShortcutRecorder'
import {
  defaultKeymaps,
  keymapActions,
  keymapPresets,
  splitShortcut,
  type KeymapAction,
  type KeymapCategory,
  type KeymapPreset,
  type Keymaps,
} from '../../keymaps'
import { useSettingsStore } from '../../stores/settings'

const SECTIONS: readonly { title: string; hint: string; category: KeymapCategory }[] = [
  { title: 'Connection Tabs Navigation', hint: 'Switch rapidly between active SSH and FTP connection tabs.', category: 'connections' },
  { title: 'Terminal & Files View Switching', hint: 'Switch between interactive terminal shell and dual-pane SFTP/FTP file browser.', category: 'view' },
  {
    title: 'Dual-Pane File Manager & Navigation',
    hint: 'Switch active pane with Tab, refresh (F5), transfer items (Alt+F5/F6), create folders (F7), delete (F8), and navigate folder history.',
    category: 'fileManager',
  },
]

/** The first preset whose every entry equals the key map's entry for the same action, or null. */
export function activeKeymapPreset(keymaps: Readonly<Record<string, string>>, presets: readonly KeymapPreset[] = keymapPresets): KeymapPreset | null {
  return presets.find((preset) => Object.entries(preset.keymaps).every(([id, shortcut]) => keymaps[id] === shortcut)) ?? null
}

/** The keymap tab: presets and per-action shortcut recording. */
export default defineComponent({
  name: 'SettingsKeymapTab',
  props: {
    recorder: { type: Object as PropType<ShortcutRecorder>, required: true },
  },
  setup(props) {
    const settings = useSettingsStore()

    function keyCaps(shortcut: string) {
      const parts = splitShortcut(shortcut)
      const caps: (VNode | string)[] = []
      parts.forEach((part, index) => {
        if (index > 0) caps.push(h('span', { class: 'text-(--color-text-muted)' }, ' + '))
        caps.push(h('kbd', { class: 'rounded border border-(--color-border) bg-(--color-bg-pane) px-1.5 py-0.5 font-mono text-[11px]' }, part))
      })
      return h('span', { 'class': 'flex items-center', 'data-shortcut': shortcut }, caps)
    }

    function row(action: KeymapAction, keymaps: Keymaps) {
      const recording = props.recorder.recordingId.value === action.id
      const shortcut = keymaps[action.id] ?? ''
      return h('div', {
        'class': 'flex items-center justify-between gap-3 border-b border-(--color-border) py-2 last:border-b-0',
        'data-action': action.id,
      }, [
        h('div', { class: 'min-w-0' }, [
          h('div', { class: 'text-xs font-medium' }, action.title),
          h('div', { class: 'text-[11px] text-(--color-text-muted)' }, action.description),
        ]),
        recording
          ? h('div', { class: 'flex shrink-0 items-center gap-2' }, [
              h('span', { class: 'h-2 w-2 animate-pulse rounded-full bg-(--color-danger)' }),
              h('span', { 'class': 'font-mono text-xs text-(--color-accent)', 'data-recording': '' }, props.recorder.recordingText.value),
              h('button', { type: 'button', class: 'btn-theme-card rounded-md px-2 py-0.5 text-[11px]', onClick: props.recorder.cancel }, ' Cancel (Esc) '),
            ])
          : h('div', { class: 'flex shrink-0 items-center gap-2' }, [
              keyCaps(shortcut),
              h('button', {
                type: 'button',
                title: 'Record new shortcut',
                class: 'btn-theme-card flex items-center gap-1 rounded-md px-2 py-0.5 text-[11px]',
                onClick: () => props.recorder.start(action.id),
              }, [h(Pencil, { size: 11 }), 'Edit']),
              shortcut !== defaultKeymaps[action.id]
                ? h('button', {
                    'type': 'button',
                    'title': 'Reset to default',
                    'aria-label': 'Reset to default',
                    'class': 'btn-flat-ghost rounded-md p-1',
                    'onClick': () => settings.resetKeymapAction(action.id),
                  }, [h(RotateCcw, { size: 11 })])
                : null,
            ]),
      ])
    }

    return () => {
      const keymaps = settings.keymaps
      const active = activeKeymapPreset(keymaps)
      return h('div', { class: 'flex flex-col gap-4' }, [
        h('div', { class: 'flex items-start justify-between gap-3' }, [
          h('div', [
            h('h3', { class: 'text-sm font-semibold' }, 'Keyboard Shortcuts Scheme'),
            h('p', { class: 'mt-0.5 text-xs text-(--color-text-muted)' }, ' Select a predefined scheme or customize individual shortcuts below. '),
          ]),
          h('button', {
            type: 'button',
            title: 'Reset All Shortcuts to Defaults',
            class: 'btn-theme-card flex items-center gap-1 rounded-md px-3 py-1.5 text-xs',
            onClick: settings.resetAllKeymaps,
          }, [h(RotateCcw, { size: 12 }), 'Reset Defaults']),
        ]),
        h('div', { class: 'grid grid-cols-1 gap-2 sm:grid-cols-3' }, keymapPresets.map((preset) => {
          const isActive = active?.id === preset.id
          return h('button', {
            'type': 'button',
            'aria-pressed': isActive ? 'true' : 'false',
            'data-preset': preset.id,
            'class': ['btn-flat-choice flex flex-col items-start gap-1 rounded-lg p-3 text-left', isActive && 'btn-flat-choice--active'],
            'onClick': () => settings.applyKeymapPreset(preset.id),
          }, [
            h('span', { class: 'flex items-center gap-1.5 text-xs font-semibold' }, [
              isActive ? h(Check, { size: 12, class: 'text-(--color-accent)' }) : null,
              preset.name,
            ]),
            h('span', { class: 'text-[11px] text-(--color-text-muted)' }, preset.description),
          ])
        })),
        ...SECTIONS.map((section) => h('section', { class: 'rounded-lg border border-(--color-border) bg-(--color-bg-card) p-4' }, [
          h('h3', { class: 'text-sm font-semibold' }, section.title),
          h('p', { class: 'mb-2 text-xs text-(--color-text-muted)' }, section.hint),
          ...keymapActions.filter((action) => action.category === section.category).map((action) => row(action, keymaps)),
        ])),
      ])
    }
  },
})
