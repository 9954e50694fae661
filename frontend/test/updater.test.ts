import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ShellReply } from '../app/shell/types'
import { flush, installFakeBridge, loadShell, removeFakeBridge } from './fake-bridge'

const AUTO = 'brinvale_auto_check_updates'
const DISMISSED = 'brinvale_dismissed_update_version'

const available = {
  updateAvailable: true,
  currentVersion: '1.0.5',
  latestVersion: '2.0.1',
  downloadUrl: 'https://brinvale.app/dl/Brinvale-2.0.1.AppImage',
  notes: 'Fixes',
  pubDate: '2026-12-01',
  signature: 'c2ln',
  platform: 'linux',
  arch: 'x86_64',
}
const upToDate = { ...available, updateAvailable: false, latestVersion: '1.0.5', downloadUrl: null, notes: null, pubDate: null, signature: null }

type Handler = (cmd: string, args: any) => ShellReply | Promise<ShellReply>
let bridge: ReturnType<typeof installFakeBridge>
let answer: Handler

beforeEach(() => {
  localStorage.clear()
  answer = () => ({ ok: null })
  bridge = installFakeBridge((cmd, args) => {
    if (cmd === 'plugin:app|version') return { ok: '1.0.5' }
    if (cmd.startsWith('plugin:event|')) return { ok: null }
    return answer(cmd, args)
  })
})

afterEach(() => {
  vi.useRealTimers()
  removeFakeBridge()
  localStorage.clear()
})

/** A fresh page: a new shell module (no listeners left) and a new store over the given storage. */
async function loadStore(stored: Record<string, string> = {}) {
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value)
  await loadShell()
  const { useUpdaterStore } = await import('../app/stores/updater')
  setActivePinia(createPinia())
  return useUpdaterStore()
}

const emit = (payload: unknown) => window.__BRINVALE_IPC__!.emit('app:update-progress', payload)
// The store's two questions at its start (the version, the update service) are left out.
const commands = () => bridge.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:') && c !== 'app_get_update_service')

describe('stored settings', () => {
  it('reads both keys once: anything but "false" keeps the automatic check on', async () => {
    expect((await loadStore()).autoCheckOnStartup).toBe(true)
    expect((await loadStore()).dismissedVersion).toBeNull()
    localStorage.clear()
    expect((await loadStore({ [AUTO]: 'false' })).autoCheckOnStartup).toBe(false)
    localStorage.clear()
    expect((await loadStore({ [AUTO]: 'no', [DISMISSED]: '2.0.0' })).autoCheckOnStartup).toBe(true)
    expect((await loadStore()).dismissedVersion).toBe('2.0.0')
  })

  it('writes every change: "true"/"false", and the dismissed version or no key', async () => {
    const updater = await loadStore()
    updater.autoCheckOnStartup = false
    await nextTick()
    expect(localStorage.getItem(AUTO)).toBe('false')
    updater.autoCheckOnStartup = true
    await nextTick()
    expect(localStorage.getItem(AUTO)).toBe('true')
    updater.dismissedVersion = '2.0.1'
    await nextTick()
    expect(localStorage.getItem(DISMISSED)).toBe('2.0.1')
    updater.dismissedVersion = ''
    await nextTick()
    expect(localStorage.getItem(DISMISSED)).toBeNull()
  })

  it('takes the running version from the shell', async () => {
    bridge = installFakeBridge((cmd) => (cmd === 'plugin:app|version' ? { ok: '1.2.3' } : { ok: null }))
    const updater = await loadStore()
    await flush()
    expect(updater.currentVersion).toBe('1.2.3')
  })
})

describe('checkForUpdates', () => {
  it('keeps the offer, shows the badge, and a dismissal hides it until a check by hand', async () => {
    answer = (cmd) => (cmd === 'app_check_for_updates' ? { ok: available } : { ok: null })
    const updater = await loadStore()
    const result = await updater.checkForUpdates({ silent: true })
    expect(result).toEqual(available)
    expect(updater.latestVersion).toBe('2.0.1')
    expect(updater.releaseNotes).toBe('Fixes')
    expect(updater.platform).toBe('linux')
    expect(updater.statusMessage).toBe('Update v2.0.1 is ready to install.')
    expect(updater.lastCheckedAt).not.toBeNull()
    expect(updater.showHeaderUpdateBadge).toBe(true)

    updater.dismissUpdate()
    expect(updater.dismissedVersion).toBe('2.0.1')
    expect(updater.showHeaderUpdateBadge).toBe(false)
    await updater.checkForUpdates({ silent: true })
    expect(updater.showHeaderUpdateBadge).toBe(false)  // a silent check keeps it dismissed
    await updater.checkForUpdates({ silent: false })
    expect(updater.dismissedVersion).toBeNull()
    expect(updater.showHeaderUpdateBadge).toBe(true)
    expect(bridge.calls.filter((c) => c.cmd === 'plugin:event|listen')).toHaveLength(1)
  })

  it('reports up to date, and an empty latest version shows no badge', async () => {
    answer = () => ({ ok: upToDate })
    const updater = await loadStore()
    await updater.checkForUpdates({ silent: false })
    expect(updater.statusMessage).toBe('Brinvale v1.0.5 is up to date.')
    answer = () => ({ ok: { ...available, latestVersion: '' } })
    await updater.checkForUpdates({ silent: true })
    expect(updater.latestVersion).toBeNull()
    expect(updater.showHeaderUpdateBadge).toBe(false)
  })

  it('shows a failure only when the user asked', async () => {
    answer = () => ({ error: 'Could not reach update server: timed out' })
    const updater = await loadStore()
    updater.statusMessage = 'before'
    expect(await updater.checkForUpdates({ silent: true })).toBeNull()
    expect(updater.errorMessage).toBeNull()
    expect(updater.statusMessage).toBe('before')
    await updater.checkForUpdates({ silent: false })
    expect(updater.errorMessage).toBe('Could not reach update server: timed out')
    expect(updater.statusMessage).toBeNull()
    expect(updater.checking).toBe(false)
  })

  it('starts no check while one runs', async () => {
    let release!: () => void
    answer = () => new Promise((resolve) => { release = () => resolve({ ok: upToDate }) })
    const updater = await loadStore()
    const first = updater.checkForUpdates({ silent: true })
    await flush()
    expect(updater.checking).toBe(true)
    expect(await updater.checkForUpdates({ silent: true })).toBeNull()
    release()
    await first
    expect(commands()).toEqual(['app_check_for_updates'])
  })
})

describe('downloadAndInstallUpdate', () => {
  it('sends the offer with its signature and follows the progress phases', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] })
    let finish!: () => void
    answer = (cmd) => {
      if (cmd === 'app_check_for_updates') return { ok: available }
      return new Promise((resolve) => { finish = () => resolve({ ok: '/tmp/brinvale-update-v2.0.1/x.AppImage' }) })
    }
    const updater = await loadStore()
    await updater.checkForUpdates({ silent: true })
    const done = updater.downloadAndInstallUpdate()
    expect(updater.statusMessage).toBe('Starting download for Brinvale v2.0.1...')
    expect(updater.downloading).toBe(true)
    await Promise.resolve()
    await Promise.resolve()
    await Promise.resolve()
    const call = bridge.calls.find((c) => c.cmd === 'app_download_and_install_update')
    expect(call?.args).toEqual({ downloadUrl: available.downloadUrl, version: '2.0.1', signature: 'c2ln' })

    emit({ downloadedBytes: 10, totalBytes: 100, percent: 10, phase: 'downloading', message: 'Downloading Brinvale v2.0.1...' })
    expect([updater.downloadedBytes, updater.totalBytes, updater.progressPercent]).toEqual([10, 100, 10])
    expect(updater.statusMessage).toBe('Downloading Brinvale v2.0.1...')
    emit({ downloadedBytes: 100, totalBytes: 100, percent: 100, phase: 'installing', message: 'Launching installer and restarting Brinvale...' })
    expect([updater.downloading, updater.installing]).toEqual([false, true])
    emit({ downloadedBytes: 100, totalBytes: 100, percent: 100, phase: 'completed', message: 'opened' })
    expect([updater.downloading, updater.installing]).toEqual([false, false])
    finish()
    expect(await done).toBe(true)
    expect(updater.downloading).toBe(false)
    vi.advanceTimersByTime(1200)
    expect(updater.installing).toBe(false)
  })

  it('sends "latest" without a known version, and does nothing without an address', async () => {
    const updater = await loadStore()
    expect(await updater.downloadAndInstallUpdate()).toBe(false)
    expect(commands()).toEqual([])
    answer = (cmd) => (cmd === 'app_check_for_updates' ? { ok: { ...available, latestVersion: '', signature: null } } : { error: 'Update package signature check failed' })
    await updater.checkForUpdates({ silent: true })
    const done = updater.downloadAndInstallUpdate()
    expect(updater.statusMessage).toBe('Starting download for Brinvale vlatest...')
    expect(await done).toBe(false)
    expect(bridge.calls.find((c) => c.cmd === 'app_download_and_install_update')?.args).toEqual({
      downloadUrl: available.downloadUrl,
      version: 'latest',
    })
    expect(updater.errorMessage).toBe('Update package signature check failed')
  })

  it('cancels at once, and the cancelled answer is no error', async () => {
    let fail!: () => void
    answer = (cmd) => {
      if (cmd === 'app_check_for_updates') return { ok: available }
      if (cmd === 'app_cancel_update_download') {
        fail()
        return { ok: null }
      }
      return new Promise((resolve) => { fail = () => resolve({ error: 'Update download cancelled' }) })
    }
    const updater = await loadStore()
    await updater.checkForUpdates({ silent: true })
    const done = updater.downloadAndInstallUpdate()
    await flush()
    await updater.cancelDownload()
    expect([updater.downloading, updater.installing]).toEqual([false, false])
    expect(await done).toBe(false)
    expect(updater.errorMessage).toBeNull()
    expect(commands()).toEqual(['app_check_for_updates', 'app_download_and_install_update', 'app_cancel_update_download'])
    await updater.cancelDownload()  // nothing runs: no call
    expect(commands()).toHaveLength(3)
  })
})
