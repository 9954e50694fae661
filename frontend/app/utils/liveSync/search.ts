import { escapeHtml } from '~/utils/files/escapeHtml'

/** The classes of a highlighted match inside a found line. */
export const MATCH_CLASSES = 'bg-amber-500/25 text-amber-800 dark:text-amber-200 px-0.5 rounded font-bold border border-amber-500/35'

/** A new search id: "srch-", the time in milliseconds, "-" and up to five base-36 characters. */
export function newSearchId(now = Date.now(), random = Math.random()): string {
  return `srch-${now}-${random.toString(36).slice(2, 7)}`
}

/** The folder holding a path: the part before its last "/", or "/" when that is empty. */
export function parentFolder(path: string): string {
  const at = path.lastIndexOf('/')
  return at > 0 ? path.slice(0, at) : '/'
}

/**
 * A found line as HTML: every occurrence of the search text (taken literally, with or
 * without letter case) wrapped in a mark element; everything else escaped.
 */
export function highlightLine(line: string, searchText: string, matchCase: boolean): string {
  if (!searchText) return escapeHtml(line)
  const pattern = new RegExp(`(${searchText.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')})`, matchCase ? 'g' : 'gi')
  return line
    .split(pattern)
    .map((part, index) => (index % 2 === 1 ? `<mark class="${MATCH_CLASSES}">${escapeHtml(part)}</mark>` : escapeHtml(part)))
    .join('')
}

/** "match" for one, "matches" otherwise. */
export function matchesWord(count: number): string {
  return count === 1 ? 'match' : 'matches'
}
