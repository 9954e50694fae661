import type { SessionTab } from '~/types/sessions'

/** Whether a tab's session is FTP or FTPS, which has no terminal. */
export function isFtpSession(tab: Pick<SessionTab, 'protocol'> | null | undefined): boolean {
  const protocol = tab?.protocol?.toLowerCase()
  return protocol === 'ftp' || protocol === 'ftps'
}

/** Whether a tab's session is SSH (protocol "sftp" or empty). */
export function isSshSession(tab: Pick<SessionTab, 'protocol'> | null | undefined): boolean {
  return !!tab && (!tab.protocol || tab.protocol.toLowerCase() === 'sftp')
}

/** A session as the notices name it: user, host, port and protocol. */
export function sessionName(tab: Pick<SessionTab, 'username' | 'host' | 'port' | 'protocol'>): string {
  return `${tab.username}@${tab.host}:${tab.port} (${(tab.protocol || 'sftp').toUpperCase()})`
}
