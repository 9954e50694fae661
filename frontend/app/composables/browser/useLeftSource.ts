import { computed, reactive, ref } from 'vue'
import { listRemote } from '~/api/files'
import type { SftpStore } from '~/stores/sftp'
import type { SshStore } from '~/stores/ssh'
import type { BrowserEntry, PaneName } from '~/types/files'
import { errorMessage } from '~/utils/files/errors'

/**
 * What the left pane shows: the local disk, or another session's server listed by the
 * pane itself (the store lists only the right pane's session). Also the names of the
 * sessions as the panes' source menus and titles give them.
 */
export function useLeftSource(deps: { sftp: SftpStore; ssh: SshStore; sessionId: () => string | undefined }) {
  const { sftp, ssh } = deps
  /** "local", or the id of the session the left pane shows. */
  const leftSource = ref<string>('local')
  const leftSessionId = computed(() => (leftSource.value === 'local' ? null : leftSource.value))
  const leftRemote = reactive({ path: '/', entries: [] as BrowserEntry[], loading: false, error: null as string | null })

  // Of overlapping listings of the left pane only the latest started is shown.
  let leftListing = 0

  async function listLeftRemote(path?: string) {
    const id = leftSessionId.value
    if (!id) return
    const listing = ++leftListing
    const latest = () => listing === leftListing && leftSessionId.value === id
    leftRemote.loading = true
    try {
      const [canonical, entries] = await listRemote(id, path || leftRemote.path || '.')
      if (!latest()) return
      leftRemote.path = canonical
      leftRemote.entries = entries
      leftRemote.error = null
      sftp.sessionRemotePaths[id] = canonical
    } catch (error) {
      if (latest()) leftRemote.error = errorMessage(error)
    } finally {
      if (latest()) leftRemote.loading = false
    }
  }

  /** After an operation on the left pane while it shows a session, list it again. */
  async function refreshLeftAfter(pane: PaneName) {
    if (pane === 'local' && leftSessionId.value) await listLeftRemote()
  }

  function tabLabel(id: string | null | undefined): string {
    const tab = ssh.sessions.find((item) => item.sessionId === id)
    if (tab?.username && tab.host) return `${tab.username}@${tab.host}`
    return `Remote ${(tab?.protocol || 'sftp').toUpperCase()}`
  }

  const sessionSources = computed(() => ssh.sessions.filter((tab) => tab.status !== 'connecting').map((tab) => ({
    id: tab.sessionId, label: `${tab.username && tab.host ? `${tab.username}@${tab.host}` : tab.host} (${(tab.protocol || 'sftp').toUpperCase()})`,
  })))

  const sessionTab = computed(() => ssh.sessions.find((tab) => tab.sessionId === deps.sessionId()) ?? null)
  const remoteLabel = computed(() => tabLabel(deps.sessionId()))
  const protocolName = computed(() => (sessionTab.value?.protocol || 'sftp').toUpperCase())

  return { leftSource, leftSessionId, leftRemote, listLeftRemote, refreshLeftAfter, tabLabel, sessionSources, sessionTab, remoteLabel, protocolName }
}

export type LeftSource = ReturnType<typeof useLeftSource>
