export type ChecksumVerdict = { matched: 'md5' | 'sha256' | null; text: string } | null

/** How a pasted digest compares with the two computed ones; null when nothing is pasted. */
export function compareChecksum(expected: string, md5: string, sha256: string): ChecksumVerdict {
  const value = expected.trim().toLowerCase()
  if (!value) return null
  if (md5 && value === md5.toLowerCase()) return { matched: 'md5', text: 'Match! (MD5 checksum matched)' }
  if (sha256 && value === sha256.toLowerCase()) return { matched: 'sha256', text: 'Match! (SHA-256 checksum matched)' }
  return { matched: null, text: 'Checksum does not match calculated hashes' }
}
