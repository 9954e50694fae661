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
 * What a typed numeric value means: three octal digits set the nine flags and
 * keep the special bits; four octal digits set the special bits from the
 * first one as well (so "0755" clears them, as chmod reads it). Anything else
 * changes nothing (null).
 */
export function parseNumericField(text: string): { mode: number; special: boolean } | null {
  const value = text.trim()
  if (/^[0-7]{3}$/.test(value)) return { mode: parseInt(value, 8), special: false }
  if (/^[0-7]{4}$/.test(value)) return { mode: parseInt(value, 8), special: true }
  return null
}
