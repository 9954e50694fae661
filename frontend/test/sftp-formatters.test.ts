import { describe, expect, it } from 'vitest'
import { formatDate, formatSize, modeString } from '../app/utils/files/formatters'
import {
  flagsFromMode, initialMode, modeFromFlags, numericField, octalDigits, parseNumericField,
} from '../app/utils/files/permissions'

describe('sizes', () => {
  it.each<[number | null | undefined, string]>([
    [0, '0 B'],
    [null, '0 B'],
    [undefined, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024 KB'],
    [1048576, '1 MB'],
    [10485760, '10 MB'],
    [26214400, '25 MB'],
    [1073741824 * 1.25, '1.3 GB'],
    [1099511627776, '1 TB'],
    [1099511627776 * 2048, '2048 TB'],
  ])('%s bytes are %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text)
  })
})

describe('dates', () => {
  it('shows "-" for no time and the short month, day and time otherwise', () => {
    expect(formatDate(0)).toBe('-')
    const text = formatDate(Date.UTC(2026, 0, 5, 9, 7) / 1000, 'en-GB')
    expect(text).toMatch(/5 Jan/)
    expect(text).toMatch(/\d\d:\d\d/)
  })
})

describe('mode strings', () => {
  it.each<[number, boolean, string]>([
    [0o644, false, '-rw-r--r--'],
    [0o755, true, 'drwxr-xr-x'],
    [0o000, false, '----------'],
    [0o777, false, '-rwxrwxrwx'],
    [0o4755, false, '-rwsr-xr-x'],
    [0o4644, false, '-rwSr--r--'],
    [0o2775, true, 'drwxrwsr-x'],
    [0o1777, true, 'drwxrwxrwt'],
    [0o1776, true, 'drwxrwxrwT'],
    [0o100644, false, '-rw-r--r--'],
  ])('%o (folder %s) is %s', (mode, isDir, text) => {
    expect(modeString(mode, isDir)).toBe(text)
  })
})

describe('permission values', () => {
  it.each<[number | null, boolean, number]>([
    [0o100644, false, 0o644],
    [0o40755, true, 0o755],
    [0, true, 0o755],
    [0, false, 0o644],
    [null, false, 0o644],
    [0o104755, false, 0o4755],
    [0o42775, true, 0o2775],
  ])('an item with mode %o (folder %s) opens as %o', (permissions, isDir, mode) => {
    expect(initialMode(permissions, isDir)).toBe(mode)
  })

  it('goes from flags to digits and back', () => {
    for (const mode of [0, 0o644, 0o755, 0o600, 0o777, 0o421]) {
      expect(modeFromFlags(flagsFromMode(mode))).toBe(mode)
    }
    expect(octalDigits(0o4755)).toBe('755')
    expect(numericField(0o644)).toBe('0644')
    expect(numericField(0o4755)).toBe('4755')
  })

  it.each<[string, { mode: number; special: boolean } | null]>([
    ['0755', { mode: 0o755, special: true }],
    ['755', { mode: 0o755, special: false }],
    [' 640 ', { mode: 0o640, special: false }],
    ['4755', { mode: 0o4755, special: true }],
    ['1777', { mode: 0o1777, special: true }],
    ['75', null],
    ['0758', null],
    ['955', null],
    ['07555', null],
    ['', null],
    ['rwx', null],
  ])('the typed value %j reads as %j', (text, parsed) => {
    expect(parseNumericField(text)).toEqual(parsed)
  })
})
