import { defineComponent, h, ref } from 'vue'
import { Asterisk, Folder, Plus, RotateCcw, TriangleAlert, X } from 'lucide-vue-next'
import { settingsSection, switchButton } from '../../composables/settingsView'
import { useTimedMessage } from '../../composables/useTimedMessage'
import { useSettingsStore, type FtpTransferMode } from '../../stores/settings'

const IGNORE_ERROR_MS = 3000

/** Patterns offered for quick adding, in this order. */
export const IGNORE_PRESET_PATTERNS: readonly string[] = Object.freeze([
  'node_modules', '.git', 'dist', 'build', '.next', '.nuxt', 'target', 'vendor', '__pycache__',
  '.venv', '.turbo', '.cache', 'coverage', '*.log', '*.tmp', '*.bak', '*.swp',
])

const FTP_MODES: readonly [FtpTransferMode, string][] = [
  ['auto', 'Auto (Detect binary, ionCube & encoded PHP automatically — Recommended)'],
  ['binary', 'Binary (TYPE I — Byte-for-byte exact transfer for all files)'],
  ['ascii', 'ASCII (TYPE A — Convert CRLF/LF line endings for all files)'],
]

/**
 * The transfers tab.
 *
 * The transfer queue's own values, "Simultaneous Transfers" (`maxSimultaneousTransfers`),
 * "Default File Conflict Action" (`conflictPolicy`) and "Auto-remove Successful
 * Transfers from Queue" (`autoRemoveSuccessful`), belong to the `sftp` store;
 * their controls join the first section, before and after the FTP data type,
 * once that store exists.
 */
export default defineComponent({
  name: 'SettingsTransfersTab',
  setup() {
    const settings = useSettingsStore()
    const patternText = ref('')
    const { message: patternError, show: showPatternError, clear: clearPatternError } = useTimedMessage()

    function addPattern() {
      const pattern = patternText.value.trim()
      if (!pattern) return
      clearPatternError()
      if (settings.addIgnorePattern(pattern)) patternText.value = ''
      else showPatternError(`Pattern "${pattern}" is already in the list.`, true, IGNORE_ERROR_MS)
    }

    function queueSection() {
      return settingsSection('Queue Concurrency & Conflict Policy', 'Manage parallel connections, transfer throughput, and collision behavior.', [
        h('label', { class: 'flex flex-col gap-1.5' }, [
          h('span', { class: 'flex items-center justify-between text-xs' }, [
            h('span', 'FTP / FTPS Transfer Data Type'),
            h('span', { class: 'font-mono text-(--color-accent)' }, settings.ftpTransferMode),
          ]),
          h('select', {
            'class': 'input-theme w-full rounded-md px-2 py-1.5 text-xs',
            'aria-label': 'FTP / FTPS Transfer Data Type',
            'value': settings.ftpTransferMode,
            'onChange': (event: Event) => {
              settings.ftpTransferMode = (event.target as HTMLSelectElement).value as FtpTransferMode
            },
          }, FTP_MODES.map(([value, label]) => h('option', { value }, label))),
          h('span', { class: 'text-[11px] text-(--color-text-muted)' }, ' Applies to FTP and FTPS sessions (SFTP transfers are always byte-exact). Auto mode inspects file headers so ionCube, SourceGuardian, Phar, and binary files are always transferred in Binary mode without corrupting byte offsets. '),
        ]),
      ])
    }

    function patternBlocks() {
      const patterns = settings.transferIgnorePatterns
      const listed = new Set(patterns.map((pattern) => pattern.toLowerCase()))
      const missingPresets = IGNORE_PRESET_PATTERNS.filter((pattern) => !listed.has(pattern.toLowerCase()))
      return [
        h('div', { class: 'flex flex-col gap-1.5' }, [
          h('span', { class: 'text-xs' }, ' Add Folder to Ignore or Wildcard Pattern: '),
          h('div', { class: 'flex gap-2' }, [
            h('input', {
              'type': 'text',
              'class': 'input-theme flex-1 rounded-md px-2 py-1.5 text-xs',
              'placeholder': 'e.g. vendor, __pycache__, .env.*, custom-cache, *.bak',
              'aria-label': 'Ignore pattern',
              'value': patternText.value,
              'onInput': (event: Event) => {
                patternText.value = (event.target as HTMLInputElement).value
              },
              'onKeydown': (event: KeyboardEvent) => {
                if (event.key === 'Enter') {
                  event.preventDefault()
                  addPattern()
                }
              },
            }),
            h('button', {
              type: 'button',
              class: 'btn-accent flex items-center gap-1 rounded-md px-3 py-1.5 text-xs',
              disabled: !patternText.value.trim(),
              onClick: addPattern,
            }, [h(Plus, { size: 12 }), 'Add Pattern']),
          ]),
          patternError.value
            ? h('p', { 'class': 'text-xs text-(--color-danger)', 'role': 'alert', 'data-pattern-error': '' }, patternError.value.text)
            : null,
        ]),
        h('div', { class: 'flex flex-col gap-1.5' }, [
          h('div', { class: 'flex items-center justify-between' }, [
            h('span', { class: 'text-xs' }, ` Active Ignore Patterns (${patterns.length}): `),
            h('button', {
              type: 'button',
              title: 'Restore default ignore rules',
              class: 'btn-flat-ghost flex items-center gap-1 rounded-md px-2 py-0.5 text-[11px]',
              onClick: settings.resetIgnorePatterns,
            }, [h(RotateCcw, { size: 11 }), 'Reset to Defaults']),
          ]),
          h('div', { class: 'flex flex-wrap gap-1.5' }, patterns.map((pattern) =>
            h('span', {
              'class': 'flex items-center gap-1 rounded-md border border-(--color-border) bg-(--color-bg-pane) px-2 py-0.5 font-mono text-[11px]',
              'data-pattern': pattern,
            }, [
              h(pattern.includes('*') ? Asterisk : Folder, { size: 11, class: 'text-(--color-accent)' }),
              pattern,
              h('button', {
                'type': 'button',
                'title': 'Remove this ignore rule',
                'aria-label': 'Remove this ignore rule',
                'class': 'text-(--color-text-muted) hover:text-(--color-danger)',
                'onClick': () => settings.removeIgnorePattern(pattern),
              }, [h(X, { size: 11 })]),
            ]))),
        ]),
        h('div', { class: 'flex flex-col gap-1.5' }, [
          h('span', { class: 'text-xs' }, ' Quick Add Common Presets: '),
          missingPresets.length > 0
            ? h('div', { class: 'flex flex-wrap gap-1.5' }, missingPresets.map((pattern) =>
                h('button', {
                  'type': 'button',
                  'title': `Add ${pattern} to ignore patterns`,
                  'class': 'btn-theme-card rounded-md px-2 py-0.5 font-mono text-[11px]',
                  'data-quick-add': pattern,
                  'onClick': () => settings.addIgnorePattern(pattern),
                }, `+ ${pattern}`)))
            : h('p', { class: 'text-xs text-(--color-text-muted)' }, ' All common presets are currently active. '),
        ]),
      ]
    }

    function ignoreSection() {
      const on = settings.enableTransferIgnoreFilter
      return settingsSection(
        ' Intelligent Ignore Filtering (Upload & Download) ',
        ' Automatically skip bulky build directories, dependencies, and temporary files when uploading, downloading, or recursively crawling folders. You can add any custom folder names or glob patterns. ',
        on
          ? patternBlocks()
          : [h('p', { class: 'flex items-center gap-1.5 text-xs text-(--color-warning)' }, [
              h(TriangleAlert, { size: 13 }),
              'Ignore filtering is disabled. All files and subfolders, including node_modules and .git, will be uploaded and downloaded.',
            ])],
        [
          h('span', {
            class: ['rounded px-1.5 py-px text-[10px] font-semibold', on ? 'bg-green-500/15 text-green-500' : 'bg-(--color-bg-hover) text-(--color-text-muted)'],
          }, on ? 'Active' : 'Disabled'),
          switchButton(on, (value) => {
            settings.enableTransferIgnoreFilter = value
          }, 'Intelligent Ignore Filtering'),
        ],
      )
    }

    return () => h('div', { class: 'flex flex-col gap-4' }, [queueSection(), ignoreSection()])
  },
})
