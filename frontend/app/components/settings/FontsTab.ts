import { defineComponent, h } from 'vue'
import { File, Folder, RotateCcw } from 'lucide-vue-next'
import { settingsSection, slider } from '../../composables/settingsView'
import { useSettingsStore, type BrowserRowDensity } from '../../stores/settings'
import FontPicker from './FontPicker'

const DENSITIES: readonly [BrowserRowDensity, string][] = [
  ['compact', ' Compact '],
  ['normal', ' Normal '],
  ['relaxed', ' Relaxed '],
]

/** Vertical and horizontal padding of a file row, in px, per density. */
const ROW_PADDING: Record<string, [number, number]> = {
  compact: [0, 8],
  normal: [2, 8],
  relaxed: [4, 10],
}

/** The text beside the interface text-scale slider: the size and its share of 12 px. */
export function textScaleLabel(size: number): string {
  return `${size}px (${Math.round((size / 12) * 100)}%) `
}

function resetButton(title: string, onClick: () => void) {
  return h('button', { type: 'button', title, class: 'btn-flat-ghost flex items-center gap-1 rounded-md px-2 py-1 text-xs', onClick }, [
    h(RotateCcw, { size: 12 }),
    'Reset',
  ])
}

/** The fonts tab: interface text size, terminal and file-browser fonts, code editor. */
export default defineComponent({
  name: 'SettingsFontsTab',
  setup() {
    const settings = useSettingsStore()

    function terminalPreview() {
      return h('div', {
        class: 'rounded-md border border-(--color-border) bg-(--color-bg-pane) px-3 py-2',
        style: {
          fontFamily: settings.terminalFontFamily,
          fontSize: `${settings.terminalFontSize}px`,
          lineHeight: String(settings.terminalLineHeight),
        },
      }, [
        h('div', { class: 'text-(--color-accent)' }, ['user', '@', 'remote-server:~$ ', 'ls -la /var/www']),
        h('div', { class: 'text-(--color-text-muted)' }, 'drwxr-xr-x 4 root root 4096 Oct 05 19:45 .'),
        h('div', { class: 'text-(--color-accent-secondary)' }, '-rw-r--r-- 1 root root 14280 Oct 05 19:48 index.html'),
      ])
    }

    function filePreview() {
      const size = settings.browserFontSize
      const [vertical, horizontal] = ROW_PADDING[settings.browserRowDensity] ?? ROW_PADDING.normal!
      const iconSize = Math.max(13, Math.round(size * 1.2))
      const row = (icon: typeof Folder, name: string, type: string, bytes: string) =>
        h('div', {
          'class': 'flex items-center gap-2 border-b border-(--color-border) last:border-b-0',
          'style': { padding: `${vertical}px ${horizontal}px` },
          'data-file-row': '',
        }, [
          h(icon, { size: iconSize, class: 'shrink-0 text-(--color-accent)' }),
          h('span', { class: 'flex-1 truncate' }, name),
          h('span', { class: 'w-16 text-(--color-text-muted)' }, type),
          h('span', { class: 'w-14 text-right text-(--color-text-muted)' }, bytes),
        ])
      return h('div', {
        class: 'rounded-md border border-(--color-border) bg-(--color-bg-pane)',
        style: { fontFamily: settings.browserFontFamily, fontSize: `${size}px` },
      }, [
        row(Folder, 'public_html', 'Folder', '-'),
        row(File, 'config.production.json', 'JSON', '4.2 KB'),
      ])
    }

    return () => h('div', { class: 'flex flex-col gap-4' }, [
      settingsSection(' Interface & Dialogs Text Size ', ' Scales text across Settings, Connection Manager, buttons, labels, and helper descriptions. ', [
        slider(' UI & Modal Text Scale ', settings.uiFontSize, { min: 11, max: 18, step: 1 }, textScaleLabel(settings.uiFontSize), (value) => {
          settings.uiFontSize = value
        }),
      ], [resetButton('Reset Interface Text Size to Default (13px)', settings.resetUiFontDefaults)]),

      settingsSection('SSH Terminal Font & Sizing', null, [
        h(FontPicker, { kind: 'terminal' }),
        slider('Font Size', settings.terminalFontSize, { min: 11, max: 22, step: 1 }, `${settings.terminalFontSize}px`, (value) => {
          settings.terminalFontSize = value
        }),
        slider('Line Height / Row Spacing', settings.terminalLineHeight, { min: 1, max: 1.6, step: 0.05 }, String(settings.terminalLineHeight), (value) => {
          settings.terminalLineHeight = value
        }),
        h('p', { class: 'text-xs font-medium text-(--color-text-muted)' }, 'Live Terminal Preview'),
        terminalPreview(),
      ], [resetButton('Reset Terminal Font Defaults', settings.resetTerminalDefaults)]),

      settingsSection('File Browser (FTP Preview) Font & Density', null, [
        h(FontPicker, { kind: 'browser' }),
        slider('Font Size', settings.browserFontSize, { min: 10, max: 20, step: 1 }, `${settings.browserFontSize}px`, (value) => {
          settings.browserFontSize = value
        }),
        h('div', { class: 'flex flex-col gap-1.5' }, [
          h('span', { class: 'text-xs' }, 'Row Density / Spacing'),
          h('div', { class: 'flex gap-2', role: 'group', 'aria-label': 'Row Density / Spacing' }, DENSITIES.map(([value, label]) =>
            h('button', {
              'type': 'button',
              'aria-pressed': settings.browserRowDensity === value ? 'true' : 'false',
              'class': ['btn-flat-choice rounded-md px-3 py-1 text-xs', settings.browserRowDensity === value && 'btn-flat-choice--active'],
              'onClick': () => {
                settings.browserRowDensity = value
              },
            }, label))),
        ]),
        h('p', { class: 'text-xs font-medium text-(--color-text-muted)' }, 'Live File Preview'),
        filePreview(),
      ], [resetButton('Reset File Browser Font Defaults', settings.resetBrowserDefaults)]),

      settingsSection('Code Editor (CodeMirror 6)', null, [
        h('div', { class: 'flex items-center justify-between gap-3' }, [
          h('div', [
            h('span', { class: 'text-xs' }, 'Vim Keybindings Mode'),
            h('p', { class: 'text-xs text-(--color-text-muted)' }, ' Enables modal Vim navigation (Normal, Insert, Visual) and commands (:w, :wq, :q). '),
          ]),
          h('button', {
            'type': 'button',
            'aria-pressed': settings.editorVimMode ? 'true' : 'false',
            'class': ['flex shrink-0 items-center gap-1.5 rounded-md px-3 py-1 text-xs', settings.editorVimMode ? 'btn-success' : 'btn-theme-card'],
            'onClick': () => {
              settings.editorVimMode = !settings.editorVimMode
            },
          }, [
            h('span', { class: ['h-2 w-2 rounded-full', settings.editorVimMode ? 'bg-(--color-success)' : 'bg-gray-500'] }),
            settings.editorVimMode ? 'Vim Enabled' : 'Standard Mode',
          ]),
        ]),
        slider('Editor Font Size', settings.editorFontSize, { min: 10, max: 20, step: 1 }, `${settings.editorFontSize}px`, (value) => {
          settings.editorFontSize = value
        }),
      ]),
    ])
  },
})
