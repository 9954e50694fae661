/** One authentication method, as `ssh_connect` reads it. */
export type SshAuthMethod =
  | { type: 'Password'; value: string }
  | { type: 'KeyFile'; value: { path: string; passphrase?: string | null } }
  | { type: 'Agent'; value?: undefined }

/** The `config` of `ssh_connect`. */
export interface SshConnectConfig {
  host: string
  port: number
  username: string
  auth: SshAuthMethod
  cols: number
  rows: number
  term: string
}

/** The arguments of `ftp_connect`. */
export type FtpConnectArgs = {
  host: string
  port: number
  username: string
  password: string | null
  secure: boolean
  allowInvalidCerts: boolean
}

/** One row of `ssh_list_sessions`. */
export interface SessionInfo {
  session_id: string
  host: string
  port: number
  username: string
  protocol?: string
  allow_invalid_certs?: boolean
}

/** A session tab of the page: one open session, SSH or FTP, or one still connecting. */
export interface SessionTab {
  sessionId: string
  host: string
  port: number
  username: string
  /** "sftp" (or empty) for an SSH session, "ftp" or "ftps" for an FTP session. */
  protocol?: string
  status: 'connecting' | 'connected'
  defaultRemotePath?: string
}

/** A session tab as the `ssh` store keeps it: the protocol always set and, for FTP, the certificate choice. */
export interface SshSessionTab extends SessionTab {
  protocol: string
  allowInvalidCerts?: boolean
}
