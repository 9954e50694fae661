import type { FtpConnectArgs, SessionInfo, SshConnectConfig } from '~/types/sessions'
import { call } from './commands'

/** Opens an SSH session; answers its id. */
export function connectSsh(config: SshConnectConfig): Promise<string> {
  return call('ssh_connect', { config })
}

/** Opens an FTP or FTPS session; answers its id. */
export function connectFtp(args: FtpConnectArgs): Promise<string> {
  return call('ftp_connect', args)
}

/** Closes a session of either kind. */
export async function disconnect(sessionId: string): Promise<void> {
  await call('ssh_disconnect', { sessionId })
}

/** The sessions the back end holds open (they outlive a reload of the page). */
export function listSessions(): Promise<SessionInfo[]> {
  return call('ssh_list_sessions')
}

/** The user's answer to a host-key prompt. */
export async function answerHostKey(requestId: string, accept: boolean): Promise<void> {
  await call('ssh_host_key_respond', { requestId, accept })
}
