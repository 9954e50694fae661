import { ref, watch } from 'vue'
import { invoke } from '~/shell'
import { comparablePath, folderOf, isAtOrUnder, joinPath } from '../utils/files/paths'
import type { BrowserEntry, PaneName } from '../types/files'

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

export type PaneDescriptor = { kind: 'local' } | { kind: 'remote'; sessionId: string }

export const LOCAL_PANE: PaneDescriptor = Object.freeze({ kind: 'local' })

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
export function dirSizeKey(pane: PaneDescriptor, path: string): string {
  return `${pane.kind === 'local' ? 'local' : `remote:${pane.sessionId}`}:${comparablePath(path) || '/'}`
}

export function createPaneOperations(deps: { browser: PaneBrowser; pipeline?: PanePipeline | null; queue?: PaneQueue | null }) {
  const { browser } = deps
  const clipboard = ref<FileClipboard | null>(null)
  const calculatedDirSizes = ref<Record<string, number>>({})

  function resolvePane(target: string, sessionId?: string | null): PaneDescriptor | null {
    if (target === 'local') return LOCAL_PANE
    const id = sessionId || browser.currentSessionId
    return id ? { kind: 'remote', sessionId: id } : null
  }

  function folderOfPane(pane: PaneDescriptor): string {
    if (pane.kind === 'local') return browser.localPath
    return browser.sessionRemotePaths[pane.sessionId] ?? browser.remotePath
  }

  async function refreshFolder(pane: PaneDescriptor, folder: string) {
    if (pane.kind === 'local') {
      browser.invalidateLocalCache(folder)
      await browser.fetchLocalDir(folder, { force: true })
    } else {
      browser.invalidateRemoteCache(pane.sessionId, folder)
      await browser.fetchRemoteDir(pane.sessionId, folder, { force: true })
    }
  }

  async function createFolder(pane: PaneDescriptor, name: string, folder?: string) {
    const dir = folder ?? folderOfPane(pane)
    const path = joinPath(dir, name)
    if (pane.kind === 'remote') await invoke('sftp_create_remote_dir', { sessionId: pane.sessionId, path })
    else await invoke('sftp_create_local_dir', { path })
    await refreshFolder(pane, dir)
  }

  async function createFile(pane: PaneDescriptor, name: string, overwrite = false, folder?: string) {
    const dir = folder ?? folderOfPane(pane)
    const path = joinPath(dir, name)
    if (pane.kind === 'remote') await invoke('sftp_create_remote_file', { sessionId: pane.sessionId, path, overwrite })
    else await invoke('sftp_create_local_file', { path, overwrite })
    await refreshFolder(pane, dir)
  }

  async function deleteItem(pane: PaneDescriptor, entry: BrowserEntry, options: DeleteOptions = {}) {
    const folder = folderOfPane(pane)
    try {
      if (pane.kind === 'remote') {
        if (entry.is_dir && !entry.is_symlink) {
          await invoke('sftp_remove_remote_dir', {
            sessionId: pane.sessionId, path: entry.path, deletionId: options.deletionId ?? null, useFastRm: !!options.useFastRm,
          })
          browser.invalidateRemoteCache(pane.sessionId, entry.path)
        } else {
          await invoke('sftp_remove_remote_file', { sessionId: pane.sessionId, path: entry.path, deletionId: options.deletionId ?? null })
        }
      } else {
        await invoke('sftp_remove_local', { path: entry.path })
        if (entry.is_dir) browser.invalidateLocalCache(entry.path)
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

  async function renameItem(pane: PaneDescriptor, oldPath: string, newPath: string, folder?: string) {
    const dir = folder ?? folderOfPane(pane)
    if (pane.kind === 'remote') {
      await invoke('sftp_rename_remote', { sessionId: pane.sessionId, oldPath, newPath })
      browser.invalidateRemoteCache(pane.sessionId, oldPath)
      browser.invalidateRemoteCache(pane.sessionId, newPath)
    } else {
      await invoke('sftp_rename_local', { oldPath, newPath })
      browser.invalidateLocalCache(oldPath)
      browser.invalidateLocalCache(newPath)
    }
    await refreshFolder(pane, dir)
  }

  async function extractArchive(pane: PaneDescriptor, archivePath: string, targetDir?: string | null) {
    const result = pane.kind === 'remote'
      ? await invoke<string>('sftp_extract_remote_archive', { sessionId: pane.sessionId, archivePath, targetDir: targetDir ?? null })
      : await invoke<string>('sftp_extract_local_archive', { archivePath, targetDir: targetDir ?? null })
    await refreshFolder(pane, folderOfPane(pane))
    return result
  }

  async function compressArchive(pane: PaneDescriptor, parentDir: string, items: string[], archiveName: string) {
    const result = pane.kind === 'remote'
      ? await invoke<string>('sftp_compress_remote_archive', { sessionId: pane.sessionId, parentDir, items, archiveName })
      : await invoke<string>('sftp_compress_local_archive', { parentDir, items, archiveName })
    await refreshFolder(pane, folderOfPane(pane))
    return result
  }

  async function duplicate(pane: PaneDescriptor, entry: BrowserEntry, folder?: string) {
    const dir = folder ?? folderOfPane(pane)
    if (pane.kind === 'remote') {
      await invoke('sftp_duplicate_remote_path', { sessionId: pane.sessionId, path: entry.path, newName: null })
      await refreshFolder(pane, dir)
    } else {
      await invoke('sftp_duplicate_local_path', { path: entry.path, newName: null })
      await browser.fetchLocalDir(dir, { force: true })
    }
  }

  async function dirSize(pane: PaneDescriptor, path: string) {
    const size = pane.kind === 'remote'
      ? await invoke<number>('sftp_get_remote_dir_size', { sessionId: pane.sessionId, path })
      : await invoke<number>('sftp_get_local_dir_size', { path })
    calculatedDirSizes.value = { ...calculatedDirSizes.value, [dirSizeKey(pane, path)]: size }
    return size
  }

  function measuredDirSize(pane: PaneDescriptor | null, path: string): number | undefined {
    return pane ? calculatedDirSizes.value[dirSizeKey(pane, path)] : undefined
  }

  function checksum(pane: PaneDescriptor, path: string, algorithm: string) {
    return pane.kind === 'remote'
      ? invoke<string>('sftp_calculate_remote_checksum', { sessionId: pane.sessionId, path, algorithm })
      : invoke<string>('sftp_calculate_local_checksum', { path, algorithm })
  }

  async function symlink(pane: PaneDescriptor, target: string, link: string) {
    if (pane.kind === 'remote') {
      await invoke('sftp_create_remote_symlink', { sessionId: pane.sessionId, target, linkPath: link })
      await refreshFolder(pane, folderOfPane(pane))
    } else {
      await invoke('sftp_create_local_symlink', { target, linkPath: link })
      await browser.fetchLocalDir(browser.localPath, { force: true })
    }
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
  function canCopy(source: PaneDescriptor | null): boolean {
    return !!source && (source.kind === 'local' || !!deps.pipeline)
  }

  /** Whether pasting the clipboard into a pane can run now: transfers need the pipeline. */
  function canPaste(target: PaneDescriptor | null): boolean {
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
    const source: PaneDescriptor | null = clip.sourcePane === 'local'
      ? LOCAL_PANE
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

  async function paste(target: PaneDescriptor, targetFolder?: string | null) {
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
          await invoke('sftp_move_local_paths', { paths, targetDir: folder })
          browser.invalidateLocalCache(clip.sourceDir)
          browser.invalidateLocalCache(folder)
          clipboard.value = null
        } else {
          await invoke('sftp_copy_local_paths', { paths, targetDir: folder })
          browser.invalidateLocalCache(folder)
        }
        await browser.fetchLocalDir(browser.localPath, { force: true })
      } else if (clip.sourcePane === 'remote' && target.kind === 'remote') {
        const sourceSession = clip.sessionId || target.sessionId
        if (clip.mode === 'cut' && sourceSession === target.sessionId) {
          await invoke('sftp_move_remote_paths', { sessionId: target.sessionId, paths, targetDir: folder })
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

  const byPane = {
    createFolder, createFile, deleteItem, renameItem, extractArchive, compressArchive,
    duplicate, dirSize, checksum, symlink, paste,
  }

  return {
    byPane,
    resolvePane,
    clipboard,
    calculatedDirSizes,
    measuredDirSize,
    canCopy,
    canPaste,
    createRemoteFolder: (sessionId: string, name: string, folder?: string) => createFolder({ kind: 'remote', sessionId }, name, folder),
    createRemoteFile: (sessionId: string, name: string, overwrite = false, folder?: string) =>
      createFile({ kind: 'remote', sessionId }, name, overwrite, folder),
    createLocalFolder: (name: string) => createFolder(LOCAL_PANE, name),
    createLocalFile: (name: string, overwrite = false) => createFile(LOCAL_PANE, name, overwrite),
    deleteRemoteItem: (sessionId: string, entry: BrowserEntry, deletionId?: string | null, skipRefresh = false, useFastRm = false) =>
      deleteItem({ kind: 'remote', sessionId }, entry, { deletionId, skipRefresh, useFastRm }),
    deleteLocalItem: (entry: BrowserEntry, skipRefresh = false) => deleteItem(LOCAL_PANE, entry, { skipRefresh }),
    renameRemoteItem: (sessionId: string, oldPath: string, newPath: string, folder?: string) =>
      renameItem({ kind: 'remote', sessionId }, oldPath, newPath, folder),
    renameLocalItem: (oldPath: string, newPath: string) => renameItem(LOCAL_PANE, oldPath, newPath),
    extractRemoteArchive: (sessionId: string, archivePath: string, targetDir?: string | null) =>
      extractArchive({ kind: 'remote', sessionId }, archivePath, targetDir),
    compressRemoteArchive: (sessionId: string, parentDir: string, items: string[], archiveName: string) =>
      compressArchive({ kind: 'remote', sessionId }, parentDir, items, archiveName),
    extractLocalArchive: (archivePath: string, targetDir?: string | null) => extractArchive(LOCAL_PANE, archivePath, targetDir),
    compressLocalArchive: (parentDir: string, items: string[], archiveName: string) =>
      compressArchive(LOCAL_PANE, parentDir, items, archiveName),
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
      return checksum(pane, path, algorithm)
    },
    async createSymlink(target: string, linkTarget: string, link: string, sessionId?: string | null) {
      const pane = resolvePane(target, sessionId)
      if (pane) await symlink(pane, linkTarget, link)
    },
  }
}

export type PaneOperations = ReturnType<typeof createPaneOperations>

const attached = new WeakMap<object, PaneOperations>()

/**
 * The pane operations of a store that does not carry them itself: created
 * once per store and kept beside it.
 */
export function paneOperationsFor(
  store: PaneBrowser & Partial<PaneOperations>,
  extras: { pipeline?: PanePipeline | null; queue?: PaneQueue | null } = {},
): PaneOperations {
  if (store.byPane && store.clipboard) return store as unknown as PaneOperations
  let ops = attached.get(store)
  if (!ops) {
    ops = createPaneOperations({ browser: store, ...extras })
    attached.set(store, ops)
  }
  return ops
}
