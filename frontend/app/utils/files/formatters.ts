const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const

/**
 * A byte count for the interface: "0 B" for 0 or nothing, else the value in the
 * largest power of 1024 not above it, one decimal, a trailing ".0" dropped.
 */
export function formatSize(bytes: number | null | undefined): string {
  if (!bytes || !Number.isFinite(bytes) || bytes <= 0) return '0 B'
  const exponent = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), SIZE_UNITS.length - 1)
  const value = (bytes / 1024 ** exponent).toFixed(1).replace(/\.0$/, '')
  return `${value} ${SIZE_UNITS[Math.max(exponent, 0)]}`
}

/** A modification time (seconds since the epoch) in the user's locale; "-" for 0. */
export function formatDate(seconds: number | null | undefined, locale?: string): string {
  if (!seconds) return '-'
  return new Date(seconds * 1000).toLocaleString(locale, {
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  })
}

export const SETUID_BIT = 0o4000
export const SETGID_BIT = 0o2000
export const STICKY_BIT = 0o1000
export const SPECIAL_BITS = 0o7000

/**
 * The ls-style string of a mode: "d" or "-", then rwx for owner, group and
 * others. Set-user-id and set-group-id show as "s" over execute ("S" without
 * it), the sticky bit as "t" ("T").
 */
export function modeString(mode: number, isDir: boolean): string {
  const bit = (mask: number, letter: string) => (mode & mask ? letter : '-')
  const special = (exec: number, flag: number, on: string, off: string) => {
    if (mode & flag) return mode & exec ? on : off
    return bit(exec, 'x')
  }
  return (isDir ? 'd' : '-')
    + bit(0o400, 'r') + bit(0o200, 'w') + special(0o100, SETUID_BIT, 's', 'S')
    + bit(0o040, 'r') + bit(0o020, 'w') + special(0o010, SETGID_BIT, 's', 'S')
    + bit(0o004, 'r') + bit(0o002, 'w') + special(0o001, STICKY_BIT, 't', 'T')
}
