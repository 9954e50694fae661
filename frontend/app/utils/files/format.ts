import { modeString } from '~/utils/files/formatters'
import type { BrowserEntry, SortKey, SortOrder } from '~/types/files'

export { formatDate, formatSize } from '~/utils/files/formatters'

/** The Permissions column: "drwxr-xr-x" and friends, "l" for links, defaults for a missing mode. */
export function permissionString(mode: number | null | undefined, isDir: boolean, isLink: boolean): string {
  if (!mode) return isDir ? 'drwxr-xr-x' : isLink ? 'lrwxrwxrwx' : '-rw-r--r--'
  const text = modeString(mode, isDir)
  return isLink && !isDir ? `l${text.slice(1)}` : text
}

/** "0755": the permission bits in octal behind a 0. */
export function octalForm(mode: number | null | undefined, isDir: boolean): string {
  if (!mode) return isDir ? '0755' : '0644'
  return `0${(mode & 0o777).toString(8)}`
}

export function ownerText(owner?: string | null, group?: string | null): string {
  if (owner && group) return `${owner} / ${group}`
  return owner || group || '-'
}

const EXTENSION_LABELS: Record<string, string> = {
  txt: 'Text Document', md: 'Markdown', json: 'JSON', js: 'JavaScript', ts: 'TypeScript',
  vue: 'Vue Component', html: 'HTML Document', css: 'CSS Stylesheet', png: 'PNG Image',
  jpg: 'JPEG Image', jpeg: 'JPEG Image', svg: 'SVG Vector Image', pdf: 'PDF Document',
  zip: 'ZIP Archive', tar: 'TAR Archive', gz: 'GZ Archive', sh: 'Shell Script', bash: 'Bash Script',
  ps1: 'PowerShell Script', py: 'Python Script', rs: 'Rust Source', go: 'Go Source',
  java: 'Java Source', c: 'C Source', cpp: 'C++ Source',
}

/** The Type column's label. */
export function typeLabel(entry: Pick<BrowserEntry, 'name' | 'is_dir' | 'is_symlink'>): string {
  if (entry.is_dir) return 'Folder'
  if (entry.is_symlink) return 'Symlink'
  const lower = entry.name.toLowerCase()
  if (lower === 'dockerfile') return 'Dockerfile'
  if (lower === 'makefile') return 'Makefile'
  if (lower === 'license' || lower === 'licence') return 'License'
  if (lower === 'readme' || lower.startsWith('readme.')) return 'Readme'
  if (lower.endsWith('.tar.gz')) return 'TAR.GZ Archive'
  if (lower.endsWith('.tar.bz2')) return 'TAR.BZ2 Archive'
  if (lower.indexOf('.', 1) === -1) {
    return lower.startsWith('.') && lower.length > 1 ? `${entry.name.slice(1).toUpperCase()} File` : 'File'
  }
  const extension = lower.slice(lower.lastIndexOf('.') + 1)
  return EXTENSION_LABELS[extension] ?? `${extension.toUpperCase()} File`
}

/** Splits a name around the first place the filter query occurs. */
export function highlightParts(name: string, query: string): { before: string; match: string; after: string } {
  const needle = query.trim().toLowerCase()
  const at = needle ? name.toLowerCase().indexOf(needle) : -1
  if (at < 0) return { before: name, match: '', after: '' }
  return { before: name.slice(0, at), match: name.slice(at, at + needle.length), after: name.slice(at + needle.length) }
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' })

export function compareNames(a: string, b: string): number {
  return collator.compare(a, b)
}

function keyCompare(a: BrowserEntry, b: BrowserEntry, key: SortKey): number {
  switch (key) {
    case 'type': return collator.compare(typeLabel(a), typeLabel(b))
    case 'size': return (a.size ?? 0) - (b.size ?? 0)
    case 'modified': return (a.modified ?? 0) - (b.modified ?? 0)
    case 'permissions': return (a.permissions ?? 0) - (b.permissions ?? 0)
    case 'owner': return collator.compare(a.owner ?? '', b.owner ?? '')
    default: return collator.compare(a.name, b.name)
  }
}

/** The browser's order: folders first, then the key (reversed for "desc"), ties by name ascending. */
export function sortEntries<T extends BrowserEntry>(entries: readonly T[], key: SortKey, order: SortOrder): T[] {
  const direction = order === 'desc' ? -1 : 1
  return [...entries].sort((a, b) => {
    if (a.is_dir !== b.is_dir) return a.is_dir ? -1 : 1
    const byKey = keyCompare(a, b, key) * direction
    return byKey !== 0 ? byKey : collator.compare(a.name, b.name)
  })
}
