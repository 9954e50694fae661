import type { ListingEntry, PaneTarget } from '~/types/files'

/**
 * The part of a name a rename selects: all of it for a folder, a name without
 * a dot or a hidden name with no further dot; else what comes before the last dot.
 */
export function renameSelection(name: string, isDir: boolean): [number, number] {
  const lastDot = name.lastIndexOf('.')
  const hiddenWithoutExtension = name.startsWith('.') && lastDot === 0
  if (isDir || lastDot < 0 || hiddenWithoutExtension) return [0, name.length]
  return [0, lastDot]
}

/**
 * The listing entry a new name collides with: exact names, and on the local
 * side also names that differ only in letter case; the ".." row never counts.
 */
export function findNameConflict<T extends Pick<ListingEntry, 'name'>>(
  input: string,
  existingItems: readonly T[] | null | undefined,
  target: PaneTarget,
): T | null {
  const name = input.trim()
  if (!name || !existingItems) return null
  const lower = name.toLowerCase()
  return existingItems.find((entry) => entry.name !== '..'
    && (entry.name === name || (target === 'local' && entry.name.toLowerCase() === lower))) ?? null
}

export const ARCHIVE_SUFFIXES = ['.zip', '.tar.gz', '.tgz', '.tar.bz2', '.tbz2', '.tar.xz', '.txz', '.tar', '.7z'] as const

/** The name without its known archive suffix (one, any letter case). */
export function stripArchiveSuffix(name: string): string {
  const lower = name.toLowerCase()
  // The longest match first, so that "x.tar.gz" loses ".tar.gz" rather than nothing.
  const suffix = [...ARCHIVE_SUFFIXES].sort((a, b) => b.length - a.length).find((s) => lower.endsWith(s))
  return suffix ? name.slice(0, name.length - suffix.length) : name
}

export type ArchiveFormat = '.tar.gz' | '.zip'

/** The name proposed for a new archive of the selection. */
export function proposedArchiveName(selectedNames: readonly string[], now = new Date()): string {
  if (selectedNames.length === 1) return `${selectedNames[0]}.tar.gz`
  return `archive-${now.toISOString().slice(0, 10)}.tar.gz`
}

/** The name after the user picks a format: its archive suffix replaced by the format. */
export function withArchiveFormat(name: string, format: ArchiveFormat): string {
  return stripArchiveSuffix(name.trim()) + format
}

export const symlinkPathLabel = (currentPath: string) => currentPath || '/'
