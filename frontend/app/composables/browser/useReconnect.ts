import { ref, watch } from 'vue'
import { reloadLiveSyncLists, sessionLiveSync } from '~/composables/sessionLiveSync'
import { useEscapeKey } from '~/composables/useEscapeKey'
import type { SftpStore } from '~/stores/sftp'
import type { SshStore } from '~/stores/ssh'
import { sessionReplacedNotice, type SessionLiveSync } from '~/utils/sessionNotices'
import { isSshSession } from '~/utils/sessions'
import type { SessionTab } from '~/types/sessions'
import type { LeftSource } from './useLeftSource'
import { useSessionHealth } from './useSessionHealth'

/**
 * The right session's health check with its dropped-connection banner, and the
 * reconnects the user asks for. A reconnect replaces the session: `notify` tells the
 * user what that means (a new shell, the pairings and edits that stopped).
 */
export function useReconnect(deps: {
  sftp: SftpStore
  ssh: SshStore
  sessionId: () => string | undefined
  left: LeftSource
  notify: (text: string) => void
}) {
  const { sftp, ssh } = deps

  // The folder shown when a reconnect began: once the new session is active the pane starts over at its home.
  let folderBeforeReconnect: string | null = null
  // The session a reconnect replaces, as it was before: the old tab goes with it.
  let replaced: { tab: SessionTab; liveSync: SessionLiveSync } | null = null
  const health = useSessionHealth({
    sessionId: deps.sessionId,
    check: (id) => sftp.checkSessionHealth(id),
    reconnect: async (id, automatic) => {
      folderBeforeReconnect = sftp.remotePath
      const tab = ssh.sessions.find((candidate) => candidate.sessionId === id)
      replaced = tab ? { tab: { ...tab }, liveSync: sessionLiveSync(id) } : null
      return ssh.reconnect(id, { automatic })
    },
    onReconnected: async (oldId, newId) => {
      const folder = folderBeforeReconnect
      folderBeforeReconnect = null
      const old = replaced
      replaced = null
      if (newId !== oldId) {
        sftp.clearSession(oldId)
        const text = old && sessionReplacedNotice(old.tab, old.liveSync)
        if (text) deps.notify(text)
        reloadLiveSyncLists()
      }
      await sftp.switchSession(newId)
      if (folder && folder !== '.') await sftp.fetchRemoteDir(newId, folder, { force: true })
    },
  })

  // The terminal whose session a reconnect asked for would replace, while the user decides.
  const reconnectAsk = ref<{ sessionId: string; terminal: string } | null>(null)

  /**
   * A reconnect the user asked for. It opens a new session and closes this one, and an SSH
   * session's terminal goes with it (an editor's unsaved text, a running job): while the
   * session still answers, that happens only after the user confirms. A session that no
   * longer answers is reconnected at once, as the health check would do by itself.
   */
  async function askReconnect() {
    const id = deps.sessionId()
    if (!id || health.reconnecting.value || reconnectAsk.value) return
    if (isSshSession(deps.left.sessionTab.value) && await sftp.checkSessionHealth(id)) {
      if (deps.sessionId() !== id) return
      health.stopCountdown()
      reconnectAsk.value = { sessionId: id, terminal: deps.left.remoteLabel.value }
      return
    }
    await health.reconnectNow()
  }

  function answerReconnect(confirmed: boolean) {
    const ask = reconnectAsk.value
    reconnectAsk.value = null
    if (!ask || ask.sessionId !== deps.sessionId()) return
    if (confirmed) void health.reconnectNow()
    else health.dismiss()
  }

  useEscapeKey(() => !!reconnectAsk.value, () => answerReconnect(false))

  // Reconnecting is offered beside a failed listing only when the session fails the health
  // check as well: a mistyped path is no reason to replace a working session.
  const remoteErrorUnhealthy = ref(false)
  watch(() => sftp.remoteError, async (error) => {
    remoteErrorUnhealthy.value = false
    const id = deps.sessionId()
    if (!error || !id) return
    const healthy = await sftp.checkSessionHealth(id)
    if (sftp.remoteError === error && deps.sessionId() === id) remoteErrorUnhealthy.value = !healthy
  })

  return { health, reconnectAsk, askReconnect, answerReconnect, remoteErrorUnhealthy }
}

export type Reconnect = ReturnType<typeof useReconnect>
