import type { SessionTab } from '~/types/sessions'
import type { DirWatcherPairing, ExternalEditInfo } from '~/types/liveSync'
import { isSshSession, sessionName } from './sessions'

/** What ran on a session and stops with it: its folder pairings and its external edits. */
export interface SessionLiveSync {
  pairings: readonly Pick<DirWatcherPairing, 'local_dir' | 'remote_dir'>[]
  edits: readonly Pick<ExternalEditInfo, 'filename'>[]
}

type NamedSession = Pick<SessionTab, 'username' | 'host' | 'port' | 'protocol'>

/** " Stopped with it: folder pairing a → b, live edit of c." or nothing. */
function stoppedText(liveSync: SessionLiveSync): string {
  const stopped = [
    ...liveSync.pairings.map((pairing) => `folder pairing ${pairing.local_dir} → ${pairing.remote_dir}`),
    ...liveSync.edits.map((edit) => `live edit of ${edit.filename}`),
  ]
  return stopped.length ? ` Stopped with it: ${stopped.join(', ')}.` : ''
}

/** The notice for a session the server ended: which one, why, and what stopped with it. */
export function sessionEndedNotice(tab: NamedSession, liveSync: SessionLiveSync): string {
  return `Session ${sessionName(tab)} closed: disconnected by the remote host.${stoppedText(liveSync)}`
}

/**
 * The notice for a session that was reconnected and so replaced by a new one: an SSH
 * session's terminal is a new shell (what ran in the old one is gone), and its pairings
 * and edits stopped with the old session. Null when there is nothing to tell.
 */
export function sessionReplacedNotice(tab: NamedSession, liveSync: SessionLiveSync): string | null {
  const terminal = isSshSession(tab) ? ' Its terminal is a new shell.' : ''
  const stopped = stoppedText(liveSync)
  if (!terminal && !stopped) return null
  return `Session ${sessionName(tab)} was reconnected.${terminal}${stopped}`
}
