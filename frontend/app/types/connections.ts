/** A saved connection profile as the profile commands answer and take it (snake_case keys). */
export interface SavedConnectionProfile {
  id: string
  name: string
  group?: string | null
  protocol?: string
  host: string
  port: number
  username: string
  auth_type?: string
  key_path?: string | null
  has_saved_secret: boolean
  default_remote_path?: string | null
  allow_invalid_certs?: boolean
  created_at: number
}

/** One Host entry of the user's ~/.ssh/config, as `ssh_list_config_hosts` answers it. */
export interface SshConfigHost {
  alias: string
  host: string
  port: number
  username: string
  identity_file: string | null
}
