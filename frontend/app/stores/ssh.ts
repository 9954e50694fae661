import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import * as sessionsApi from '~/api/sessions'
import type { SessionInfo, SshSessionTab } from '~/types/sessions'
import { ACTIVE_SESSION_STORAGE_KEY } from '~/utils/storageKeys'
import {
  defaultTerminalSize,
  errorMessage,
  isAuthenticationFailure,
  isSshRequest,
  lacksStoredSecret,
  readStoredRequests,
  writeStoredRequests,
  type ConnectRequest,
  type FtpConnectRequest,
  type SshConnectRequest,
} from './sshRequests'

export const TEMP_SESSION_PREFIX = 'temp-'
export const NO_RECONNECT_CONFIG = 'No connection config available to reconnect'
export const CONNECT_ABANDONED = 'The connection was closed before it was established'
export const RECONNECT_NEEDS_PASSWORD = 'Automatic reconnect stopped: the password must be entered again'
export const RECONNECT_AFTER_AUTH_FAILURE = 'Automatic reconnect stopped after an authentication failure'

export interface ReconnectOptions {
  /** Set by the health check's automatic reconnect; a user's own reconnect leaves it out. */
  automatic?: boolean
}

/**
 * Raised by an automatic reconnect that would only repeat a login the server
 * cannot accept; the caller stops its retries and waits for the user.
 */
export class AutoReconnectStopped extends Error {
  constructor(message: string) {
    super(message)
    this.name = 'AutoReconnectStopped'
  }
}

/** Whether a reconnect's error means that automatic retries must stop. */
export function stopsAutoReconnect(error: unknown): boolean {
  return error instanceof AutoReconnectStopped || isAuthenticationFailure(error)
}

function readActiveSessionId(): string | null {
  try {
    return localStorage.getItem(ACTIVE_SESSION_STORAGE_KEY)
  } catch {
    return null
  }
}

export const useSshStore = defineStore('ssh', () => {
  const sessions = ref<SshSessionTab[]>([])
  const activeSessionId = ref<string | null>(null)
  const activeSession = computed(() => sessions.value.find((tab) => tab.sessionId === activeSessionId.value))

  // Complete requests in memory; session storage only ever gets their sanitised form.
  const stored = readStoredRequests()
  const lastRequests = new Map<string, ConnectRequest>(Object.entries(stored))
  // Requests read back from storage, i.e. without their secrets.
  const restoredIds = new Set(Object.keys(stored))
  // Sessions whose last reconnect was refused by the server.
  const authFailedIds = new Set<string>()
  // Temporary ids of connects still running, and those whose tab was closed meanwhile.
  const pendingConnects = new Set<string>()
  const abandonedConnects = new Set<string>()

  function persistRequests() {
    writeStoredRequests(lastRequests)
  }

  function remember(id: string, request: ConnectRequest) {
    lastRequests.set(id, request)
    persistRequests()
  }

  function forget(id: string) {
    lastRequests.delete(id)
    restoredIds.delete(id)
    authFailedIds.delete(id)
    persistRequests()
  }

  function setActiveSession(id: string | null) {
    activeSessionId.value = id
    try {
      if (id === null) localStorage.removeItem(ACTIVE_SESSION_STORAGE_KEY)
      else localStorage.setItem(ACTIVE_SESSION_STORAGE_KEY, id)
    } catch {
      // Local storage unavailable: the choice lasts for this page only.
    }
  }

  /** "temp-" and the time in milliseconds, moved on by one while another tab holds it. */
  function temporaryId(): string {
    let stamp = Date.now()
    while (sessions.value.some((tab) => tab.sessionId === `${TEMP_SESSION_PREFIX}${stamp}`)) stamp += 1
    return `${TEMP_SESSION_PREFIX}${stamp}`
  }

  function removeTab(id: string) {
    sessions.value = sessions.value.filter((tab) => tab.sessionId !== id)
  }

  /**
   * Runs one connect under a temporary tab. When the tab was closed before the
   * back end answered, the new session is disconnected at once.
   */
  async function openSession(
    tab: SshSessionTab,
    call: () => Promise<string>,
    request: ConnectRequest,
    fallback: string,
  ): Promise<string> {
    const tempId = tab.sessionId
    sessions.value.push(tab)
    pendingConnects.add(tempId)
    let id: string
    try {
      id = await call()
    } catch (error) {
      removeTab(tempId)
      throw new Error(errorMessage(error, fallback))
    } finally {
      pendingConnects.delete(tempId)
    }

    if (abandonedConnects.delete(tempId)) {
      removeTab(tempId)
      try {
        await sessionsApi.disconnect(id)
      } catch (error) {
        console.error('Error during disconnect:', error)
      }
      throw new Error(CONNECT_ABANDONED)
    }

    const entry = sessions.value.find((candidate) => candidate.sessionId === tempId)
    if (entry) {
      entry.sessionId = id
      entry.status = 'connected'
    }
    setActiveSession(id)
    remember(id, request)
    return id
  }

  async function connect(request: SshConnectRequest, defaultRemotePath?: string): Promise<string> {
    const tab: SshSessionTab = {
      sessionId: temporaryId(),
      host: request.host,
      port: request.port,
      username: request.username,
      protocol: 'sftp',
      status: 'connecting',
      defaultRemotePath,
    }
    const size = defaultTerminalSize()
    const config = {
      host: request.host,
      port: request.port,
      username: request.username,
      auth: request.auth,
      cols: request.cols ?? size.cols,
      rows: request.rows ?? size.rows,
      term: request.term ?? 'xterm-256color',
    }
    return openSession(tab, () => sessionsApi.connectSsh(config), request, 'Connection failed')
  }

  async function connectFtp(request: FtpConnectRequest, defaultRemotePath?: string): Promise<string> {
    const allowInvalidCerts = request.allowInvalidCerts === true
    const tab: SshSessionTab = {
      sessionId: temporaryId(),
      host: request.host,
      port: request.port,
      username: request.username,
      protocol: request.secure ? 'ftps' : 'ftp',
      status: 'connecting',
      defaultRemotePath,
      allowInvalidCerts,
    }
    const args = {
      host: request.host,
      port: request.port,
      username: request.username,
      password: request.password ? request.password : null,
      secure: request.secure === true,
      allowInvalidCerts,
    }
    return openSession(tab, () => sessionsApi.connectFtp(args), { ...request, allowInvalidCerts }, 'FTP Connection failed')
  }

  /**
   * Opens the session again from its remembered request and closes the old
   * one. An automatic reconnect is refused when the request lost its password
   * with a page reload, and after the server refused the credentials once.
   */
  async function reconnect(sessionId: string, options: ReconnectOptions = {}): Promise<string> {
    const request = lastRequests.get(sessionId)
    if (!request) throw new Error(NO_RECONNECT_CONFIG)
    if (options.automatic) {
      if (restoredIds.has(sessionId) && lacksStoredSecret(request)) throw new AutoReconnectStopped(RECONNECT_NEEDS_PASSWORD)
      if (authFailedIds.has(sessionId)) throw new AutoReconnectStopped(RECONNECT_AFTER_AUTH_FAILURE)
    }
    const oldTab = sessions.value.find((tab) => tab.sessionId === sessionId)
    const defaultRemotePath = oldTab?.defaultRemotePath

    let id: string
    try {
      id = isSshRequest(request)
        ? await connect(request, defaultRemotePath)
        : await connectFtp({ ...request, allowInvalidCerts: request.allowInvalidCerts ?? oldTab?.allowInvalidCerts }, defaultRemotePath)
    } catch (error) {
      if (isAuthenticationFailure(error)) authFailedIds.add(sessionId)
      throw error
    }
    await disconnect(sessionId)
    setActiveSession(id)
    return id
  }

  async function disconnect(sessionId: string): Promise<void> {
    if (pendingConnects.has(sessionId)) abandonedConnects.add(sessionId)
    try {
      await sessionsApi.disconnect(sessionId)
    } catch (error) {
      console.error('Error during disconnect:', error)
    }
    forget(sessionId)
    removeTab(sessionId)
    if (activeSessionId.value === sessionId) {
      const first = sessions.value[0]
      setActiveSession(first ? first.sessionId : null)
    }
  }

  async function restoreSessions(): Promise<void> {
    let rows: SessionInfo[]
    try {
      rows = await sessionsApi.listSessions()
    } catch (error) {
      console.error('Failed to restore active sessions from backend:', error)
      return
    }
    if (!Array.isArray(rows) || rows.length === 0) {
      sessions.value = []
      setActiveSession(null)
      return
    }
    sessions.value = rows.map((row) => ({
      sessionId: row.session_id,
      host: row.host,
      port: row.port,
      username: row.username,
      protocol: row.protocol || 'sftp',
      status: 'connected',
      allowInvalidCerts: row.allow_invalid_certs === true,
    }))
    const storedId = readActiveSessionId()
    if (storedId !== null && rows.some((row) => row.session_id === storedId)) activeSessionId.value = storedId
    else setActiveSession(rows[0]!.session_id)
  }

  return {
    sessions,
    activeSessionId,
    activeSession,
    restoreSessions,
    connect,
    connectFtp,
    reconnect,
    disconnect,
    setActiveSession: (id: string) => setActiveSession(id),
  }
})

export type SshStore = ReturnType<typeof useSshStore>
