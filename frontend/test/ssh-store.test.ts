import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import type { ShellReply } from '../app/shell/types'
import {
  AutoReconnectStopped,
  CONNECT_ABANDONED,
  NO_RECONNECT_CONFIG,
  RECONNECT_AFTER_AUTH_FAILURE,
  RECONNECT_NEEDS_PASSWORD,
  stopsAutoReconnect,
  useSshStore,
} from '../app/stores/ssh'
import type { SshConnectRequest } from '../app/stores/sshRequests'
import { ACTIVE_SESSION_STORAGE_KEY, LAST_CONNECT_CONFIGS_KEY } from '../app/utils/storageKeys'
import { flush, installFakeBridge, removeFakeBridge } from './fake-bridge'

type Handler = (args: any) => ShellReply | Promise<ShellReply>

/** A bridge whose answers are set per command; every call is recorded. */
function bridge(handlers: Record<string, Handler> = {}) {
  return installFakeBridge((cmd, args) => (handlers[cmd] ? handlers[cmd]!(args) : { ok: null }))
}

function deferred<T>() {
  let resolve!: (value: T) => void
  const promise = new Promise<T>((r) => (resolve = r))
  return { promise, resolve }
}

/** A fresh store, as after a page reload: storage stays, memory goes. */
function freshStore() {
  setActivePinia(createPinia())
  return useSshStore()
}

const password: SshConnectRequest = { host: 'h1', port: 22, username: 'ann', auth: { type: 'Password', value: 's3cret' } }
const keyFile: SshConnectRequest = { host: 'h2', port: 2222, username: 'bob', auth: { type: 'KeyFile', value: { path: '/k/id', passphrase: 'pp' } } }
const agent: SshConnectRequest = { host: 'h3', port: 22, username: 'cy', auth: { type: 'Agent' } }

function storedRequests() {
  return JSON.parse(sessionStorage.getItem(LAST_CONNECT_CONFIGS_KEY) ?? '{}')
}

/** A bridge that answers ids s1, s2, … (after the prefix) to every connect. */
function connectingBridge(extra: Record<string, Handler> = {}, prefix = '') {
  let n = 0
  return bridge({ ssh_connect: () => ({ ok: `${prefix}s${++n}` }), ftp_connect: () => ({ ok: `ftp-${prefix}${++n}` }), ...extra })
}

beforeEach(() => {
  localStorage.clear()
  sessionStorage.clear()
})

afterEach(() => {
  removeFakeBridge()
})

describe('connect', () => {
  it('shows a connecting tab under a temporary id, then gives it the session id and makes it active', async () => {
    const answer = deferred<ShellReply>()
    const { calls } = bridge({ ssh_connect: () => answer.promise })
    const store = freshStore()

    const result = store.connect(password, '/srv')
    expect(store.sessions).toHaveLength(1)
    expect(store.sessions[0]).toMatchObject({ host: 'h1', port: 22, username: 'ann', protocol: 'sftp', status: 'connecting', defaultRemotePath: '/srv' })
    expect(store.sessions[0]!.sessionId).toMatch(/^temp-\d+$/)

    answer.resolve({ ok: 'abc' })
    await expect(result).resolves.toBe('abc')
    expect(store.sessions).toEqual([expect.objectContaining({ sessionId: 'abc', status: 'connected', defaultRemotePath: '/srv' })])
    expect(store.activeSessionId).toBe('abc')
    expect(store.activeSession?.host).toBe('h1')
    expect(localStorage.getItem(ACTIVE_SESSION_STORAGE_KEY)).toBe('abc')
    expect(calls[0]).toEqual({
      cmd: 'ssh_connect',
      args: { config: { host: 'h1', port: 22, username: 'ann', auth: { type: 'Password', value: 's3cret' }, cols: 121, rows: 36, term: 'xterm-256color' } },
    })
  })

  it('sends the size and terminal type the request names', async () => {
    const { calls } = connectingBridge()
    await freshStore().connect({ ...agent, cols: 90, rows: 30, term: 'vt100' })
    expect(calls[0]!.args.config).toMatchObject({ cols: 90, rows: 30, term: 'vt100' })
  })

  it.each<[string, ShellReply, string]>([
    ['the back end\'s text', { error: 'Connection to h1:22 timed out after 10 seconds' }, 'Connection to h1:22 timed out after 10 seconds'],
    ['the fallback for an empty text', { error: '' }, 'Connection failed'],
  ])('fails with %s and leaves no tab', async (_, reply, message) => {
    bridge({ ssh_connect: () => reply })
    const store = freshStore()
    await expect(store.connect(password)).rejects.toThrow(new Error(message))
    expect(store.sessions).toEqual([])
    expect(store.activeSessionId).toBeNull()
    expect(storedRequests()).toEqual({})
  })

  it('gives two connects started in the same millisecond different temporary ids', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1000)
    bridge({ ssh_connect: () => new Promise(() => {}) })
    const store = freshStore()
    void store.connect(password)
    void store.connect(agent)
    expect(store.sessions.map((tab) => tab.sessionId)).toEqual(['temp-1000', 'temp-1001'])
  })
})

describe('closing a tab while its connect runs', () => {
  it('disconnects the session as soon as the connect answers and keeps nothing of it', async () => {
    const answer = deferred<ShellReply>()
    const replies: Promise<ShellReply>[] = [Promise.resolve({ ok: 'first' }), answer.promise]
    const { calls } = bridge({ ssh_connect: () => replies.shift()! })
    const store = freshStore()
    await store.connect(agent)
    const earlier = store.activeSessionId

    const result = store.connect(password)
    const tempId = store.sessions[1]!.sessionId
    await store.disconnect(tempId)
    expect(store.sessions.map((tab) => tab.sessionId)).not.toContain(tempId)

    answer.resolve({ ok: 'late-id' })
    await expect(result).rejects.toThrow(CONNECT_ABANDONED)
    expect(calls.filter((call) => call.cmd === 'ssh_disconnect').map((call) => call.args.sessionId)).toEqual([tempId, 'late-id'])
    expect(store.sessions.map((tab) => tab.sessionId)).not.toContain('late-id')
    expect(store.activeSessionId).toBe(earlier)
    expect(Object.keys(storedRequests())).not.toContain('late-id')
  })

  it('does the same when the connect answers while the disconnect of the temporary id is still on its way', async () => {
    const answer = deferred<ShellReply>()
    const disconnectAnswer = deferred<ShellReply>()
    const { calls } = bridge({ ssh_connect: () => answer.promise, ssh_disconnect: () => disconnectAnswer.promise })
    const store = freshStore()
    const result = store.connect(password)
    const closing = store.disconnect(store.sessions[0]!.sessionId)
    answer.resolve({ ok: 'late-id' })
    await flush()
    disconnectAnswer.resolve({ ok: null })
    await expect(result).rejects.toThrow(CONNECT_ABANDONED)
    await closing
    expect(calls.filter((call) => call.cmd === 'ssh_disconnect').map((call) => call.args.sessionId)).toContain('late-id')
    expect(store.sessions).toEqual([])
    expect(store.activeSessionId).toBeNull()
  })

  it('a connect that fails after its tab was closed just fails', async () => {
    const answer = deferred<ShellReply>()
    const { calls } = bridge({ ssh_connect: () => answer.promise })
    const store = freshStore()
    const result = store.connect(password)
    await store.disconnect(store.sessions[0]!.sessionId)
    answer.resolve({ error: 'Authentication failed: invalid password' })
    await expect(result).rejects.toThrow('Authentication failed: invalid password')
    expect(calls.filter((call) => call.cmd === 'ssh_disconnect')).toHaveLength(1)
  })
})

describe('connectFtp', () => {
  it.each([
    [{ secure: true, password: 'pw', allowInvalidCerts: true }, 'ftps', { password: 'pw', secure: true, allowInvalidCerts: true }],
    [{ secure: false, password: '' }, 'ftp', { password: null, secure: false, allowInvalidCerts: false }],
    [{ secure: false }, 'ftp', { password: null, secure: false, allowInvalidCerts: false }],
  ])('%o opens a %s tab and sends %o', async (extra, protocol, sent) => {
    const { calls } = connectingBridge()
    const store = freshStore()
    const id = await store.connectFtp({ host: 'f', port: 21, username: 'u', ...extra }, '/pub')
    expect(store.sessions[0]).toMatchObject({ sessionId: id, protocol, status: 'connected', defaultRemotePath: '/pub', allowInvalidCerts: sent.allowInvalidCerts })
    expect(calls[0]).toEqual({ cmd: 'ftp_connect', args: { host: 'f', port: 21, username: 'u', ...sent } })
  })

  it('fails with "FTP Connection failed" when the back end gives no text', async () => {
    bridge({ ftp_connect: () => ({ error: '' }) })
    const store = freshStore()
    await expect(store.connectFtp({ host: 'f', port: 21, username: 'u', secure: false })).rejects.toThrow(new Error('FTP Connection failed'))
    expect(store.sessions).toEqual([])
  })
})

describe('remembered requests in session storage', () => {
  it('hold no password and no passphrase, while memory keeps them whole', async () => {
    const { calls } = connectingBridge()
    const store = freshStore()
    await store.connect(password)
    await store.connect(keyFile)
    await store.connect(agent)
    await store.connectFtp({ host: 'f', port: 21, username: 'u', password: 'ftp-pw', secure: false })

    expect(storedRequests()).toEqual({
      s1: { ...password, auth: { type: 'Password', value: '' } },
      s2: { ...keyFile, auth: { type: 'KeyFile', value: { path: '/k/id' } } },
      s3: agent,
      'ftp-4': { host: 'f', port: 21, username: 'u', secure: false, allowInvalidCerts: false },
    })
    expect(JSON.stringify(storedRequests())).not.toMatch(/s3cret|pp|ftp-pw/)

    await store.reconnect('s1')
    expect(calls.at(-2)).toMatchObject({ cmd: 'ssh_connect', args: { config: { auth: { type: 'Password', value: 's3cret' } } } })
  })

  it('are read back after a reload and forgotten when their session closes', async () => {
    connectingBridge()
    await freshStore().connect(keyFile)
    const reloaded = freshStore()
    const { calls } = connectingBridge({}, 'new-')
    await reloaded.reconnect('s1')
    expect(calls[0]!.args.config.auth).toEqual({ type: 'KeyFile', value: { path: '/k/id' } })
    expect(Object.keys(storedRequests())).toEqual(['new-s1'])
  })

  it.each([
    ['nothing', null],
    ['unreadable text', '{not json'],
    ['a list', '[1,2]'],
  ])('start empty from %s', async (_, text) => {
    if (text !== null) sessionStorage.setItem(LAST_CONNECT_CONFIGS_KEY, text)
    bridge()
    await expect(freshStore().reconnect('s1')).rejects.toThrow(NO_RECONNECT_CONFIG)
  })

  it('ignore a storage that refuses writes', async () => {
    connectingBridge()
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string) {
      if (key === LAST_CONNECT_CONFIGS_KEY) throw new Error('QuotaExceededError')
    })
    await expect(freshStore().connect(password)).resolves.toBe('s1')
  })
})

describe('reconnect', () => {
  it('adds the new tab at the end, closes the old session and makes the new one active', async () => {
    const { calls } = connectingBridge()
    const store = freshStore()
    await store.connect({ ...password, host: 'a' }, '/home/ann')
    await store.connect({ ...password, host: 'b' })
    store.setActiveSession('s1')

    await expect(store.reconnect('s1')).resolves.toBe('s3')
    expect(store.sessions.map((tab) => [tab.sessionId, tab.host, tab.defaultRemotePath])).toEqual([['s2', 'b', undefined], ['s3', 'a', '/home/ann']])
    expect(store.activeSessionId).toBe('s3')
    expect(calls.filter((call) => call.cmd === 'ssh_disconnect').map((call) => call.args.sessionId)).toEqual(['s1'])
    expect(Object.keys(storedRequests()).sort()).toEqual(['s2', 's3'])
  })

  it('reconnects an FTP session with the old tab\'s certificate choice when the request has none', async () => {
    sessionStorage.setItem(LAST_CONNECT_CONFIGS_KEY, JSON.stringify({ 'ftp-old': { host: 'f', port: 21, username: 'u', password: 'pw', secure: true } }))
    const { calls } = connectingBridge({ ssh_list_sessions: () => ({ ok: [] }) })
    const store = freshStore()
    store.sessions.push({ sessionId: 'ftp-old', host: 'f', port: 21, username: 'u', protocol: 'ftps', status: 'connected', allowInvalidCerts: true })
    await store.reconnect('ftp-old')
    expect(calls[0]).toMatchObject({ cmd: 'ftp_connect', args: { allowInvalidCerts: true, secure: true } })
  })

  it('leaves the old session alone when the new connect fails', async () => {
    let fail = false
    const { calls } = connectingBridge({ ssh_connect: () => (fail ? { error: 'Failed to connect to h1:22: refused' } : { ok: 's1' }) })
    const store = freshStore()
    await store.connect(password)
    fail = true
    await expect(store.reconnect('s1')).rejects.toThrow('Failed to connect to h1:22: refused')
    expect(store.sessions.map((tab) => tab.sessionId)).toEqual(['s1'])
    expect(store.activeSessionId).toBe('s1')
    expect(calls.some((call) => call.cmd === 'ssh_disconnect')).toBe(false)
  })

  it('fails without a remembered request', async () => {
    bridge()
    await expect(freshStore().reconnect('nope')).rejects.toThrow(new Error(NO_RECONNECT_CONFIG))
  })
})

describe('automatic reconnects', () => {
  it('are refused after a reload for a password session, without calling the server', async () => {
    connectingBridge()
    const ids = [await freshStore().connect(password), await freshStore().connectFtp({ host: 'f', port: 21, username: 'u', password: 'pw', secure: false })]
    const reloaded = freshStore()
    const { calls } = connectingBridge()

    for (const id of ids) {
      const error = await reloaded.reconnect(id, { automatic: true }).catch((e) => e)
      expect(error).toBeInstanceOf(AutoReconnectStopped)
      expect(error.message).toBe(RECONNECT_NEEDS_PASSWORD)
      expect(stopsAutoReconnect(error)).toBe(true)
    }
    expect(calls).toEqual([])
  })

  it('still run after a reload for key-file and agent sessions, and for a password session in the same page', async () => {
    connectingBridge()
    const ids = [await freshStore().connect(keyFile), await freshStore().connect(agent)]
    const reloaded = freshStore()
    connectingBridge({}, 'new-')
    await expect(reloaded.reconnect(ids[0]!, { automatic: true })).resolves.toBe('new-s1')
    await expect(reloaded.reconnect(ids[1]!, { automatic: true })).resolves.toBe('new-s2')

    const store = freshStore()
    connectingBridge({}, 'same-')
    const id = await store.connect(password)
    await expect(store.reconnect(id, { automatic: true })).resolves.toBe('same-s2')
  })

  it('stop after the server refuses the credentials, but not after a network failure', async () => {
    const replies: ShellReply[] = [
      { ok: 's1' },
      { error: 'Connection to h1:22 timed out after 10 seconds' },
      { error: 'Authentication failed: invalid password' },
      { ok: 's2' },
    ]
    const { calls } = bridge({ ssh_connect: () => replies.shift()! })
    const store = freshStore()
    await store.connect(password)

    const network = await store.reconnect('s1', { automatic: true }).catch((e) => e)
    expect(stopsAutoReconnect(network)).toBe(false)
    const refused = await store.reconnect('s1', { automatic: true }).catch((e) => e)
    expect(refused.message).toBe('Authentication failed: invalid password')
    expect(stopsAutoReconnect(refused)).toBe(true)

    const connects = calls.filter((call) => call.cmd === 'ssh_connect').length
    await expect(store.reconnect('s1', { automatic: true })).rejects.toThrow(new AutoReconnectStopped(RECONNECT_AFTER_AUTH_FAILURE))
    expect(calls.filter((call) => call.cmd === 'ssh_connect')).toHaveLength(connects)

    // The user may still try by hand.
    await expect(store.reconnect('s1')).resolves.toBe('s2')
  })
})

describe('disconnect', () => {
  it('activates the first remaining tab, not the neighbour, and clears the active id with the last tab', async () => {
    connectingBridge()
    const store = freshStore()
    await store.connect(password)
    await store.connect(keyFile)
    await store.connect(agent)
    store.setActiveSession('s2')

    await store.disconnect('s2')
    expect(store.sessions.map((tab) => tab.sessionId)).toEqual(['s1', 's3'])
    expect(store.activeSessionId).toBe('s1')
    expect(localStorage.getItem(ACTIVE_SESSION_STORAGE_KEY)).toBe('s1')

    await store.disconnect('s3')
    expect(store.activeSessionId).toBe('s1')
    await store.disconnect('s1')
    expect(store.activeSessionId).toBeNull()
    expect(localStorage.getItem(ACTIVE_SESSION_STORAGE_KEY)).toBeNull()
    expect(storedRequests()).toEqual({})
  })

  it('removes the tab even when the back end fails, and only logs the error', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    connectingBridge({ ssh_disconnect: () => ({ error: 'boom' }) })
    const store = freshStore()
    await store.connect(password)
    await expect(store.disconnect('s1')).resolves.toBeUndefined()
    expect(store.sessions).toEqual([])
    expect(log).toHaveBeenCalledWith('Error during disconnect:', 'boom')
  })
})

describe('restoreSessions', () => {
  const rows = [
    { session_id: 'a', host: 'h', port: 22, username: 'u', protocol: 'sftp' },
    { session_id: 'ftp-b', host: 'f', port: 21, username: 'v', protocol: 'ftps' },
    { session_id: 'c', host: 'g', port: 22, username: 'w', protocol: '' },
  ]

  it.each([
    ['the stored id when it names a session', 'ftp-b', 'ftp-b'],
    ['the first session otherwise', 'gone', 'a'],
  ])('rebuilds the tabs and activates %s', async (_, storedId, expected) => {
    localStorage.setItem(ACTIVE_SESSION_STORAGE_KEY, storedId)
    bridge({ ssh_list_sessions: () => ({ ok: rows }) })
    const store = freshStore()
    await store.restoreSessions()
    expect(store.sessions).toEqual([
      { sessionId: 'a', host: 'h', port: 22, username: 'u', protocol: 'sftp', status: 'connected', allowInvalidCerts: false },
      { sessionId: 'ftp-b', host: 'f', port: 21, username: 'v', protocol: 'ftps', status: 'connected', allowInvalidCerts: false },
      { sessionId: 'c', host: 'g', port: 22, username: 'w', protocol: 'sftp', status: 'connected', allowInvalidCerts: false },
    ])
    expect(store.activeSessionId).toBe(expected)
    expect(localStorage.getItem(ACTIVE_SESSION_STORAGE_KEY)).toBe(expected)
  })

  it('empties everything when the back end holds no session', async () => {
    connectingBridge()
    const store = freshStore()
    await store.connect(password)
    bridge({ ssh_list_sessions: () => ({ ok: [] }) })
    await store.restoreSessions()
    expect(store.sessions).toEqual([])
    expect(store.activeSessionId).toBeNull()
    expect(localStorage.getItem(ACTIVE_SESSION_STORAGE_KEY)).toBeNull()
  })

  it('logs a failure and changes nothing', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    connectingBridge()
    const store = freshStore()
    await store.connect(password)
    bridge({ ssh_list_sessions: () => ({ error: 'down' }) })
    await store.restoreSessions()
    await flush()
    expect(store.sessions.map((tab) => tab.sessionId)).toEqual(['s1'])
    expect(log).toHaveBeenCalledWith('Failed to restore active sessions from backend:', 'down')
  })
})
