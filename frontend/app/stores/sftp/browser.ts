import { ref } from 'vue'
import * as filesApi from '~/api/files'
import { errorMessage } from '~/utils/files/errors'
import { LAST_LOCAL_PATH_KEY, LAST_REMOTE_PATH_PREFIX } from '~/utils/storageKeys'
import { LOCAL_SIDE, type GitRepoStatus, type LocalFileEntry, type SftpFileEntry } from '~/types/files'

/** How long a remembered listing counts as fresh. */
export const LISTING_TTL_MS = 60_000
/** The shortest time between two background refreshes of one side. */
export const BACKGROUND_REFRESH_THROTTLE_MS = 1500

export interface CacheRecord<T> {
  timestamp: number
  canonical: string
  entries: T[]
}

export interface FetchOptions {
  force?: boolean
  background?: boolean
}

/** A path as a cache key: backslashes become slashes, trailing slashes go, "" becomes "/". */
export function normalizeCachePath(path: string): string {
  const trimmed = path.replace(/\\/g, '/').replace(/\/+$/, '')
  return trimmed === '' ? '/' : trimmed
}

export function remoteCacheKey(sessionId: string, path: string): string {
  return `${sessionId}:${normalizeCachePath(path)}`
}

/**
 * Whether a changed path lies inside a sub-folder that the listing of `folder`
 * shows; a change in the folder itself or outside it answers false.
 */
export function isInsideListedSubfolder(folder: string, entries: readonly { name: string }[], changed: string): boolean {
  const base = folder.replace(/\\/g, '/').replace(/\/+$/, '')
  const path = changed.replace(/\\/g, '/')
  const prefix = base === '' ? '/' : `${base}/`
  if (!path.startsWith(prefix)) return false
  const rest = path.slice(prefix.length)
  const slash = rest.indexOf('/')
  if (slash < 0) return false
  const first = rest.slice(0, slash)
  return entries.some((entry) => entry.name === first)
}

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

function writeStorage(key: string, value: string): void {
  try {
    localStorage.setItem(key, value)
  } catch {
    // Storage full or refused: the last folder is a convenience only.
  }
}

/**
 * The listings of both panes with their cache: a remembered listing shows at
 * once and is refreshed when older than a minute, and of overlapping requests
 * of one side (for remote ones: of one session) only the latest started is shown.
 */
export function useBrowserListings() {
  const currentSessionId = ref<string | null>(null)
  const remotePath = ref('.')
  const remoteFiles = ref<SftpFileEntry[]>([])
  const selectedRemotePath = ref<string | null>(null)
  const isLoadingRemote = ref(false)
  const isBackgroundRefreshingRemote = ref(false)
  const remoteError = ref<string | null>(null)
  const sessionRemotePaths = ref<Record<string, string>>({})
  const sessionRemoteFiles = ref<Record<string, SftpFileEntry[]>>({})

  const localPath = ref('')
  const localFiles = ref<LocalFileEntry[]>([])
  const selectedLocalPath = ref<string | null>(null)
  const isLoadingLocal = ref(false)
  const isBackgroundRefreshingLocal = ref(false)
  const localError = ref<string | null>(null)

  const localGitStatus = ref<GitRepoStatus | null>(null)
  const remoteGitStatus = ref<GitRepoStatus | null>(null)

  let remoteCache: Record<string, CacheRecord<SftpFileEntry>> = {}
  let localCache: Record<string, CacheRecord<LocalFileEntry>> = {}
  let localGeneration = 0
  const remoteGenerations: Record<string, number> = {}
  let lastLocalBackgroundRefresh = -Infinity
  let lastRemoteBackgroundRefresh = -Infinity

  const isFresh = (record: CacheRecord<unknown>) => Date.now() - record.timestamp < LISTING_TTL_MS

  // A folder shown is a listing that worked: the error of an earlier one (a mistyped
  // path, say) goes, also when the folder comes from the cache.
  function showLocal(canonical: string, entries: LocalFileEntry[]) {
    localPath.value = canonical
    localFiles.value = entries
    selectedLocalPath.value = null
    localError.value = null
  }

  function showRemote(canonical: string, entries: SftpFileEntry[]) {
    remotePath.value = canonical
    remoteFiles.value = entries
    selectedRemotePath.value = null
    remoteError.value = null
  }

  function remember(sessionId: string, canonical: string, entries: SftpFileEntry[]) {
    sessionRemotePaths.value = { ...sessionRemotePaths.value, [sessionId]: canonical }
    sessionRemoteFiles.value = { ...sessionRemoteFiles.value, [sessionId]: entries }
  }

  async function fetchLocalGitStatus(path: string | null = localPath.value): Promise<void> {
    if (!path) return
    try {
      localGitStatus.value = await filesApi.gitStatus(LOCAL_SIDE, path)
    } catch {
      localGitStatus.value = null
    }
  }

  async function fetchRemoteGitStatus(sessionId: string | null, path: string | null = remotePath.value): Promise<void> {
    if (!sessionId || !path) return
    try {
      remoteGitStatus.value = await filesApi.gitStatus({ kind: 'remote', sessionId }, path)
    } catch {
      remoteGitStatus.value = null
    }
  }

  async function fetchLocalDir(path?: string | null, options: FetchOptions = {}): Promise<boolean> {
    const generation = ++localGeneration
    const requested = path !== undefined ? path : (localPath.value || null)
    const key = requested === null ? null : normalizeCachePath(requested)
    const record = key === null ? undefined : localCache[key]
    const latest = () => generation === localGeneration

    if (record && !options.force) {
      showLocal(record.canonical, record.entries)
      if (isFresh(record)) {
        isLoadingLocal.value = false
        isBackgroundRefreshingLocal.value = false
        return true
      }
      isBackgroundRefreshingLocal.value = true
    } else if (options.background) {
      isBackgroundRefreshingLocal.value = true
    } else {
      isLoadingLocal.value = true
      localError.value = null
    }

    try {
      const [canonical, entries] = await filesApi.listLocal(requested)
      const fresh: CacheRecord<LocalFileEntry> = { timestamp: Date.now(), canonical, entries }
      if (key !== null) localCache[key] = fresh
      localCache[normalizeCachePath(canonical)] = fresh
      if (latest()) {
        showLocal(canonical, entries)
        writeStorage(LAST_LOCAL_PATH_KEY, canonical)
        void fetchLocalGitStatus(canonical)
      }
      return true
    } catch (error) {
      console.error('Failed to list local directory:', error)
      if (latest() && !record) localError.value = errorMessage(error)
      return false
    } finally {
      if (latest()) {
        isLoadingLocal.value = false
        isBackgroundRefreshingLocal.value = false
      }
    }
  }

  async function fetchRemoteDir(sessionId: string | null, path?: string | null, options: FetchOptions = {}): Promise<void> {
    if (!sessionId) return
    const generation = (remoteGenerations[sessionId] ?? 0) + 1
    remoteGenerations[sessionId] = generation
    const requested = path || remotePath.value || '.'
    const key = remoteCacheKey(sessionId, requested)
    const record = remoteCache[key]
    const isCurrent = () => currentSessionId.value === sessionId
    const latest = () => remoteGenerations[sessionId] === generation

    if (record && !options.force) {
      if (isCurrent()) showRemote(record.canonical, record.entries)
      remember(sessionId, record.canonical, record.entries)
      if (isFresh(record)) {
        if (isCurrent()) {
          isLoadingRemote.value = false
          isBackgroundRefreshingRemote.value = false
        }
        return
      }
      if (isCurrent()) isBackgroundRefreshingRemote.value = true
    } else if (isCurrent()) {
      if (options.background) {
        isBackgroundRefreshingRemote.value = true
      } else {
        isLoadingRemote.value = true
        remoteError.value = null
      }
    }

    try {
      const [canonical, entries] = await filesApi.listRemote(sessionId, requested)
      const fresh: CacheRecord<SftpFileEntry> = { timestamp: Date.now(), canonical, entries }
      remoteCache[key] = fresh
      remoteCache[remoteCacheKey(sessionId, canonical)] = fresh
      if (!latest()) return
      remember(sessionId, canonical, entries)
      writeStorage(LAST_REMOTE_PATH_PREFIX + sessionId, canonical)
      if (isCurrent()) {
        showRemote(canonical, entries)
        void fetchRemoteGitStatus(sessionId, canonical)
      }
    } catch (error) {
      console.error('Failed to list remote directory:', error)
      if (isCurrent() && latest() && !record) remoteError.value = errorMessage(error)
    } finally {
      if (isCurrent() && latest()) {
        isLoadingRemote.value = false
        isBackgroundRefreshingRemote.value = false
      }
    }
  }

  async function initLocal(): Promise<void> {
    isLoadingLocal.value = true
    localError.value = null
    try {
      const last = readStorage(LAST_LOCAL_PATH_KEY)
      const shown = last ? await fetchLocalDir(last) : false
      if (!shown) {
        const fallback = await filesApi.defaultLocalPath()
        await fetchLocalDir(fallback)
        localError.value = null
      }
    } catch (error) {
      console.error('Failed to init local directory:', error)
      localError.value = errorMessage(error)
    } finally {
      isLoadingLocal.value = false
    }
  }

  function resetRemoteSide() {
    currentSessionId.value = null
    remoteFiles.value = []
    remotePath.value = '.'
    selectedRemotePath.value = null
    remoteError.value = null
    remoteGitStatus.value = null
  }

  async function switchSession(sessionId: string | null, path?: string): Promise<void> {
    if (!sessionId) {
      resetRemoteSide()
      return
    }
    currentSessionId.value = sessionId
    remoteError.value = null
    selectedRemotePath.value = null

    const rememberedPath = sessionRemotePaths.value[sessionId]
    const rememberedFiles = sessionRemoteFiles.value[sessionId]
    if (!path && rememberedFiles && rememberedPath) {
      showRemote(rememberedPath, rememberedFiles)
      void fetchRemoteGitStatus(sessionId, rememberedPath)
      void fetchRemoteDir(sessionId, rememberedPath)
      return
    }
    const folder = path || readStorage(LAST_REMOTE_PATH_PREFIX + sessionId) || '.'
    showRemote(folder, [])
    await fetchRemoteDir(sessionId, folder)
  }

  function dropSessionKeys(sessionId: string) {
    const prefix = `${sessionId}:`
    for (const key of Object.keys(remoteCache)) {
      if (key.startsWith(prefix)) delete remoteCache[key]
    }
  }

  function clearSession(sessionId: string): void {
    const { [sessionId]: _path, ...paths } = sessionRemotePaths.value
    const { [sessionId]: _files, ...files } = sessionRemoteFiles.value
    sessionRemotePaths.value = paths
    sessionRemoteFiles.value = files
    delete remoteGenerations[sessionId]
    dropSessionKeys(sessionId)
    if (currentSessionId.value === sessionId) resetRemoteSide()
  }

  function invalidateRemoteCache(sessionId?: string, path?: string): void {
    if (!sessionId) remoteCache = {}
    else if (path === undefined) dropSessionKeys(sessionId)
    else delete remoteCache[remoteCacheKey(sessionId, path)]
  }

  function invalidateLocalCache(path?: string): void {
    if (path === undefined) localCache = {}
    else delete localCache[normalizeCachePath(path)]
  }

  function clearAllCache(): void {
    remoteCache = {}
    localCache = {}
  }

  async function checkSessionHealth(sessionId: string): Promise<boolean> {
    try {
      return await filesApi.ping(sessionId)
    } catch {
      return false
    }
  }

  function triggerBackgroundLocalRefresh(changedPath: string): void {
    const folder = localPath.value
    if (!folder || isInsideListedSubfolder(folder, localFiles.value, changedPath)) return
    const now = Date.now()
    if (now - lastLocalBackgroundRefresh < BACKGROUND_REFRESH_THROTTLE_MS) return
    lastLocalBackgroundRefresh = now
    invalidateLocalCache(folder)
    void fetchLocalDir(folder, { force: true, background: true })
  }

  function triggerBackgroundRemoteRefresh(sessionId: string, changedPath: string): void {
    const folder = remotePath.value
    if (!folder || sessionId !== currentSessionId.value) return
    if (isInsideListedSubfolder(folder, remoteFiles.value, changedPath)) return
    const now = Date.now()
    if (now - lastRemoteBackgroundRefresh < BACKGROUND_REFRESH_THROTTLE_MS) return
    lastRemoteBackgroundRefresh = now
    invalidateRemoteCache(sessionId, folder)
    void fetchRemoteDir(sessionId, folder, { force: true, background: true })
  }

  return {
    currentSessionId,
    remotePath,
    remoteFiles,
    selectedRemotePath,
    isLoadingRemote,
    isBackgroundRefreshingRemote,
    remoteError,
    sessionRemotePaths,
    sessionRemoteFiles,
    localPath,
    localFiles,
    selectedLocalPath,
    isLoadingLocal,
    isBackgroundRefreshingLocal,
    localError,
    localGitStatus,
    remoteGitStatus,
    fetchLocalDir,
    fetchRemoteDir,
    initLocal,
    switchSession,
    clearSession,
    invalidateRemoteCache,
    invalidateLocalCache,
    clearAllCache,
    fetchLocalGitStatus,
    fetchRemoteGitStatus,
    checkSessionHealth,
    triggerBackgroundLocalRefresh,
    triggerBackgroundRemoteRefresh,
  }
}

export type BrowserListings = ReturnType<typeof useBrowserListings>
