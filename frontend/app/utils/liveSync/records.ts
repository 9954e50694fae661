/**
 * The list with `record` in place of the entry of the same id; a record not listed is
 * appended when `append` is set and left out otherwise.
 */
export function replaceById<T extends { id: string }>(list: readonly T[], record: T, append: boolean): T[] {
  const at = list.findIndex((entry) => entry.id === record.id)
  if (at === -1) return append ? [...list, record] : [...list]
  return list.map((entry, index) => (index === at ? record : entry))
}

/**
 * The list after a listing of the back end: a listing of one session replaces that
 * session's records and keeps the others', a listing of all (no session) replaces the list.
 */
export function withListing<T extends { session_id: string }>(list: readonly T[], sessionId: string | null | undefined, listed: readonly T[]): T[] {
  return sessionId ? [...list.filter((entry) => entry.session_id !== sessionId), ...listed] : [...listed]
}
