import type { TransferRow } from '~/types/transfers'

// The rows of the transfer queue as the pipeline and its batches make them, and the
// destination paths they carry.

/** What the group label of a session is made of. */
export interface LabelledSession {
  sessionId: string
  host: string
  port?: number | null
  username: string
  protocol?: string | null
}

/** What is known of a transfer before its row exists. */
export interface TransferSpec {
  id: string
  name: string
  direction: 'download' | 'upload'
  size: number
  localPath: string
  remotePath: string
  sessionId: string
  srcSessionId?: string
  serverUrl: string
}

export const SKIPPED_FILE_EXISTS = 'Skipped (file exists)'

/** A name that cannot be one component of a destination path. */
export function isUnsafeName(name: string): boolean {
  return name === '' || name === '.' || name === '..' || /[/\\\0]/.test(name)
}

export function unsafeNameText(name: string): string {
  return `Refused unsafe name '${name}'`
}

/** The label rows are grouped by: protocol://user@host, with the port unless it is 21 or 22. */
export function sessionLabel(sessions: readonly LabelledSession[], sessionId: string | null | undefined): string {
  const session = sessionId ? sessions.find((item) => item.sessionId === sessionId) : undefined
  if (!session) return 'sftp://remote'
  const port = session.port && session.port !== 22 && session.port !== 21 ? `:${session.port}` : ''
  return `${session.protocol || 'sftp'}://${session.username}@${session.host}${port}`
}

/** The folder part of a path, up to its last "/" or backslash. */
export function folderPart(path: string, separators: RegExp): string {
  const match = path.match(separators)
  if (!match || match.index === undefined) return ''
  return path.slice(0, match.index)
}

export function makeRow(job: TransferSpec, fields: Partial<TransferRow> = {}): TransferRow {
  const row: TransferRow = {
    transfer_id: job.id,
    file_name: job.name,
    direction: job.direction,
    bytes_transferred: 0,
    total_bytes: job.size,
    speed_bytes_per_sec: 0,
    is_complete: false,
    local_path: job.localPath,
    remote_path: job.remotePath,
    session_id: job.sessionId,
    server_url: job.serverUrl,
    priority: 'Normal',
    status: 'queued',
    started_at: Date.now(),
    ...fields,
  }
  if (job.srcSessionId) row.src_session_id = job.srcSessionId
  return row
}

/** A finished row that stands for something not sent: skipped, ignored, refused or a folder error. */
export function failedRow(job: TransferSpec, error: string, extra: Partial<TransferRow> = {}): TransferRow {
  return makeRow(job, {
    status: 'failed', is_complete: true, error, bytes_transferred: job.size, completed_at: Date.now(), ...extra,
  })
}
