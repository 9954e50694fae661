import { SPECIAL_BITS } from './formatters'

/** The nine read/write/execute flags: owner, group, others; each read, write, execute. */
export type PermissionFlags = [boolean, boolean, boolean, boolean, boolean, boolean, boolean, boolean, boolean]

/** Set-user-id, set-group-id and sticky, in that order. */
export type SpecialFlags = [boolean, boolean, boolean]

export function flagsFromMode(mode: number): PermissionFlags {
  return Array.from({ length: 9 }, (_, i) => (mode & (0o400 >> i)) !== 0) as PermissionFlags
}

export function modeFromFlags(flags: readonly boolean[]): number {
  return flags.reduce((mode, on, i) => (on ? mode | (0o400 >> i) : mode), 0)
}

export function specialFromMode(mode: number): SpecialFlags {
  return [(mode & 0o4000) !== 0, (mode & 0o2000) !== 0, (mode & 0o1000) !== 0]
}

export function modeFromSpecial(special: readonly boolean[]): number {
  return (special[0] ? 0o4000 : 0) | (special[1] ? 0o2000 : 0) | (special[2] ? 0o1000 : 0)
}

/** The mode a dialog opens with: the item's own, or 755 for a folder and 644 for a file when it has none. */
export function initialMode(permissions: number | null | undefined, isDir: boolean): number {
  const mode = permissions ? permissions & (0o777 | SPECIAL_BITS) : 0
  if (mode & 0o777) return mode
  return (mode & SPECIAL_BITS) | (isDir ? 0o755 : 0o644)
}

export const octalDigits = (mode: number) => (mode & 0o777).toString(8).padStart(3, '0')

/** The numeric field's text: the special-bits digit, then the three digits. */
export const numericField = (mode: number) => ((mode & SPECIAL_BITS) >> 9).toString() + octalDigits(mode)

/**
 * What a typed numeric value means. One leading "0" is dropped first (so the
 * field's own form "0644" and a typed "644" mean the same flags); three octal
 * digits then set the nine flags and keep the special bits. Four octal digits
 * not starting with "0" also set the special bits from the first one, and a
 * typed "0" before three digits clears them, as chmod reads "0755". Anything
 * else changes nothing (null): "060" is still on its way to "0600".
 */
export function parseNumericField(text: string): { mode: number; special: boolean } | null {
  const value = text.trim()
  if (/^0[0-7]{3}$/.test(value) || /^[1-7][0-7]{3}$/.test(value)) return { mode: parseInt(value, 8), special: true }
  if (/^[1-7][0-7]{2}$/.test(value)) return { mode: parseInt(value, 8), special: false }
  return null
}
