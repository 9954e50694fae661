import type { DirWatcherStatus, ExternalEditStatus } from '~/types/liveSync'

/** The ignore-pattern field as a list: split at commas, trimmed, empty pieces dropped. */
export function splitPatterns(text: string): string[] {
  return text.split(',').map((piece) => piece.trim()).filter(Boolean)
}

/** The colours of a pairing's status badge and whether it has a dot. */
export function watcherBadge(status: DirWatcherStatus | string): { classes: string; dot: boolean } {
  switch (status) {
    case 'watching': return { classes: 'bg-[var(--color-success)]/15 text-[var(--color-success)]', dot: true }
    case 'syncing': return { classes: 'bg-[var(--color-info)]/15 text-[var(--color-info)]', dot: true }
    case 'error': return { classes: 'bg-[var(--color-danger)]/15 text-[var(--color-danger)]', dot: false }
    default: return { classes: 'bg-[var(--color-bg-hover)] text-[var(--color-text-muted)]', dot: false }
  }
}

/** What an edit's chip shows for its status; null shows no badge. */
export function editBadge(status: ExternalEditStatus | string, error: string | null): { label: string; title: string; kind: 'watching' | 'syncing' | 'synced' | 'error' } | null {
  switch (status) {
    case 'watching': return { label: 'Watching', title: 'Watching file on disk for changes', kind: 'watching' }
    case 'syncing': return { label: 'Uploading...', title: '', kind: 'syncing' }
    case 'synced': return { label: 'Synced', title: 'File synced successfully', kind: 'synced' }
    case 'error': return { label: 'Failed', title: error || 'Upload failed', kind: 'error' }
    default: return null
  }
}
