import { defineComponent, h } from 'vue'
import { settingsSection } from '../../composables/settingsView'
import { useSettingsStore, type ExternalEditor } from '../../stores/settings'

const EDITORS: readonly [ExternalEditor, string, string][] = [
  ['default', 'System Default App', "Uses your operating system's registered file associations"],
  ['code', 'Visual Studio Code', 'Launches "code" with the file (found on PATH)'],
  ['cursor', 'Cursor AI', 'Launches "cursor" with the file (found on PATH)'],
  ['subl', 'Sublime Text', 'Launches "subl" with the file (found on PATH)'],
  ['notepad++', 'Notepad++', 'Launches Notepad++ executable on PATH'],
  ['custom', 'Custom Command / Path', 'Specify executable path or CLI name'],
]

/**
 * The developer tab: external editor, notes on live sync and remote search.
 *
 * "Live Directory Watcher & Auto-Upload" lists the `dirWatcher` store's
 * `pairings` with Pause/Resume (`toggleWatcher`) and "Remove pairing"
 * (`stopWatcher`); it goes between the editor and the search note once that
 * store exists.
 */
export default defineComponent({
  name: 'SettingsDeveloperTab',
  setup() {
    const settings = useSettingsStore()

    function editorChoice([value, label, detail]: readonly [ExternalEditor, string, string]) {
      const chosen = settings.preferredExternalEditor === value
      return h('button', {
        'type': 'button',
        'role': 'radio',
        'aria-checked': chosen ? 'true' : 'false',
        'data-editor': value,
        'class': ['btn-flat-choice flex items-start gap-2 rounded-lg p-3 text-left', chosen && 'btn-flat-choice--active'],
        'onClick': () => {
          settings.preferredExternalEditor = value
        },
      }, [
        h('span', { class: ['mt-0.5 h-3 w-3 shrink-0 rounded-full border', chosen ? 'border-(--color-accent) bg-(--color-accent)' : 'border-(--color-border)'] }),
        h('span', { class: 'flex flex-col' }, [
          h('span', { class: 'text-xs font-medium' }, label),
          h('span', { class: 'text-[11px] text-(--color-text-muted)' }, detail),
        ]),
      ])
    }

    return () => h('div', { class: 'flex flex-col gap-4' }, [
      settingsSection('External Editor Live Sync', ' Choose which editor to open when selecting "Edit in External Editor (Live Sync)" on remote files. ', [
        h('div', { class: 'grid grid-cols-1 gap-2 sm:grid-cols-2', role: 'radiogroup', 'aria-label': 'External editor' }, EDITORS.map(editorChoice)),
        settings.preferredExternalEditor === 'custom'
          ? h('label', { class: 'flex flex-col gap-1.5' }, [
              h('span', { class: 'text-xs' }, ' Executable or Command Path: '),
              h('input', {
                'type': 'text',
                'class': 'input-theme rounded-md px-2 py-1.5 font-mono text-xs',
                'placeholder': 'e.g. C:\\Program Files\\Zed\\zed.exe or nvim',
                'aria-label': 'Executable or Command Path',
                'value': settings.customExternalEditorCommand,
                'onInput': (event: Event) => {
                  settings.customExternalEditorCommand = (event.target as HTMLInputElement).value
                },
              }),
            ])
          : null,
        h('div', { class: 'rounded-md border border-(--color-border) bg-(--color-bg-pane) p-3 text-[11px] text-(--color-text-muted)' }, [
          h('strong', { class: 'text-(--color-text-main)' }, 'How Live Sync Works:'),
          ' Opening a remote file in an external editor downloads a temporary staging copy that keeps the file\'s extension and watches it with a file-system watcher. Every save (Ctrl+S) is uploaded back to the server after a short debounce.',
        ]),
      ]),
      settingsSection('Recursive Remote Search & SSH Grep', ' Instant search across deeply nested remote directories and files. ', [
        h('ul', { class: 'flex flex-col gap-1 text-[11px] text-(--color-text-muted)' }, [
          h('li', [h('strong', { class: 'text-(--color-text-main)' }, 'Keyboard Shortcut:'), ' Press Ctrl+Shift+F anywhere in the file browser.']),
          h('li', [h('strong', { class: 'text-(--color-text-main)' }, 'Native Server Speed:'), ' SSH sessions run find and grep on the server and return the matching lines with their line numbers, without downloading files.']),
        ]),
      ]),
    ])
  },
})
