import { ref, watch } from 'vue'
import * as filesApi from '~/api/files'
import { LOCAL_SIDE, type BrowserEntry, type FileSide, type PaneName } from '~/types/files'
import { comparablePath, folderOf, isAtOrUnder, joinPath } from '~/utils/files/paths'

/** The listing side of the sftp store that the operations refresh. */
export interface PaneBrowser {
  currentSessionId: string | null
  remotePath: string
  localPath: string
  sessionRemotePaths: Record<string, string>
  invalidateRemoteCache(sessionId?: string, path?: string): void
  invalidateLocalCache(path?: string): void
  fetchRemoteDir(sessionId: string, path?: string, options?: { force?: boolean; background?: boolean }): Promise<unknown>
  fetchLocalDir(path?: string | null, options?: { force?: boolean; background?: boolean }): Promise<unknown>
}

/** The batch starters of the transfer pipeline; each resolves once all its transfers have ended. */
export interface PanePipeline {
  startBatchDownload(sessionId: string, entries: BrowserEntry[], targetDir: string): Promise<unknown>
  startBatchUpload(sessionId: string, entries: BrowserEntry[], targetDir: string): Promise<unknown>
  startBatchRemoteToRemoteTransfer(
    sourceSessionId: string, targetSessionId: string, entries: BrowserEntry[], targetDir: string,
  ): Promise<unknown>
}

/** One transfer as the queue lists it. */
export interface QueuedTransfer {
  id: string
  localPath?: string | null
  remotePath?: string | null
  status?: string
  error?: string | null
}

export interface PaneQueue {
  failedTransfers: readonly QueuedTransfer[]
  cancelledTransfers: readonly QueuedTransfer[]
  /** Every transfer; those skipped because the file existed are read from here. */
  transfers?: readonly QueuedTransfer[]
  isCancellingAll: boolean
  lastCancelAt?: number
}


export interface FileClipboard {
  files: BrowserEntry[]
  sourcePane: PaneName
  mode: 'copy' | 'cut'
  sessionId?: string | null
  sourceDir: string
}

export interface DeleteOptions {
  deletionId?: string | null
  skipRefresh?: boolean
  useFastRm?: boolean
}

/** A transfer skipped because its target existed moved nothing. */
function wasSkipped(transfer: QueuedTransfer): boolean {
  return transfer.status === 'skipped' || /^skipped/i.test(transfer.error ?? '')
}

function untransferred(queue: PaneQueue): QueuedTransfer[] {
  return [...queue.failedTransfers, ...queue.cancelledTransfers, ...(queue.transfers ?? []).filter(wasSkipped)]
}

/** Whether an entry's transfer is among the given failures (its own path or one beneath it). */
export function entryTransferFailed(entry: BrowserEntry, failures: readonly QueuedTransfer[]): boolean {
  return failures.some((transfer) =>
    [transfer.localPath, transfer.remotePath].some((path) => !!path && isAtOrUnder(path, entry.path)))
}

/** The key a measured folder size is kept under: its session (or the local disk) and its path. */
export function dirSizeKey(pane: FileSide, path: string): string {
  return `${pane.kind === 'local' ? 'local' : `remote:${pane.sessionId}`}:${comparablePath(path) || '/'}`
}

export function createPaneOperations(deps: { browser: PaneBrowser; pipeline?: PanePipeline | null; queue?: PaneQueue | null }) {
  const { browser } = deps
  const clipboard = ref<FileClipboard | null>(null)
  const calculatedDirSizes = ref<Record<string, number>>({})

  function resolvePane(target: string, sessionId?: string | null): FileSide | null {
    if (target === 'local') return LOCAL_SIDE
    const id = sessionId || browser.currentSessionId
    return id ? { kind: 'remote', sessionId: id } : null
  }

  function folderOfPane(pane: FileSide): string {
    if (pane.kind === 'local') return browser.localPath
    return browser.sessionRemotePaths[pane.sessionId] ?? browser.remotePath
  }

  async function refreshFolder(pane: FileSide, folder: string) {
    if (pane.kind === 'local') {
      browser.invalidateLocalCache(folder)
      await browser.fetchLocalDir(folder, { force: true })
    } else {
      browser.invalidateRemoteCache(pane.sessionId, folder)
      await browser.fetchRemoteDir(pane.sessionId, folder, { force: true })
    }
  }

  async function createFolder(pane: FileSide, name: string, folder?: string) {
    const dir = folder ?? folderOfPane(pane)
    const path = joinPath(dir, name)
    await filesApi.createFolder(pane, path)
    await refreshFolder(pane, dir)
  }

  async function createFile(pane: FileSide, name: string, overwrite = false, folder?: string) {
    const dir = folder ?? folderOfPane(pane)
    const path = joinPath(dir, name)
    await filesApi.createFile(pane, path, overwrite)
    await refreshFolder(pane, dir)
  }

  async function deleteItem(pane: FileSide, entry: BrowserEntry, options: DeleteOptions = {}) {
    const folder = folderOfPane(pane)
    try {
      await filesApi.remove(pane, entry, options)
      if (pane.kind === 'remote') {
        if (entry.is_dir && !entry.is_symlink) browser.invalidateRemoteCache(pane.sessionId, entry.path)
      } else if (entry.is_dir) {
        browser.invalidateLocalCache(entry.path)
      }
    } catch (error) {
      console.error(pane.kind === 'remote' ? '[Store] deleteRemoteItem failed:' : '[Store] deleteLocalItem failed:', entry.path, error)
      throw error
    }
    if (pane.kind === 'remote') browser.invalidateRemoteCache(pane.sessionId, folder)
    else browser.invalidateLocalCache(folder)
    if (!options.skipRefresh) {
      if (pane.kind === 'remote') await browser.fetchRemoteDir(pane.sessionId, folder, { force: true })
      else await browser.fetchLocalDir(folder, { force: true })
    }
  }

  async function renameItem(pane: FileSide, oldPath: string, newPath: string, folder?: string) {
    const dir = folder ?? folderOfPane(pane)
    await filesApi.rename(pane, oldPath, newPath)
    if (pane.kind === 'remote') {
      browser.invalidateRemoteCache(pane.sessionId, oldPath)
      browser.invalidateRemoteCache(pane.sessionId, newPath)
    } else {
      browser.invalidateLocalCache(oldPath)
      browser.invalidateLocalCache(newPath)
    }
    await refreshFolder(pane, dir)
  }

  async function extractArchive(pane: FileSide, archivePath: string, targetDir?: string | null) {
    const result = await filesApi.extractArchive(pane, archivePath, targetDir ?? null)
    await refreshFolder(pane, folderOfPane(pane))
    return result
  }

  async function compressArchive(pane: FileSide, parentDir: string, items: string[], archiveName: string) {
    const result = await filesApi.compressArchive(pane, parentDir, items, archiveName)
    await refreshFolder(pane, folderOfPane(pane))
    return result
  }

  async function duplicate(pane: FileSide, entry: BrowserEntry, folder?: string) {
    const dir = folder ?? folderOfPane(pane)
    await filesApi.duplicate(pane, entry.path)
    if (pane.kind === 'remote') await refreshFolder(pane, dir)
    else await browser.fetchLocalDir(dir, { force: true })
  }

  async function dirSize(pane: FileSide, path: string) {
    const size = await filesApi.folderSize(pane, path)
    calculatedDirSizes.value = { ...calculatedDirSizes.value, [dirSizeKey(pane, path)]: size }
    return size
  }

  function measuredDirSize(pane: FileSide | null, path: string): number | undefined {
    return pane ? calculatedDirSizes.value[dirSizeKey(pane, path)] : undefined
  }

  async function symlink(pane: FileSide, target: string, link: string) {
    await filesApi.createSymlink(pane, target, link)
    if (pane.kind === 'remote') await refreshFolder(pane, folderOfPane(pane))
    else await browser.fetchLocalDir(browser.localPath, { force: true })
  }

  function setClipboard(target: string, entries: readonly BrowserEntry[], mode: 'copy' | 'cut', sessionId?: string | null) {
    if (!entries.length) return
    const pane = target === 'local' ? 'local' : 'remote'
    const session = pane === 'remote' ? (sessionId || browser.currentSessionId) : null
    const first = entries[0]!.path
    const sourceDir = folderOf(first)
      ?? (pane === 'local' ? browser.localPath : (session && browser.sessionRemotePaths[session]) || browser.remotePath)
    clipboard.value = { files: entries.map((entry) => ({ ...entry })), sourcePane: pane, mode, sessionId: session, sourceDir }
  }

  /**
   * Whether copying from a pane leads anywhere: a remote copy is only ever pasted by a
   * transfer (within one session too), so without the pipeline nothing could take it.
   */
  function canCopy(source: FileSide | null): boolean {
    return !!source && (source.kind === 'local' || !!deps.pipeline)
  }

  /** Whether pasting the clipboard into a pane can run now: transfers need the pipeline. */
  function canPaste(target: FileSide | null): boolean {
    const clip = clipboard.value
    if (!clip || !clip.files.length || !target) return false
    if (deps.pipeline) return true
    if (clip.sourcePane === 'local') return target.kind === 'local'
    return target.kind === 'remote' && clip.mode === 'cut' && (!clip.sessionId || clip.sessionId === target.sessionId)
  }

  async function removeCutSources(clip: FileClipboard, before: Set<string>, cancelled: () => boolean) {
    if (cancelled()) return
    const queue = deps.queue
    const failures = queue ? untransferred(queue).filter((transfer) => !before.has(transfer.id)) : []
    const source: FileSide | null = clip.sourcePane === 'local'
      ? LOCAL_SIDE
      : resolvePane('remote', clip.sessionId)
    const kept: BrowserEntry[] = []
    for (const entry of clip.files) {
      if (cancelled() || !source || entryTransferFailed(entry, failures)) {
        kept.push(entry)
        continue
      }
      try {
        await deleteItem(source, entry)
      } catch (error) {
        console.error('Failed to delete source file after cut transfer:', error)
      }
    }
    if (source?.kind === 'remote') browser.invalidateRemoteCache(source.sessionId, clip.sourceDir)
    else browser.invalidateLocalCache(clip.sourceDir)
    if (!kept.length) clipboard.value = null
    else if (clipboard.value === clip) clipboard.value = { ...clip, files: kept }
  }

  async function paste(target: FileSide, targetFolder?: string | null) {
    const clip = clipboard.value
    if (!clip || !clip.files.length) return
    const folder = targetFolder || folderOfPane(target)
    if (!folder) return
    const queue = deps.queue
    let cancelAll = !!queue?.isCancellingAll
    const stop = queue
      ? watch(() => queue.isCancellingAll, (value) => { if (value) cancelAll = true }, { flush: 'sync' })
      : () => {}
    const paths = clip.files.map((entry) => entry.path)
    const noteFailures = () => new Set(queue ? untransferred(queue).map((transfer) => transfer.id) : [])
    const pipeline = () => {
      if (!deps.pipeline) throw new Error('Transfers are not available')
      return deps.pipeline
    }
    try {
      if (clip.sourcePane === 'local' && target.kind === 'local') {
        if (clip.mode === 'cut') {
          await filesApi.movePaths(LOCAL_SIDE, paths, folder)
          browser.invalidateLocalCache(clip.sourceDir)
          browser.invalidateLocalCache(folder)
          clipboard.value = null
        } else {
          await filesApi.copyLocalPaths(paths, folder)
          browser.invalidateLocalCache(folder)
        }
        await browser.fetchLocalDir(browser.localPath, { force: true })
      } else if (clip.sourcePane === 'remote' && target.kind === 'remote') {
        const sourceSession = clip.sessionId || target.sessionId
        if (clip.mode === 'cut' && sourceSession === target.sessionId) {
          await filesApi.movePaths(target, paths, folder)
          browser.invalidateRemoteCache(target.sessionId, clip.sourceDir)
          browser.invalidateRemoteCache(target.sessionId, folder)
          clipboard.value = null
          await browser.fetchRemoteDir(target.sessionId, folder, { force: true })
        } else {
          const before = noteFailures()
          await pipeline().startBatchRemoteToRemoteTransfer(sourceSession, target.sessionId, clip.files, folder)
          if (clip.mode === 'cut') await removeCutSources(clip, before, () => cancelAll)
        }
      } else if (clip.sourcePane === 'local' && target.kind === 'remote') {
        const before = noteFailures()
        await pipeline().startBatchUpload(target.sessionId, clip.files, folder)
        if (clip.mode === 'cut') await removeCutSources(clip, before, () => cancelAll)
      } else {
        const session = clip.sessionId || browser.currentSessionId
        if (!session) return
        const before = noteFailures()
        await pipeline().startBatchDownload(session, clip.files, folder)
        if (clip.mode === 'cut') await removeCutSources(clip, before, () => cancelAll)
      }
    } catch (error) {
      console.error('Failed to paste from clipboard:', error)
      throw error
    } finally {
      stop()
    }
  }

  return {
    resolvePane,
    clipboard,
    calculatedDirSizes,
    measuredDirSize,
    canCopy,
    canPaste,
    createRemoteFolder: (sessionId: string, name: string, folder?: string) => createFolder({ kind: 'remote', sessionId }, name, folder),
    createRemoteFile: (sessionId: string, name: string, overwrite = false, folder?: string) =>
      createFile({ kind: 'remote', sessionId }, name, overwrite, folder),
    createLocalFolder: (name: string) => createFolder(LOCAL_SIDE, name),
    createLocalFile: (name: string, overwrite = false) => createFile(LOCAL_SIDE, name, overwrite),
    deleteRemoteItem: (sessionId: string, entry: BrowserEntry, deletionId?: string | null, skipRefresh = false, useFastRm = false) =>
      deleteItem({ kind: 'remote', sessionId }, entry, { deletionId, skipRefresh, useFastRm }),
    deleteLocalItem: (entry: BrowserEntry, skipRefresh = false) => deleteItem(LOCAL_SIDE, entry, { skipRefresh }),
    renameRemoteItem: (sessionId: string, oldPath: string, newPath: string, folder?: string) =>
      renameItem({ kind: 'remote', sessionId }, oldPath, newPath, folder),
    renameLocalItem: (oldPath: string, newPath: string) => renameItem(LOCAL_SIDE, oldPath, newPath),
    extractRemoteArchive: (sessionId: string, archivePath: string, targetDir?: string | null) =>
      extractArchive({ kind: 'remote', sessionId }, archivePath, targetDir),
    compressRemoteArchive: (sessionId: string, parentDir: string, items: string[], archiveName: string) =>
      compressArchive({ kind: 'remote', sessionId }, parentDir, items, archiveName),
    extractLocalArchive: (archivePath: string, targetDir?: string | null) => extractArchive(LOCAL_SIDE, archivePath, targetDir),
    compressLocalArchive: (parentDir: string, items: string[], archiveName: string) =>
      compressArchive(LOCAL_SIDE, parentDir, items, archiveName),
    copyToClipboard: (target: string, entries: readonly BrowserEntry[], sessionId?: string | null) =>
      setClipboard(target, entries, 'copy', sessionId),
    cutToClipboard: (target: string, entries: readonly BrowserEntry[], sessionId?: string | null) =>
      setClipboard(target, entries, 'cut', sessionId),
    async pasteFromClipboard(target: string, targetFolder?: string | null, sessionId?: string | null) {
      const pane = resolvePane(target, sessionId)
      if (pane) await paste(pane, targetFolder)
    },
    async duplicateItem(target: string, entry: BrowserEntry, sessionId?: string | null, folder?: string) {
      const pane = resolvePane(target, sessionId)
      if (pane) await duplicate(pane, entry, folder)
    },
    async calculateDirSize(target: string, path: string, sessionId?: string | null) {
      const pane = resolvePane(target, sessionId)
      return pane ? dirSize(pane, path) : 0
    },
    async calculateChecksum(target: string, path: string, algorithm: string, sessionId?: string | null) {
      const pane = resolvePane(target, sessionId)
      if (!pane) throw new Error('No active session')
      return filesApi.checksum(pane, path, algorithm)
    },
    async createSymlink(target: string, linkTarget: string, link: string, sessionId?: string | null) {
      const pane = resolvePane(target, sessionId)
      if (pane) await symlink(pane, linkTarget, link)
    },
  }
}

export type PaneOperations = ReturnType<typeof createPaneOperations>
