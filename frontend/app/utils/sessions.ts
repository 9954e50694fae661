import type { SessionTab } from '~/types/sessions'

/** Whether a tab's session is FTP or FTPS, which has no terminal. */
export function isFtpSession(tab: SessionTab | null | undefined): boolean {
  const protocol = tab?.protocol?.toLowerCase()
  return protocol === 'ftp' || protocol === 'ftps'
}

/** Whether a tab's session is SSH (protocol "sftp" or empty). */
export function isSshSession(tab: SessionTab | null | undefined): boolean {
  return !!tab && (!tab.protocol || tab.protocol.toLowerCase() === 'sftp')
}
