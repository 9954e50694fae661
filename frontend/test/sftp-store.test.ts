import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import type { ShellReply } from '../app/shell/types'
import { useSettingsStore } from '../app/stores/settings'
import { useSftpStore } from '../app/stores/sftp'
import { useSshStore } from '../app/stores/ssh'
import { isInsideListedSubfolder, normalizeCachePath, remoteCacheKey, useBrowserListings } from '../app/stores/sftp/browser'
import { flush, installFakeBridge, removeFakeBridge } from './fake-bridge'

type Pending = { cmd: string; args: any; resolve: (reply: ShellReply) => void }

/** A bridge whose listing replies the test releases one by one, in any order. */
function controlledBridge() {
  const pending: Pending[] = []
  const bridge = installFakeBridge((cmd, args) => {
    if (cmd === 'sftp_list_remote' || cmd === 'sftp_list_local') {
      return new Promise<ShellReply>((resolve) => pending.push({ cmd, args, resolve }))
    }
    return { ok: null }
  })
  const listings = (cmd: string) => bridge.calls.filter((call) => call.cmd === cmd)
  return { pending, listings }
}

const entry = (name: string, is_dir = false) => ({ name, path: `/x/${name}`, is_dir, is_symlink: false, size: 1, modified: 0, permissions: 0o644 })

/** A bridge that answers every listing at once with the requested path and one entry named after it. */
function answeringBridge(fail: (cmd: string, args: any) => string | null = () => null) {
  return installFakeBridge((cmd, args) => {
    const error = fail(cmd, args)
    if (error) return { error }
    if (cmd === 'sftp_list_remote') return { ok: [normalizeCachePath(args.path), [entry(`in-${args.path}`)]] }
    if (cmd === 'sftp_list_local') return { ok: [normalizeCachePath(args.dirPath ?? '/home/ann'), [entry('a'), entry('sub', true)]] }
    if (cmd === 'sftp_get_default_local_path') return { ok: '/home/ann' }
    return { ok: null }
  })
}

beforeEach(() => {
  setActivePinia(createPinia())
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  localStorage.clear()
  removeFakeBridge()
})

describe('cache keys', () => {
  it.each([
    ['/var/log/', '/var/log'],
    ['C:\\Users\\ann\\', 'C:/Users/ann'],
    ['/', '/'],
    ['', '/'],
    ['///', '/'],
  ])('%j is kept as %j', (path, key) => {
    expect(normalizeCachePath(path)).toBe(key)
  })

  it('prefixes the session id on the remote side', () => {
    expect(remoteCacheKey('abc', '/var/log/')).toBe('abc:/var/log')
  })

  it.each<[string, string[], string, boolean]>([
    ['/home/ann', ['sub', 'a.txt'], '/home/ann/a.txt', false],
    ['/home/ann', ['sub'], '/home/ann/sub/deep/x', true],
    ['/home/ann/', ['sub'], '/home/ann/sub/x', true],
    ['/home/ann', ['sub'], '/home/ann/other/x', false],
    ['/home/ann', ['sub'], '/srv/sub/x', false],
    ['', ['etc'], '/etc/passwd', true],
    ['C:\\work', ['src'], 'C:\\work\\src\\main.c', true],
  ])('in %s listing %j, a change to %s is inside a listed sub-folder: %s', (folder, names, changed, inside) => {
    expect(isInsideListedSubfolder(folder, names.map((name) => ({ name })), changed)).toBe(inside)
  })
})

describe('remote listings', () => {
  it('asks the server once for a folder opened twice within 60 s, and again in the background after that', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    const bridge = answeringBridge()
    const store = useSftpStore()
    await store.switchSession('s1', '/srv')
    await store.fetchRemoteDir('s1', '/srv/')
    await store.fetchRemoteDir('s1', '/srv')
    const lists = () => bridge.calls.filter((call) => call.cmd === 'sftp_list_remote').length
    expect(lists()).toBe(1)

    vi.setSystemTime(Date.now() + 60_001)
    const refresh = store.fetchRemoteDir('s1', '/srv')
    expect(store.remoteFiles.map((e) => e.name)).toEqual(['in-/srv'])
    expect(store.isBackgroundRefreshingRemote).toBe(true)
    expect(store.isLoadingRemote).toBe(false)
    await refresh
    expect(lists()).toBe(2)
    expect(store.isBackgroundRefreshingRemote).toBe(false)
  })

  it('shows folder B when A was asked for first and answers last; A is still remembered', async () => {
    const { pending, listings } = controlledBridge()
    const store = useSftpStore()
    store.switchSession('s1', '/a')
    const b = store.fetchRemoteDir('s1', '/b')
    await flush()
    expect(pending.map((p) => p.args.path)).toEqual(['/a', '/b'])
    pending[1]!.resolve({ ok: ['/b', [entry('b-file')]] })
    await b
    pending[0]!.resolve({ ok: ['/a', [entry('a-file')]] })
    await flush()
    expect(store.remotePath).toBe('/b')
    expect(store.remoteFiles.map((e) => e.name)).toEqual(['b-file'])
    expect(store.sessionRemotePaths.s1).toBe('/b')
    expect(store.isLoadingRemote).toBe(false)

    await store.fetchRemoteDir('s1', '/a')
    expect(listings('sftp_list_remote')).toHaveLength(2)
    expect(store.remoteFiles.map((e) => e.name)).toEqual(['a-file'])
  })

  it('drops a late failure of a superseded listing', async () => {
    const { pending } = controlledBridge()
    const store = useSftpStore()
    store.switchSession('s1', '/a')
    const b = store.fetchRemoteDir('s1', '/b')
    await flush()
    pending[1]!.resolve({ ok: ['/b', [entry('b-file')]] })
    await b
    pending[0]!.resolve({ error: 'Permission denied' })
    await flush()
    expect(store.remoteError).toBeNull()
    expect(store.remotePath).toBe('/b')
  })

  it('keeps the sessions apart: abc:/etc and xyz:/etc are separate records', async () => {
    const bridge = answeringBridge()
    const store = useSftpStore()
    await store.fetchRemoteDir('abc', '/etc')
    await store.fetchRemoteDir('xyz', '/etc')
    expect(bridge.calls.filter((c) => c.cmd === 'sftp_list_remote').map((c) => c.args.sessionId)).toEqual(['abc', 'xyz'])
  })

  it('keeps a stale folder shown with no error when its refresh fails, and shows the error of a failed first listing', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    let failing = false
    answeringBridge(() => (failing ? 'Connection lost' : null))
    const store = useSftpStore()
    await store.switchSession('s1', '/srv')
    vi.setSystemTime(Date.now() + 61_000)
    failing = true
    await store.fetchRemoteDir('s1', '/srv')
    expect(store.remoteError).toBeNull()
    expect(store.remoteFiles.map((e) => e.name)).toEqual(['in-/srv'])

    await store.fetchRemoteDir('s1', '/elsewhere')
    expect(store.remoteError).toBe('Connection lost')
  })

  it('shows the last folder at once when switching back to a session, and resets the side when its tab closes', async () => {
    const bridge = answeringBridge()
    const store = useSftpStore()
    await store.switchSession('s1', '/one')
    await store.switchSession('s2', '/two')
    expect(store.remotePath).toBe('/two')
    void store.switchSession('s1')
    expect(store.remotePath).toBe('/one')
    expect(store.remoteFiles.map((e) => e.name)).toEqual(['in-/one'])
    await flush()
    expect(bridge.calls.filter((c) => c.cmd === 'sftp_list_remote')).toHaveLength(2)
    expect(localStorage.getItem('brinvale_last_remote_path_s1')).toBe('/one')

    store.clearSession('s1')
    expect(store.currentSessionId).toBeNull()
    expect(store.remotePath).toBe('.')
    expect(store.remoteFiles).toEqual([])
    await store.fetchRemoteDir('s1', '/one')
    expect(bridge.calls.filter((c) => c.cmd === 'sftp_list_remote')).toHaveLength(3)
  })

  it('starts a session at its stored last folder', async () => {
    localStorage.setItem('brinvale_last_remote_path_s9', '/var/www')
    const bridge = answeringBridge()
    const store = useSftpStore()
    await store.switchSession('s9')
    expect(bridge.calls.find((c) => c.cmd === 'sftp_list_remote')?.args).toEqual({ sessionId: 's9', path: '/var/www' })
  })
})

describe('local listings', () => {
  it('serves /home/ann/ and its canonical form from one answer', async () => {
    const bridge = answeringBridge()
    const store = useSftpStore()
    expect(await store.fetchLocalDir('/home/ann/')).toBe(true)
    expect(await store.fetchLocalDir('/home/ann')).toBe(true)
    expect(bridge.calls.filter((c) => c.cmd === 'sftp_list_local')).toHaveLength(1)
    expect(localStorage.getItem('brinvale_last_local_path')).toBe('/home/ann')
  })

  it('lists the default folder when the stored last folder is gone, and ends with no error', async () => {
    localStorage.setItem('brinvale_last_local_path', '/gone')
    const bridge = answeringBridge((cmd, args) => (cmd === 'sftp_list_local' && args.dirPath === '/gone' ? 'No such file or directory' : null))
    const store = useSftpStore()
    await store.initLocal()
    expect(store.localPath).toBe('/home/ann')
    expect(store.localError).toBeNull()
    expect(store.isLoadingLocal).toBe(false)
    expect(bridge.calls.filter((c) => c.cmd === 'sftp_list_local').map((c) => c.args.dirPath)).toEqual(['/gone', '/home/ann'])
  })
})

describe('a folder shown again after a failed listing', () => {
  it.each([
    ['remote', (store: ReturnType<typeof useSftpStore>, path: string) => store.fetchRemoteDir('s1', path), () => useSftpStore().remoteError],
    ['local', (store: ReturnType<typeof useSftpStore>, path: string) => store.fetchLocalDir(path), () => useSftpStore().localError],
  ] as const)('on the %s side, comes from the cache without the old error', async (_side, open, error) => {
    const bridge = answeringBridge((_cmd, args) => ((args.path ?? args.dirPath) === '/typo-dir2' ? 'Failed to read directory /typo-dir2' : null))
    const store = useSftpStore()
    await store.switchSession('s1', '/srv')
    await open(store, '/srv')
    await open(store, '/typo-dir2')
    expect(error()).toBe('Failed to read directory /typo-dir2')
    const asked = bridge.calls.length
    await open(store, '/srv')
    expect(bridge.calls.length).toBe(asked)
    expect(error()).toBeNull()
  })
})

describe('background refreshes', () => {
  it('refresh the shown folder at most once per 1.5 s per side, and never for a change inside a listed sub-folder', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    const bridge = answeringBridge()
    // The pipeline receives these through the browser part; the store does not export them.
    const browser = useBrowserListings()
    await browser.fetchLocalDir('/home/ann')
    await browser.switchSession('s1', '/srv')
    const count = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).length

    for (const name of ['a', 'b', 'c']) browser.triggerBackgroundLocalRefresh(`/home/ann/${name}`)
    browser.triggerBackgroundLocalRefresh('/home/ann/sub/deep.txt')
    browser.triggerBackgroundRemoteRefresh('s1', '/srv/x')
    browser.triggerBackgroundRemoteRefresh('s1', '/srv/y')
    browser.triggerBackgroundRemoteRefresh('other', '/srv/y')
    await flush()
    expect(count('sftp_list_local')).toBe(2)
    expect(count('sftp_list_remote')).toBe(2)

    vi.setSystemTime(Date.now() + 1000)
    browser.triggerBackgroundLocalRefresh('/home/ann/a')
    await flush()
    expect(count('sftp_list_local')).toBe(2)

    vi.setSystemTime(Date.now() + 600)
    browser.triggerBackgroundLocalRefresh('/home/ann/sub/x')
    await flush()
    expect(count('sftp_list_local')).toBe(2)
    browser.triggerBackgroundLocalRefresh('/home/ann/a')
    await flush()
    expect(count('sftp_list_local')).toBe(3)
    expect(browser.isBackgroundRefreshingLocal.value).toBe(false)
  })

  it('is not part of what the store exports', () => {
    installFakeBridge()
    const store = useSftpStore()
    expect('triggerBackgroundLocalRefresh' in store).toBe(false)
    expect(typeof store.switchSession).toBe('function')
  })
})

describe('folder-progress banners', () => {
  it('grow their counts from crawl progress of their own direction while scanning', async () => {
    installFakeBridge()
    const store = useSftpStore()
    await flush()
    store.activeFolderUpload = { isScanning: true, totalFiles: 5, totalFolders: 1 }
    store.activeFolderDownload = { isScanning: false, totalFiles: 0, totalFolders: 0 }
    const emit = (payload: object) => window.__BRINVALE_IPC__!.emit('sftp:crawl:progress', payload)
    emit({ scan_type: 'upload', files: 3, directories: 4 })
    emit({ scan_type: 'upload', files: 9, directories: 2 })
    emit({ scan_type: 'download', files: 7, directories: 7 })
    await flush()
    expect(store.activeFolderUpload).toMatchObject({ totalFiles: 9, totalFolders: 4 })
    expect(store.activeFolderDownload).toMatchObject({ totalFiles: 0, totalFolders: 0 })
  })
})

describe('cut and paste through the transfer queue', () => {
  it('removes a source only after its own transfer succeeded: a failed or skipped one stays', async () => {
    const bridge = installFakeBridge((cmd, args) => {
      if (cmd === 'sftp_upload' && args.localPath.endsWith('bad.txt')) return { error: 'Permission denied' }
      if (cmd === 'sftp_check_conflict') return { ok: { exists: args.path.endsWith('kept.txt'), size: 1, modified: 1 } }
      if (cmd === 'sftp_list_remote') return { ok: [args.path, []] }
      if (cmd === 'sftp_list_local') return { ok: [args.dirPath ?? '/home/ann', []] }
      return { ok: null }
    })
    const store = useSftpStore()
    await store.switchSession('s1', '/srv')
    store.conflictPolicy = 'skip'
    const local = (name: string) => ({ name, path: `/home/ann/${name}`, is_dir: false, is_symlink: false, size: 1, modified: 0 })
    store.cutToClipboard('local', [local('good.txt'), local('bad.txt'), local('kept.txt')])
    await store.pasteFromClipboard('remote', '/srv', 's1')
    const removed = bridge.calls.filter((call) => call.cmd === 'sftp_remove_local').map((call) => call.args.path)
    expect(removed).toEqual(['/home/ann/good.txt'])
    expect(store.clipboard?.files.map((file) => file.name)).toEqual(['bad.txt', 'kept.txt'])
    expect(store.failedTransfers.map((row) => row.error)).toEqual(['Permission denied', 'Skipped (file exists)'])
  })
})

describe('the FTP transfer mode in what the queue sends', () => {
  it('sends the settings\' mode with every download and upload, none with a copy between servers, and follows the cycle', async () => {
    localStorage.setItem('brinvale_ftp_transfer_mode', 'TEXT')
    const bridge = installFakeBridge((cmd) => {
      if (cmd === 'sftp_check_conflict') return { ok: { exists: false, size: 0, modified: 0 } }
      return { ok: null }
    })
    useSshStore().$patch({ sessions: [
      { sessionId: 'f1', host: 'ftp.example', port: 21, username: 'ann', protocol: 'ftp', status: 'connected' },
      { sessionId: 's1', host: 'ssh.example', port: 22, username: 'ann', protocol: 'sftp', status: 'connected' },
    ] as never })
    const store = useSftpStore()
    const settings = useSettingsStore()
    const file = (path: string) => ({ name: path.split('/').pop()!, path, is_dir: false, is_symlink: false, size: 3, modified: 0 })
    const sendAll = async () => {
      for (const session of ['f1', 's1']) {
        await store.startDownload(session, file('/srv/index.html'), '/home/ann')
        await store.startUpload(session, file('/home/ann/photo.jpg'), '/srv')
      }
      await store.transferRemoteToRemote('f1', 's1', file('/srv/a.txt'), '/in')
    }
    const modes = () => bridge.calls.filter((call) => ['sftp_download', 'sftp_upload', 'sftp_transfer_remote_to_remote'].includes(call.cmd))
      .map((call) => [call.cmd, call.args.sessionId ?? call.args.srcSessionId, call.args.ftpTransferMode])

    await sendAll()
    expect(settings.cycleFtpTransferMode()).toBe('binary')
    await sendAll()
    settings.cycleFtpTransferMode()
    await sendAll()
    const round = (mode: string) => [
      ['sftp_download', 'f1', mode], ['sftp_upload', 'f1', mode], ['sftp_download', 's1', mode], ['sftp_upload', 's1', mode],
      ['sftp_transfer_remote_to_remote', 'f1', undefined],
    ]
    expect(modes()).toEqual([...round('auto'), ...round('binary'), ...round('ascii')])
    await flush()
    expect(localStorage.getItem('brinvale_ftp_transfer_mode')).toBe('ascii')
  })
})
