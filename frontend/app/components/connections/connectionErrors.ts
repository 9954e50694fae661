/**
 * Plain texts for the raw errors of a connection attempt: a refused connection, a time-out
 * and a rejected login each get a sentence naming the server; anything else is shown as the
 * back end gave it.
 */
export interface ConnectionTarget {
  host: string
  port: number
  username: string
}

const REFUSED = ['10061', 'ConnectionRefused', 'actively refused']
const TIMED_OUT = ['timed out']
const AUTH_FAILED = ['invalid password', 'rejected', '530', 'authentication failed']

/** The raw text of an error: its message, or its text form when it has none. */
export function rawErrorText(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message
  return typeof message === 'string' && message ? message : String(error)
}

/** The text shown for a failed connection (the tests are case-sensitive, in this order). */
export function connectionErrorText(error: unknown, target: ConnectionTarget): string {
  const raw = rawErrorText(error)
  const has = (marks: string[]) => marks.some((mark) => raw.includes(mark))
  if (has(REFUSED)) {
    return `Connection actively refused on ${target.host}:${target.port}. Verify the host address, port, and that the service is running.`
  }
  if (has(TIMED_OUT)) {
    return `Connection timed out after 10s. Verify that host ${target.host} is reachable and not blocked by a firewall.`
  }
  if (has(AUTH_FAILED)) return `Authentication failed: Invalid credentials for user '${target.username}'.`
  return raw
}

/** The kind of a progress line of the back end, by its words. */
export function connectLogType(line: string): 'info' | 'success' | 'error' {
  const lower = line.toLowerCase()
  if (['fail', 'error', 'reject', 'refus'].some((word) => lower.includes(word))) return 'error'
  if (['success', 'verified', 'established', 'ready'].some((word) => lower.includes(word))) return 'success'
  return 'info'
}
