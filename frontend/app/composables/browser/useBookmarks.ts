import { reactive, type Ref } from 'vue'
import type { PaneName } from '~/types/files'
import { BOOKMARK_KEYS } from '~/utils/storageKeys'

const DEFAULT_REMOTE_BOOKMARKS = ['/', '/var/www', '/etc', '/home']

function readBookmarks(key: string, fallback: string[]): string[] {
  try {
    const raw = localStorage.getItem(key)
    return raw ? (JSON.parse(raw) as string[]) : fallback
  } catch (error) {
    console.error('Failed to load bookmarks:', error)
    return fallback
  }
}

/** The bookmarked folders: one list for the local disk, one for every server. */
export function useBookmarks(deps: { leftSessionId: Ref<string | null>; pathOf: (pane: PaneName) => string }) {
  const bookmarks = reactive({
    local: readBookmarks(BOOKMARK_KEYS.local, []),
    remote: readBookmarks(BOOKMARK_KEYS.remote, DEFAULT_REMOTE_BOOKMARKS),
  })

  /** Reads both lists again (another part of the page changed them). */
  function reload() {
    bookmarks.local = readBookmarks(BOOKMARK_KEYS.local, bookmarks.local)
    bookmarks.remote = readBookmarks(BOOKMARK_KEYS.remote, bookmarks.remote)
  }

  /** Which list a pane uses: the left pane showing a session uses the remote one. */
  const listOf = (pane: PaneName): PaneName => (pane === 'local' && !deps.leftSessionId.value ? 'local' : 'remote')
  const bookmarksOf = (pane: PaneName) => bookmarks[listOf(pane)]

  /** Adds the folder (the pane's own when none is given) to the pane's list, or takes it out. */
  function toggle(pane: PaneName, path?: string | null) {
    const target = path || deps.pathOf(pane)
    const which = listOf(pane)
    const list = bookmarks[which]
    bookmarks[which] = list.includes(target) ? list.filter((item) => item !== target) : [...list, target]
    localStorage.setItem(BOOKMARK_KEYS[which], JSON.stringify(bookmarks[which]))
  }

  return { bookmarks, bookmarksOf, toggle, reload }
}

export type Bookmarks = ReturnType<typeof useBookmarks>
