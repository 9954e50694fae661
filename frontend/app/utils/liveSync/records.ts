/**
 * The list with `record` in place of the entry of the same id; a record not listed is
 * appended when `append` is set and left out otherwise.
 */
export function replaceById<T extends { id: string }>(list: readonly T[], record: T, append: boolean): T[] {
  const at = list.findIndex((entry) => entry.id === record.id)
  if (at === -1) return append ? [...list, record] : [...list]
  return list.map((entry, index) => (index === at ? record : entry))
}
