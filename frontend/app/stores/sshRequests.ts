/**
 * Connection requests as the session store sends and remembers them, and the
 * forms they take in session storage.
 */
import type { SshAuthMethod } from '~/types/sessions'
import { LAST_CONNECT_CONFIGS_KEY } from '~/utils/storageKeys'

/** What `connect` is given: host, port, user name, one method and an optional terminal size. */
export interface SshConnectRequest {
  host: string
  port: number
  username: string
  auth: SshAuthMethod
  cols?: number
  rows?: number
  term?: string
}

/** What `connectFtp` is given. */
export interface FtpConnectRequest {
  host: string
  port: number
  username: string
  password?: string | null
  secure: boolean
  allowInvalidCerts?: boolean
}

export type ConnectRequest = SshConnectRequest | FtpConnectRequest

export function isSshRequest(request: ConnectRequest): request is SshConnectRequest {
  return 'auth' in request
}

/**
 * The form of a request that may be written to session storage: no password
 * and no key passphrase.
 */
export function sanitizeRequest(request: ConnectRequest): ConnectRequest {
  if (isSshRequest(request)) {
    const auth = request.auth
    if (auth?.type === 'Password') return { ...request, auth: { type: 'Password', value: '' } }
    if (auth?.type === 'KeyFile') return { ...request, auth: { type: 'KeyFile', value: { path: auth.value?.path } } }
    return { ...request }
  }
  const { password: _dropped, ...rest } = request
  return rest
}

/** The remembered requests of an earlier page in this window; unreadable storage gives none. */
export function readStoredRequests(storage: Storage = sessionStorage): Record<string, ConnectRequest> {
  try {
    const text = storage.getItem(LAST_CONNECT_CONFIGS_KEY)
    if (!text) return {}
    const parsed: unknown = JSON.parse(text)
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {}
    const requests: Record<string, ConnectRequest> = {}
    for (const [id, request] of Object.entries(parsed as Record<string, unknown>)) {
      if (typeof request === 'object' && request !== null && !Array.isArray(request)) {
        requests[id] = request as ConnectRequest
      }
    }
    return requests
  } catch {
    return {}
  }
}

/** Writes the sanitised form of every request; a storage failure is ignored. */
export function writeStoredRequests(requests: ReadonlyMap<string, ConnectRequest>, storage: Storage = sessionStorage): void {
  try {
    const sanitized: Record<string, ConnectRequest> = {}
    for (const [id, request] of requests) sanitized[id] = sanitizeRequest(request)
    storage.setItem(LAST_CONNECT_CONFIGS_KEY, JSON.stringify(sanitized))
  } catch {
    // Session storage full or unavailable: reconnecting after a reload is then not offered.
  }
}

/**
 * Whether a request read back from storage lost the password it needs: an SSH
 * password session, or an FTP session (whose password storage never keeps).
 */
export function lacksStoredSecret(request: ConnectRequest): boolean {
  if (isSshRequest(request)) return request.auth?.type === 'Password' && !request.auth.value
  return !request.password
}

/** The terminal size asked for when the request names none, from the window's inner size. */
export function defaultTerminalSize(view: { innerWidth: number; innerHeight: number } | undefined =
  typeof window === 'undefined' ? undefined : window): { cols: number; rows: number } {
  if (!view) return { cols: 120, rows: 36 }
  return {
    cols: Math.max(80, Math.floor((view.innerWidth - 24) / 8.2)),
    rows: Math.max(24, Math.floor((view.innerHeight - 72) / 19)),
  }
}

/** The message of a failed call: the back end's error text, else the error's message, else the fallback. */
export function errorMessage(error: unknown, fallback: string): string {
  if (typeof error === 'string' && error) return error
  if (error instanceof Error && error.message) return error.message
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string'
    && (error as { message: string }).message) {
    return (error as { message: string }).message
  }
  return fallback
}

/**
 * Whether a connect failed because the server refused the credentials, as
 * opposed to a network or local problem. Retrying such a failure only counts
 * towards the server's lock-out of the account.
 */
export function isAuthenticationFailure(error: unknown): boolean {
  const text = errorMessage(error, '').toLowerCase()
  return text.includes('authentication failed') || text.includes('invalid password')
}
