import { defineComponent, h } from 'vue'

const PROTOCOLS: readonly [string, string][] = [
  ['SFTP (SSH File Transfer Protocol)', ' Encrypted over SSH (Port 22). Supports interactive terminal shell + dual-pane file management. '],
  ['FTP & FTPS (Native TLS)', ' Plain FTP (Port 21) & Secure FTPS with TLS encryption. Directory listing, upload/download queue with live progress. '],
]

/** The protocols tab: the fixed list of supported protocols. */
export default defineComponent({
  name: 'SettingsProtocolsTab',
  setup() {
    return () => h('section', { class: 'flex flex-col gap-3' }, [
      h('div', [
        h('h3', { class: 'text-sm font-semibold' }, 'Supported Transfer Protocols'),
        h('p', { class: 'mt-0.5 text-xs text-(--color-text-muted)' }, ' All connection protocols currently supported in Brinvale. '),
      ]),
      ...PROTOCOLS.map(([name, detail]) => h('div', { class: 'flex items-start justify-between gap-3 rounded-lg border border-(--color-border) bg-(--color-bg-card) p-3' }, [
        h('div', [
          h('div', { class: 'text-xs font-semibold' }, name),
          h('div', { class: 'text-[11px] text-(--color-text-muted)' }, detail),
        ]),
        h('span', { class: 'rounded bg-green-500/15 px-1.5 py-px text-[10px] font-semibold text-green-500' }, ' Active '),
      ])),
    ])
  },
})
