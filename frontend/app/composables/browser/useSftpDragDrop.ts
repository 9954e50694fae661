import { onBeforeUnmount, onMounted, reactive, shallowRef } from 'vue'
import { copyLocalPaths, movePaths } from '~/api/files'
import { pathsMetadata } from '~/api/transfers'
import { onNativeDragDrop, type NativeDragEvent } from '~/shell'
import type { SftpStore } from '~/stores/sftp'
import type { BrowserEntry, PaneName } from '~/types/files'
import type { BrowserPanes } from './useBrowserPanes'
import type { LeftSource } from './useLeftSource'

/** A drag started inside the window. */
export interface DragRecord {
  source: 'local' | 'remote'
  sessionId?: string
  fromPane: 'left' | 'right'
  files: BrowserEntry[]
}

/** Where a drop lands: a pane, and the session it shows (null: the local disk). */
export interface DropTarget {
  pane: PaneName
  sessionId: string | null
}

export type DropDecision =
  | { kind: 'none' }
  | { kind: 'batchUpload'; files: BrowserEntry[]; folder: string }
  | { kind: 'uploadToSession'; sessionId: string; files: BrowserEntry[]; folder: string }
  | { kind: 'remoteToRemote'; from: string; to: string; files: BrowserEntry[]; folder: string }
  | { kind: 'moveRemote' | 'copyRemote'; sessionId: string; paths: string[]; folder: string }
  | { kind: 'batchDownload'; files: BrowserEntry[]; folder: string }
  | { kind: 'copyLocal'; paths: string[]; folder: string }

export const DRAG_TYPE = 'brinvale-drag'

/**
 * What a drop of items dragged inside the window does, by where it lands and what was
 * dragged. `onFolder`: the drop is on a folder row (or the parent row) of that pane.
 */
export function decideDrop(
  target: DropTarget, drag: DragRecord, folder: string, options: { onFolder: boolean; copy: boolean; currentSessionId: string | null },
): DropDecision {
  const files = drag.files
  if (!files.length) return { kind: 'none' }
  if (target.sessionId) {
    if (drag.source === 'local') {
      return target.pane === 'remote'
        ? { kind: 'batchUpload', files, folder }
        : { kind: 'uploadToSession', sessionId: target.sessionId, files, folder }
    }
    if (drag.sessionId && drag.sessionId !== target.sessionId) return { kind: 'remoteToRemote', from: drag.sessionId, to: target.sessionId, files, folder }
    const paths = files.map((entry) => entry.path)
    return { kind: options.copy ? 'copyRemote' : 'moveRemote', sessionId: target.sessionId, paths, folder }
  }
  if (drag.source === 'remote') return options.currentSessionId ? { kind: 'batchDownload', files, folder } : { kind: 'none' }
  if (options.onFolder) return { kind: 'copyLocal', paths: files.map((entry) => entry.path), folder }
  return { kind: 'none' }
}

/** The short label shown under the pointer while dragging. */
function dragImage(record: DragRecord): HTMLElement {
  const label = document.createElement('div')
  const others = record.files.length > 1 ? ` +${record.files.length - 1}` : ''
  label.textContent = `${record.source === 'local' ? '↑' : '↓'} ${record.files[0]?.name ?? ''}${others}`
  Object.assign(label.style, {
    position: 'fixed', top: '-1000px', left: '-1000px', padding: '2px 8px', borderRadius: '4px',
    background: record.source === 'local' ? '#0284c7' : '#059669', color: '#fff', fontWeight: 'bold', fontFamily: 'monospace',
  })
  document.body.appendChild(label)
  setTimeout(() => label.remove(), 100)
  return label
}

/**
 * Drag and drop in the browser: rows dragged from one pane to the other, onto folder rows
 * and the parent row; files dragged in from other programs through the shell's events.
 */
export function useSftpDragDrop(deps: {
  active: () => boolean
  sftp: SftpStore
  sessionId: () => string | undefined
  panes: BrowserPanes
  left: LeftSource
  paneElement: (pane: PaneName) => HTMLElement | null
  onBatchUpload: (files: BrowserEntry[], folder: string) => Promise<void>
  onBatchDownload: (files: BrowserEntry[], folder: string) => Promise<void>
  onRefreshLeftRemote: () => Promise<void>
}) {
  const { sftp, panes, left } = deps
  const activeDragging = shallowRef<DragRecord | null>(null)
  let lastDrag: DragRecord | null = null
  const highlight = reactive<Record<PaneName, boolean>>({ local: false, remote: false })
  const enterCount: Record<PaneName, number> = { local: 0, remote: 0 }
  const activeDropFolder = shallowRef<{ pane: PaneName; path: string } | null>(null)

  const targetOf = (pane: PaneName): DropTarget => ({ pane, sessionId: panes.sessionOf(pane) })

  function paneFolder(pane: PaneName): string {
    if (pane === 'remote') {
      const id = deps.sessionId()
      return (id && sftp.sessionRemotePaths[id]) || sftp.remotePath
    }
    const leftSession = left.leftSessionId.value
    if (leftSession) return left.leftRemote.path || sftp.sessionRemotePaths[leftSession] || '/'
    return sftp.localPath
  }

  function recordOf(pane: PaneName, files: BrowserEntry[]): DragRecord {
    const session = panes.sessionOf(pane)
    return session
      ? { source: 'remote', sessionId: session, fromPane: pane === 'local' ? 'left' : 'right', files }
      : { source: 'local', fromPane: 'left', files }
  }

  // ---- starting and ending a drag ----------------------------------------------------
  function rowDragStart(pane: PaneName, event: DragEvent, entry: BrowserEntry, index: number) {
    let selected = panes.selectedOf(pane)
    if (!selected.some((item) => item.path === entry.path)) {
      panes.selections[pane] = { paths: new Set([entry.path]), lastIndex: index, anchor: index, parentSelected: false }
      selected = [entry]
    }
    const record = recordOf(pane, [...selected])
    activeDragging.value = record
    lastDrag = record
    const data = JSON.stringify({ type: DRAG_TYPE, ...record })
    event.dataTransfer?.setData('application/json', data)
    event.dataTransfer?.setData('text/plain', data)
    if (event.dataTransfer) {
      event.dataTransfer.effectAllowed = 'copy'
      event.dataTransfer.setDragImage(dragImage(record), 20, 15)
    }
  }

  function dragEnd() {
    highlight.local = false
    highlight.remote = false
    enterCount.local = 0
    enterCount.remote = 0
    activeDropFolder.value = null
    setTimeout(() => {
      activeDragging.value = null
      lastDrag = null
    }, 350)
  }

  // ---- the panes as targets ----------------------------------------------------------
  function carriesFiles(event: DragEvent): boolean {
    return !!event.dataTransfer && [...event.dataTransfer.types].includes('Files')
  }

  function accepts(pane: PaneName, event: DragEvent): boolean {
    const drag = activeDragging.value ?? lastDrag
    if (drag) {
      const sourcePane: PaneName = drag.fromPane === 'left' ? 'local' : 'remote'
      return sourcePane !== pane || !!panes.sessionOf(pane)
    }
    return carriesFiles(event)
  }

  function paneEnter(pane: PaneName, event: DragEvent) {
    if (!accepts(pane, event)) return
    event.preventDefault()
    enterCount[pane] += 1
    highlight[pane] = true
  }

  function paneOver(pane: PaneName, event: DragEvent) {
    if (!accepts(pane, event)) return
    event.preventDefault()
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy'
    highlight[pane] = activeDropFolder.value?.pane !== pane
  }

  function paneLeave(pane: PaneName, event: DragEvent) {
    const into = event.relatedTarget as Node | null
    if (into && (event.currentTarget as HTMLElement | null)?.contains(into)) return
    enterCount[pane] = Math.max(0, enterCount[pane] - 1)
    highlight[pane] = false
  }

  function folderOver(pane: PaneName, event: DragEvent, entry: BrowserEntry) {
    if (!entry.is_dir || !accepts(pane, event)) return
    event.preventDefault()
    event.stopPropagation()
    activeDropFolder.value = { pane, path: entry.path }
    highlight[pane] = false
  }

  function folderLeave(pane: PaneName, entry: BrowserEntry) {
    if (activeDropFolder.value?.pane === pane && activeDropFolder.value.path === entry.path) activeDropFolder.value = null
  }

  function parentEntry(pane: PaneName): BrowserEntry | null {
    const parent = panes.parentOf(pane)
    if (parent === null) return null
    const remote = !!panes.sessionOf(pane)
    return { name: '..', path: parent, is_dir: true, is_symlink: false, size: 0, modified: 0, ...(remote ? { permissions: 0o755 } : {}) }
  }

  function dragOf(event: DragEvent | null): DragRecord | null {
    const drag = activeDragging.value ?? lastDrag
    if (drag) return drag
    const text = event?.dataTransfer?.getData('application/json') || event?.dataTransfer?.getData('text/plain')
    if (!text) return null
    try {
      const parsed = JSON.parse(text)
      return parsed && parsed.type === DRAG_TYPE ? parsed as DragRecord : null
    } catch {
      return null
    }
  }

  async function refreshAfter(destination: string | null, source: string | null, folder: string) {
    const leftSession = left.leftSessionId.value
    if (destination) sftp.invalidateRemoteCache(destination, folder)
    if (leftSession && (destination === leftSession || source === leftSession)) {
      sftp.invalidateRemoteCache(leftSession, left.leftRemote.path)
      await deps.onRefreshLeftRemote().catch(() => {})
    }
    const current = deps.sessionId()
    if (current && (destination === current || source === current)) {
      sftp.invalidateRemoteCache(current, sftp.remotePath)
      await sftp.fetchRemoteDir(current, sftp.remotePath, { force: true }).catch(() => {})
    }
  }

  async function reloadLocal(folder: string) {
    sftp.invalidateLocalCache(folder)
    sftp.invalidateLocalCache(sftp.localPath)
    await sftp.fetchLocalDir(sftp.localPath, { force: true }).catch(() => {})
  }

  async function run(decision: DropDecision) {
    switch (decision.kind) {
      case 'none': return
      case 'batchUpload': return deps.onBatchUpload(decision.files, decision.folder)
      case 'batchDownload': return deps.onBatchDownload(decision.files, decision.folder)
      case 'uploadToSession':
        await sftp.startBatchUpload(decision.sessionId, decision.files, decision.folder)
        return refreshAfter(decision.sessionId, null, decision.folder)
      case 'remoteToRemote':
        await sftp.startBatchRemoteToRemoteTransfer(decision.from, decision.to, decision.files, decision.folder)
        return refreshAfter(decision.to, decision.from, decision.folder)
      case 'copyRemote':
        await sftp.copyRemotePaths(decision.sessionId, decision.paths, decision.folder)
        return refreshAfter(decision.sessionId, decision.sessionId, decision.folder)
      case 'moveRemote':
        await movePaths({ kind: 'remote', sessionId: decision.sessionId }, decision.paths, decision.folder)
        return refreshAfter(decision.sessionId, decision.sessionId, decision.folder)
      case 'copyLocal':
        await copyLocalPaths(decision.paths, decision.folder)
        return reloadLocal(decision.folder)
    }
  }

  /** Files from other programs, by their paths. */
  async function dropPaths(pane: PaneName, paths: string[], folder: string) {
    if (!paths.length) return
    const session = panes.sessionOf(pane)
    if (pane === 'remote') {
      if (!session) return
      const entries = await pathsMetadata(paths)
      await deps.onBatchUpload(entries as BrowserEntry[], folder)
    } else if (session) {
      const entries = await pathsMetadata(paths)
      await sftp.startBatchUpload(session, entries as BrowserEntry[], folder)
      await refreshAfter(session, null, folder)
    } else {
      await copyLocalPaths(paths, folder)
      await reloadLocal(folder)
    }
  }

  async function drop(pane: PaneName, event: DragEvent, folderEntry: BrowserEntry | null) {
    event.preventDefault()
    event.stopPropagation()
    const onFolder = !!folderEntry || (activeDropFolder.value?.pane === pane)
    const folder = folderEntry?.path ?? (activeDropFolder.value?.pane === pane ? activeDropFolder.value.path : paneFolder(pane))
    const drag = dragOf(event)
    dragEnd()
    try {
      if (drag) {
        await run(decideDrop(targetOf(pane), drag, folder, { onFolder, copy: event.ctrlKey || event.altKey, currentSessionId: deps.sessionId() ?? null }))
        return
      }
      const files = event.dataTransfer ? [...event.dataTransfer.files] : []
      const paths = files.map((file) => (file as File & { path?: string }).path).filter((path): path is string => !!path)
      await dropPaths(pane, paths, folder)
    } catch (error) {
      console.error('Drop failed:', error)
    }
  }

  // ---- drops from other programs through the shell --------------------------------------
  function paneAt(event: NativeDragEvent): { pane: PaneName | null; folder: string | null } {
    const ratio = window.devicePixelRatio || 1
    const x = event.position.x / ratio
    const y = event.position.y / ratio
    for (const pane of ['remote', 'local'] as PaneName[]) {
      const element = deps.paneElement(pane)
      const rect = element?.getBoundingClientRect()
      if (!rect || x < rect.left || x > rect.right || y < rect.top || y > rect.bottom) continue
      const hit = document.elementFromPoint(x, y)?.closest<HTMLElement>('[data-entry-row][data-dir="true"]')
      const name = hit && element!.contains(hit) ? hit.dataset.name : undefined
      const entry = name ? panes.listOf(pane).find((item) => item.name === name) : undefined
      return { pane, folder: entry?.path ?? null }
    }
    return { pane: null, folder: null }
  }

  function onNative(kind: 'enter' | 'over' | 'leave' | 'drop', event: NativeDragEvent) {
    if (!deps.active()) return
    if (kind === 'leave') {
      highlight.local = false
      highlight.remote = false
      activeDropFolder.value = null
      return
    }
    const { pane, folder } = paneAt(event)
    highlight.local = pane === 'local'
    highlight.remote = pane === 'remote'
    activeDropFolder.value = pane && folder ? { pane, path: folder } : null
    if (kind !== 'drop') return
    highlight.local = false
    highlight.remote = false
    activeDropFolder.value = null
    if (!pane || (pane === 'remote' && !deps.sessionId())) return
    void dropPaths(pane, event.paths ?? [], folder ?? paneFolder(pane)).catch((error) => console.error('Drop failed:', error))
  }

  let unlisten: (() => void) | null = null
  let unmounted = false
  onMounted(() => {
    onNativeDragDrop(onNative).then((stop) => {
      if (unmounted) stop()
      else unlisten = stop
    }).catch((error) => console.error('Failed to listen to file drops:', error))
  })
  onBeforeUnmount(() => {
    unmounted = true
    unlisten?.()
  })

  /** The handlers a pane binds. */
  function paneHandlers(pane: PaneName) {
    return {
      get highlighted() { return highlight[pane] },
      get dropFolder() { return activeDropFolder.value?.pane === pane ? activeDropFolder.value.path : null },
      rowDragStart: (event: DragEvent, entry: BrowserEntry, index: number) => rowDragStart(pane, event, entry, index),
      dragEnd,
      enter: (event: DragEvent) => paneEnter(pane, event),
      over: (event: DragEvent) => paneOver(pane, event),
      leave: (event: DragEvent) => paneLeave(pane, event),
      drop: (event: DragEvent) => void drop(pane, event, null),
      folderOver: (event: DragEvent, entry: BrowserEntry) => folderOver(pane, event, entry),
      folderLeave: (entry: BrowserEntry) => folderLeave(pane, entry),
      folderDrop: (event: DragEvent, entry: BrowserEntry) => { if (entry.is_dir) void drop(pane, event, entry) },
      parentOver: (event: DragEvent) => { const entry = parentEntry(pane); if (entry) folderOver(pane, event, entry) },
      parentLeave: () => { const entry = parentEntry(pane); if (entry) folderLeave(pane, entry) },
      parentDrop: (event: DragEvent) => { const entry = parentEntry(pane); if (entry) void drop(pane, event, entry) },
    }
  }

  return { activeDragging, activeDropFolder, highlight, paneHandlers, decideDrop, onNative }
}

export type PaneDragDrop = ReturnType<ReturnType<typeof useSftpDragDrop>['paneHandlers']>
