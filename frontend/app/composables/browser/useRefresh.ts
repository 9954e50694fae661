import type { SftpStore } from '~/stores/sftp'
import type { PaneName } from '~/types/files'
import type { LeftSource } from './useLeftSource'

/** Listing a pane again; a right session that no longer answers is reconnected instead. */
export function useRefresh(deps: {
  sftp: SftpStore
  sessionId: () => string | undefined
  left: LeftSource
  reconnectNow: () => Promise<void>
}) {
  const { sftp, left } = deps

  async function refreshPane(pane: PaneName): Promise<void> {
    if (pane === 'local' && left.leftSessionId.value) return left.listLeftRemote()
    if (pane === 'local') {
      sftp.invalidateLocalCache(sftp.localPath)
      await sftp.fetchLocalDir(sftp.localPath, { force: true })
      return
    }
    const id = deps.sessionId()
    if (!id) return refreshPane('local')
    if (await sftp.checkSessionHealth(id)) {
      sftp.invalidateRemoteCache(id, sftp.remotePath)
      await sftp.fetchRemoteDir(id, sftp.remotePath, { force: true })
    } else {
      await deps.reconnectNow()
    }
  }

  async function refresh(which: PaneName | 'both') {
    if (which === 'both') await Promise.allSettled([refreshPane('local'), refreshPane('remote')])
    else await refreshPane(which)
  }

  return { refreshPane, refresh }
}

export type Refresh = ReturnType<typeof useRefresh>
