import { defineStore } from 'pinia'
import { computed, ref, watch } from 'vue'
import { getVersion, listen } from '../shell'
import { cancelUpdateDownload, checkForUpdate, downloadAndInstallUpdate as downloadUpdate, updateServiceHost } from '../api/updater'
import type { UpdateCheckResult } from '../types/app'
import { AUTO_CHECK_STORAGE_KEY, DISMISSED_VERSION_STORAGE_KEY } from '../utils/storageKeys'
import { inDesktopShell } from '../composables/desktopShell'
import { FALLBACK_VERSION } from '../composables/settingsDialog'

export type { UpdateCheckResult }
export const UPDATE_PROGRESS_EVENT = 'app:update-progress'
/** How long the installing state stays after the back end reported success. */
export const INSTALLING_CLEAR_DELAY_MS = 1200


/** The payload of "app:update-progress". */
export interface UpdateDownloadProgress {
  downloadedBytes: number
  totalBytes: number
  percent: number
  phase: 'downloading' | 'cancelled' | 'extracting' | 'installing' | 'completed'
  message: string
}

function messageOf(error: unknown, fallback: string): string {
  if (typeof error === 'string') return error
  const message = (error as { message?: unknown } | null)?.message
  return typeof message === 'string' ? message : fallback
}

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

/**
 * Everything about updates: the check, the download and its cancellation, the
 * progress events, and the two stored settings (the automatic check at start-up
 * and the version whose notice was dismissed).
 */
export const useUpdaterStore = defineStore('updater', () => {
  const checking = ref(false)
  const downloading = ref(false)
  const installing = ref(false)
  const updateAvailable = ref(false)
  const currentVersion = ref(FALLBACK_VERSION)
  const latestVersion = ref<string | null>(null)
  const downloadUrl = ref<string | null>(null)
  // Sent back with the download: the back end opens nothing that this does not sign.
  const signature = ref<string | null>(null)
  const releaseNotes = ref<string | null>(null)
  const pubDate = ref<string | null>(null)
  const platform = ref('')
  const arch = ref('')
  const downloadedBytes = ref(0)
  const totalBytes = ref(0)
  const progressPercent = ref(0)
  const statusMessage = ref<string | null>(null)
  const errorMessage = ref<string | null>(null)
  const lastCheckedAt = ref<number | null>(null)
  /** The host the check asks; null: this build has no update service; undefined: not known (yet). */
  const serviceHost = ref<string | null | undefined>(undefined)
  const autoCheckOnStartup = ref(readStorage(AUTO_CHECK_STORAGE_KEY) !== 'false')
  const dismissedVersion = ref<string | null>(readStorage(DISMISSED_VERSION_STORAGE_KEY))

  const showHeaderUpdateBadge = computed(
    () => updateAvailable.value && !!latestVersion.value && latestVersion.value !== dismissedVersion.value,
  )

  watch(autoCheckOnStartup, (on) => {
    try {
      localStorage.setItem(AUTO_CHECK_STORAGE_KEY, on ? 'true' : 'false')
    } catch {
      // storage unavailable: the choice lasts for this page only
    }
  })
  watch(dismissedVersion, (version) => {
    try {
      if (version) localStorage.setItem(DISMISSED_VERSION_STORAGE_KEY, version)
      else localStorage.removeItem(DISMISSED_VERSION_STORAGE_KEY)
    } catch {
      // as above
    }
  })

  if (inDesktopShell()) {
    getVersion()
      .then((version) => {
        if (version) currentVersion.value = version
      })
      .catch((error) => console.warn('Failed to read live app version:', error))
    updateServiceHost()
      .then((host) => { serviceHost.value = host })
      .catch((error) => console.warn('Failed to read the update service:', error))
  }

  let listening = false
  let attaching: Promise<void> | null = null

  function onProgress(progress: UpdateDownloadProgress) {
    downloadedBytes.value = progress.downloadedBytes
    totalBytes.value = progress.totalBytes
    progressPercent.value = progress.percent
    statusMessage.value = progress.message
    downloading.value = progress.phase === 'downloading' || progress.phase === 'extracting'
    installing.value = progress.phase === 'installing'
  }

  async function ensureProgressListener(): Promise<void> {
    if (listening) return
    if (attaching) return attaching
    if (!inDesktopShell()) return
    attaching = listen<UpdateDownloadProgress>(UPDATE_PROGRESS_EVENT, (event) => onProgress(event.payload))
      .then(() => {
        listening = true
      })
      .catch((error) => console.warn(`Failed to listen to ${UPDATE_PROGRESS_EVENT}:`, error))
      .finally(() => {
        attaching = null
      })
    return attaching
  }

  async function checkForUpdates(options: { silent?: boolean } = {}): Promise<UpdateCheckResult | null> {
    if (checking.value || downloading.value || installing.value) return null
    const silent = !!options.silent
    checking.value = true
    errorMessage.value = null
    if (!silent) statusMessage.value = 'Checking the Brinvale update service for a newer release...'
    try {
      await ensureProgressListener()
      const result = await checkForUpdate()
      if (result.currentVersion) currentVersion.value = result.currentVersion
      latestVersion.value = result.latestVersion || null
      updateAvailable.value = result.updateAvailable
      downloadUrl.value = result.downloadUrl
      signature.value = result.signature
      releaseNotes.value = result.notes
      pubDate.value = result.pubDate
      platform.value = result.platform
      arch.value = result.arch
      lastCheckedAt.value = Date.now()
      if (result.updateAvailable) {
        if (!silent) dismissedVersion.value = null
        statusMessage.value = `Update v${result.latestVersion} is ready to install.`
      } else {
        statusMessage.value = `Brinvale v${currentVersion.value} is up to date.`
      }
      return result
    } catch (error) {
      const message = messageOf(error, 'Unable to check for updates.')
      if (!silent) {
        errorMessage.value = message
        statusMessage.value = null
      }
      return null
    } finally {
      checking.value = false
    }
  }

  async function downloadAndInstallUpdate(): Promise<boolean> {
    if (!downloadUrl.value || downloading.value || installing.value) return false
    const version = latestVersion.value || 'latest'
    errorMessage.value = null
    downloading.value = true
    installing.value = false
    downloadedBytes.value = 0
    totalBytes.value = 0
    progressPercent.value = 0
    statusMessage.value = `Starting download for Brinvale v${version}...`
    try {
      await ensureProgressListener()
      await downloadUpdate(downloadUrl.value, version, signature.value)
      downloading.value = false
      setTimeout(() => {
        installing.value = false
      }, INSTALLING_CLEAR_DELAY_MS)
      return true
    } catch (error) {
      const message = messageOf(error, 'Update installation failed.')
      downloading.value = false
      installing.value = false
      if (!message.toLowerCase().includes('cancelled')) errorMessage.value = message
      return false
    }
  }

  async function cancelDownload(): Promise<void> {
    if (!downloading.value) return
    try {
      await cancelUpdateDownload()
    } catch {
      // the download then ends on its own
    } finally {
      downloading.value = false
      installing.value = false
    }
  }

  function dismissUpdate() {
    if (latestVersion.value) dismissedVersion.value = latestVersion.value
  }

  return {
    checking,
    downloading,
    installing,
    updateAvailable,
    currentVersion,
    latestVersion,
    downloadUrl,
    releaseNotes,
    pubDate,
    platform,
    arch,
    downloadedBytes,
    totalBytes,
    progressPercent,
    statusMessage,
    errorMessage,
    lastCheckedAt,
    serviceHost,
    autoCheckOnStartup,
    dismissedVersion,
    showHeaderUpdateBadge,
    checkForUpdates,
    downloadAndInstallUpdate,
    cancelDownload,
    dismissUpdate,
  }
})

const UPDATE_BYTE_UNITS = ['B', 'KB', 'MB', 'GB'] as const

/** A byte count of the update download: no decimal for B and KB, one for MB and GB. */
export function formatUpdateBytes(bytes: number | null | undefined): string {
  if (!bytes || !Number.isFinite(bytes) || bytes <= 0) return '0 B'
  let value = bytes
  let unit = 0
  while (value >= 1024 && unit < UPDATE_BYTE_UNITS.length - 1) {
    value /= 1024
    unit += 1
  }
  return `${value.toFixed(unit < 2 ? 0 : 1)} ${UPDATE_BYTE_UNITS[unit]}`
}
