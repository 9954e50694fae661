import { defineComponent, h, ref, type VNode } from 'vue'
import { ClipboardPaste, Download, FileJson, Trash2, Upload } from 'lucide-vue-next'
import { useTimedMessage } from '../../composables/useTimedMessage'
import { invoke } from '../../shell'
import { useThemeStore } from '../../stores/theme'
import { useSettingsStore } from '../../stores/settings'
import { DEFAULT_THEME_ID, type ThemeDefinition, type ThemeExportResult, type ThemeImportResult } from '../../themes'

const IMPORT_MESSAGE_MS = 4000
const EXPORT_MESSAGE_MS = 4500
const PASTE_PLACEHOLDER = '{ "name": "My Custom Theme", "ui": { ... }, "terminal": { ... } }'

/** The themes tab: theme cards, loading, pasting and exporting theme files, and a live preview. */
export default defineComponent({
  name: 'SettingsThemesTab',
  setup() {
    const themes = useThemeStore()
    const settings = useSettingsStore()
    const { message, show: showMessage } = useTimedMessage()
    const fileInput = ref<HTMLInputElement | null>(null)
    const pasteOpen = ref(false)
    const pasteText = ref('')

    function showImport(result: ThemeImportResult): boolean {
      showMessage(result.message, !result.success, IMPORT_MESSAGE_MS)
      return result.success
    }

    async function exportTheme(theme: ThemeDefinition) {
      const result: ThemeExportResult = await themes.exportThemeJson(theme)
      if (!result.success && result.message === 'Export cancelled') return
      showMessage(result.message, !result.success, EXPORT_MESSAGE_MS)
    }

    async function loadThemeFile() {
      let text: string | null
      try {
        text = await invoke<string | null>('pick_and_read_file', { filterName: 'JSON Files (*.json)', filterExt: 'json' })
      } catch (error) {
        console.warn('Native file picker failed or unavailable, falling back to file input:', error)
        fileInput.value?.click()
        return
      }
      if (text === null || text === undefined) return
      showImport(themes.importThemeFromJson(text))
    }

    async function onFileChosen(event: Event) {
      const input = event.target as HTMLInputElement
      const file = input.files?.[0]
      try {
        if (file) showImport(themes.importThemeFromJson(await file.text()))
      } finally {
        input.value = ''
      }
    }

    function importPasted() {
      if (!pasteText.value.trim()) return
      if (showImport(themes.importThemeFromJson(pasteText.value))) {
        pasteOpen.value = false
        pasteText.value = ''
      }
    }

    function badge(text: string, style: Record<string, string> | string) {
      return h('span', {
        class: 'rounded border px-1.5 py-px text-[10px] font-medium uppercase tracking-wide',
        style,
      }, text)
    }

    function swatch(title: string, color: string) {
      return h('span', {
        'title': title,
        'aria-label': title,
        'class': 'inline-block h-4 w-4 rounded-full border border-black/20',
        'style': { backgroundColor: color },
      })
    }

    function card(theme: ThemeDefinition): VNode {
      const current = themes.currentTheme.id === theme.id
      const kind = theme.id === DEFAULT_THEME_ID ? ' Default ' : theme.isCustom ? ' Custom JSON ' : ' Preset '
      return h(
        'div',
        {
          'role': 'button',
          'tabindex': 0,
          'data-theme-card': theme.id,
          'aria-pressed': current ? 'true' : 'false',
          'class': 'flex cursor-pointer flex-col gap-2 rounded-lg border p-3 text-left transition-colors',
          'style': {
            backgroundColor: current ? theme.ui.bgCard : theme.ui.bgApp,
            borderColor: current
              ? `color-mix(in srgb, ${theme.ui.accent} 42%, ${theme.ui.border})`
              : `color-mix(in srgb, ${theme.ui.border} 55%, transparent)`,
          },
          'onClick': () => themes.setTheme(theme.id),
          'onKeydown': (event: KeyboardEvent) => {
            if (event.key === 'Enter' || event.key === ' ') themes.setTheme(theme.id)
          },
        },
        [
          h('div', { class: 'flex items-center gap-1.5' }, [
            h('span', { class: 'truncate text-sm font-semibold', style: { color: theme.ui.textMain } }, theme.name),
            current ? h('span', { class: 'text-xs font-bold', style: { color: theme.ui.accent } }, ' ✓ ') : null,
            h('span', { class: 'flex-1' }),
            h('button', {
              'type': 'button',
              'title': 'Export this theme to JSON file',
              'class': 'flex items-center gap-1 rounded px-1.5 py-0.5 text-[10px]',
              'style': { color: theme.ui.textMuted },
              'onClick': (event: MouseEvent) => {
                event.stopPropagation()
                void exportTheme(theme)
              },
            }, [h(Download, { size: 11 }), 'JSON']),
            theme.isCustom
              ? h('button', {
                  'type': 'button',
                  'title': 'Delete this custom theme',
                  'aria-label': 'Delete this custom theme',
                  'class': 'rounded p-0.5 text-(--color-danger)',
                  'onClick': (event: MouseEvent) => {
                    event.stopPropagation()
                    themes.deleteCustomTheme(theme.id)
                  },
                }, [h(Trash2, { size: 12 })])
              : null,
          ]),
          h('div', { class: 'flex flex-wrap gap-1' }, [
            badge(kind, { color: theme.ui.textMuted, borderColor: theme.ui.border }),
            themes.isLightTheme(theme) ? badge(' ☀️ Light ', { color: theme.ui.accent, borderColor: theme.ui.accent }) : null,
          ]),
          h('p', { class: 'line-clamp-2 text-xs', style: { color: theme.ui.textMuted } }, theme.description || 'Custom user color scheme.'),
          h('div', { class: 'flex gap-1.5' }, [
            swatch('App Background', theme.ui.bgApp),
            swatch('Primary Accent', theme.ui.accent),
            swatch('Secondary Accent', theme.ui.accentSecondary),
            swatch('Terminal Green', theme.terminal.green),
            swatch('Terminal Yellow', theme.terminal.yellow),
            swatch('Terminal Cyan', theme.terminal.cyan),
          ]),
        ],
      )
    }

    function preview(): VNode {
      const theme = themes.currentTheme
      const t = theme.terminal
      const span = (text: string, color: string) => h('span', { style: { color } }, text)
      const prompt = () => [span('user@brinvale', t.green), span(':', t.foreground), span('~/projects/web', t.blue), span('$ ', t.foreground)]
      return h('section', { class: 'flex flex-col gap-2' }, [
        h('div', { class: 'flex items-center gap-2' }, [
          h('h3', { class: 'text-sm font-semibold' }, 'Active Theme Live Preview'),
          h('span', { class: 'text-xs text-(--color-accent)' }, theme.name),
        ]),
        h('div', {
          'data-theme-preview': '',
          'class': 'overflow-hidden rounded-lg border text-xs',
          'style': {
            backgroundColor: t.background,
            borderColor: theme.ui.border,
            fontFamily: settings.terminalFontFamily,
            lineHeight: String(settings.terminalLineHeight),
          },
        }, [
          h('div', { class: 'flex items-center gap-1.5 border-b px-3 py-1.5', style: { borderColor: theme.ui.border } }, [
            h('span', { class: 'h-2.5 w-2.5 rounded-full', style: { backgroundColor: t.red } }),
            h('span', { class: 'h-2.5 w-2.5 rounded-full', style: { backgroundColor: t.yellow } }),
            h('span', { class: 'h-2.5 w-2.5 rounded-full', style: { backgroundColor: t.green } }),
            h('span', { class: 'ml-2', style: { color: t.brightBlack } }, 'brinvale-shell — 80x24'),
          ]),
          h('pre', { class: 'm-0 px-3 py-2 whitespace-pre', style: { fontFamily: 'inherit' } }, [
            h('div', [...prompt(), span('ls -la', t.foreground)]),
            h('div', [span('total 48', t.brightBlack)]),
            h('div', [span('drwxr-xr-x', t.blue), span(' 6 deploy staff 4096 Oct 06 15:30 ', t.foreground), span('src/', t.cyan)]),
            h('div', [span('-rw-r--r--', t.yellow), span(' 1 deploy staff 1284 Oct 06 15:31 ', t.foreground), span('package.json', t.green)]),
            h('div', [...prompt(), h('span', { class: 'inline-block h-[1em] w-[0.6em] animate-pulse align-text-bottom', style: { backgroundColor: t.cursor } })]),
          ]),
        ]),
      ])
    }

    function pastePanel(): VNode | null {
      if (!pasteOpen.value) return null
      return h('div', { class: 'absolute inset-0 z-10 flex items-center justify-center bg-black/60 p-6' }, [
        h('div', {
          'role': 'dialog',
          'aria-label': 'Import Theme from JSON',
          'class': 'flex w-full max-w-xl flex-col gap-3 rounded-lg border border-(--color-border) bg-(--color-bg-card) p-4',
        }, [
          h('h3', { class: 'text-sm font-semibold' }, 'Import Theme from JSON'),
          h('p', { class: 'text-xs text-(--color-text-muted)' }, 'Paste the raw JSON text of a theme with "name", "ui" and "terminal" objects.'),
          h('textarea', {
            'rows': 10,
            'class': 'input-theme w-full rounded-md p-2 font-mono text-xs',
            'placeholder': PASTE_PLACEHOLDER,
            'value': pasteText.value,
            'aria-label': 'Theme JSON',
            'onInput': (event: Event) => {
              pasteText.value = (event.target as HTMLTextAreaElement).value
            },
          }),
          h('div', { class: 'flex justify-end gap-2' }, [
            h('button', { type: 'button', class: 'btn-theme-card rounded-md px-3 py-1.5 text-xs', onClick: () => { pasteOpen.value = false } }, ' Cancel '),
            h('button', { type: 'button', class: 'btn-accent rounded-md px-3 py-1.5 text-xs', onClick: importPasted }, ' Import & Apply '),
          ]),
        ]),
      ])
    }

    return () => h('div', { class: 'flex flex-col gap-5' }, [
      h('div', { class: 'flex flex-wrap items-start justify-between gap-3' }, [
        h('div', [
          h('h3', { class: 'text-sm font-semibold' }, 'Application & Terminal Themes'),
          h('p', { class: 'mt-0.5 text-xs text-(--color-text-muted)' }, ' Themes are loaded from JSON files. Choose a preset or load any custom JSON theme file. '),
        ]),
        h('div', { class: 'flex flex-wrap gap-2' }, [
          h('button', { type: 'button', title: 'Select a JSON theme file from disk', class: 'btn-accent flex items-center gap-1.5 rounded-md px-3 py-1.5 text-xs', onClick: loadThemeFile }, [h(Upload, { size: 13 }), 'Load JSON File']),
          h('button', { type: 'button', title: 'Paste theme JSON text directly', class: 'btn-theme-card flex items-center gap-1.5 rounded-md px-3 py-1.5 text-xs', onClick: () => { pasteOpen.value = true } }, [h(ClipboardPaste, { size: 13 }), 'Paste JSON']),
          h('button', { type: 'button', title: 'Export current active theme as a JSON file', class: 'btn-theme-card flex items-center gap-1.5 rounded-md px-3 py-1.5 text-xs', onClick: () => exportTheme(themes.currentTheme) }, [h(FileJson, { size: 13 }), 'Export JSON']),
        ]),
        h('input', { ref: fileInput, type: 'file', accept: '.json,application/json', class: 'hidden', onChange: onFileChosen }),
      ]),
      message.value
        ? h('p', {
            'role': 'status',
            'data-theme-message': '',
            'class': ['flex items-center gap-1.5 text-xs', message.value.error ? 'text-(--color-danger)' : 'text-(--color-success)'],
          }, `${message.value.error ? '⚠️' : '✅'} ${message.value.text}`)
        : null,
      h('div', { class: 'grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3' }, themes.allThemes.map(card)),
      preview(),
      pastePanel(),
    ])
  },
})
