import type { BrowserEntry } from '~/types/files'

export type CompareStatus = 'local_only' | 'remote_only' | 'identical' | 'size_different' | 'local_newer' | 'remote_newer'
export type CompareCriteria = 'size_and_time' | 'size_only'

export interface CompareInfo {
  status: CompareStatus
  counterpartSize?: number
  counterpartModified?: number
}

export interface CompareStats {
  identical: number
  localOnly: number
  remoteOnly: number
  sizeDifferent: number
  localNewer: number
  remoteNewer: number
  totalDiffs: number
}

export interface ComparisonResult {
  localMap: Map<string, CompareInfo>
  remoteMap: Map<string, CompareInfo>
  stats: CompareStats
}

/** Times within this many seconds of each other count as the same. */
const TIME_TOLERANCE_S = 2

function byName(entries: readonly BrowserEntry[]): Map<string, BrowserEntry> {
  const map = new Map<string, BrowserEntry>()
  for (const entry of entries) if (entry.name !== '.' && entry.name !== '..') map.set(entry.name, entry)
  return map
}

function statusOf(local: BrowserEntry, remote: BrowserEntry, criteria: CompareCriteria): CompareStatus {
  if (local.is_dir && remote.is_dir) return 'identical'
  if (local.is_dir !== remote.is_dir) return 'size_different'
  if ((local.size ?? 0) !== (remote.size ?? 0)) return 'size_different'
  const localTime = local.modified ?? 0
  const remoteTime = remote.modified ?? 0
  // A side without times (FTP listings carry none) can only be compared by size.
  if (criteria === 'size_only' || !localTime || !remoteTime) return 'identical'
  const delta = localTime - remoteTime
  if (delta > TIME_TOLERANCE_S) return 'local_newer'
  if (delta < -TIME_TOLERANCE_S) return 'remote_newer'
  return 'identical'
}

/** Compares two folders' listings entry by entry, by exact name. */
export function compareListings(
  localFiles: readonly BrowserEntry[],
  remoteFiles: readonly BrowserEntry[],
  criteria: CompareCriteria,
): ComparisonResult {
  const locals = byName(localFiles)
  const remotes = byName(remoteFiles)
  const stats: CompareStats = { identical: 0, localOnly: 0, remoteOnly: 0, sizeDifferent: 0, localNewer: 0, remoteNewer: 0, totalDiffs: 0 }
  const localMap = new Map<string, CompareInfo>()
  const remoteMap = new Map<string, CompareInfo>()
  const counters: Record<CompareStatus, keyof CompareStats> = {
    identical: 'identical', local_only: 'localOnly', remote_only: 'remoteOnly',
    size_different: 'sizeDifferent', local_newer: 'localNewer', remote_newer: 'remoteNewer',
  }

  for (const [name, local] of locals) {
    const remote = remotes.get(name)
    const info: CompareInfo = remote
      ? { status: statusOf(local, remote, criteria), counterpartSize: remote.size ?? 0, counterpartModified: remote.modified ?? 0 }
      : { status: 'local_only' }
    localMap.set(name, info)
    stats[counters[info.status]]++
  }
  for (const [name, remote] of remotes) {
    const local = locals.get(name)
    if (!local) {
      remoteMap.set(name, { status: 'remote_only' })
      stats.remoteOnly++
    } else {
      remoteMap.set(name, { status: localMap.get(name)!.status, counterpartSize: local.size ?? 0, counterpartModified: local.modified ?? 0 })
    }
  }
  stats.totalDiffs = stats.localOnly + stats.remoteOnly + stats.sizeDifferent + stats.localNewer + stats.remoteNewer
  return { localMap, remoteMap, stats }
}

const TO_REMOTE: readonly CompareStatus[] = ['local_only', 'local_newer', 'size_different']
const TO_LOCAL: readonly CompareStatus[] = ['remote_only', 'remote_newer', 'size_different']

/** The local entries a "Sync to Remote" uploads, in listing order. */
export function entriesToUpload<T extends BrowserEntry>(localFiles: readonly T[], result: ComparisonResult): T[] {
  return localFiles.filter((entry) => TO_REMOTE.includes(result.localMap.get(entry.name)?.status as CompareStatus))
}

/** The remote entries a "Sync to Local" downloads, in listing order. */
export function entriesToDownload<T extends BrowserEntry>(remoteFiles: readonly T[], result: ComparisonResult): T[] {
  return remoteFiles.filter((entry) => TO_LOCAL.includes(result.remoteMap.get(entry.name)?.status as CompareStatus))
}

const LOCAL_COLOURS: Partial<Record<CompareStatus, [string, string]>> = {
  local_only: ['rgba(16, 185, 129, 0.08)', '#10b981'],
  local_newer: ['rgba(245, 158, 11, 0.08)', '#f59e0b'],
  size_different: ['rgba(239, 68, 68, 0.08)', '#ef4444'],
  remote_newer: ['rgba(100, 116, 139, 0.05)', '#64748b'],
}
const REMOTE_COLOURS: Partial<Record<CompareStatus, [string, string]>> = {
  remote_only: ['rgba(59, 130, 246, 0.08)', '#3b82f6'],
  remote_newer: ['rgba(245, 158, 11, 0.08)', '#f59e0b'],
  size_different: ['rgba(239, 68, 68, 0.08)', '#ef4444'],
  local_newer: ['rgba(100, 116, 139, 0.05)', '#64748b'],
}

export type RowStyle = Record<string, string>

/** A row's comparison colours, or null. */
export function compareRowStyle(info: CompareInfo | undefined, pane: 'local' | 'remote', totalDiffs: number): RowStyle | null {
  if (!info) return null
  if (info.status === 'identical') return totalDiffs > 0 ? { opacity: '0.6' } : null
  const colours = (pane === 'local' ? LOCAL_COLOURS : REMOTE_COLOURS)[info.status]
  if (!colours) return null
  return { backgroundColor: colours[0], borderLeft: `3px solid ${colours[1]}` }
}

export interface BadgeText {
  text: string
  tooltip: string
}

/** The badge a row carries while comparing, or null. */
export function compareBadge(
  info: CompareInfo | undefined,
  pane: 'local' | 'remote',
  ownSize: number,
  formatSize: (size: number) => string,
): BadgeText | null {
  if (!info) return null
  const local = pane === 'local'
  switch (info.status) {
    case 'local_only': return local ? { text: ' + Local Only ', tooltip: 'Only exists on local' } : null
    case 'remote_only': return local ? null : { text: ' + Remote Only ', tooltip: 'Only exists on remote' }
    case 'local_newer': return { text: local ? ' ▲ Newer ' : ' ▼ Older ', tooltip: 'Local file is newer than remote' }
    case 'remote_newer': return { text: local ? ' ▼ Older ' : ' ▲ Newer ', tooltip: 'Remote file is newer than local' }
    case 'size_different': {
      const own = formatSize(ownSize)
      const other = formatSize(info.counterpartSize ?? 0)
      return {
        text: ' ≠ Size Diff ',
        tooltip: local ? `File size differs: Local is ${own}, Remote is ${other}` : `File size differs: Remote is ${own}, Local is ${other}`,
      }
    }
    default: return null
  }
}
