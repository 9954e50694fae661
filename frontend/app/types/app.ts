/** One installed font, as `get_system_fonts` answers it. */
export interface SystemFont {
  name: string
  is_monospace: boolean
}

/** The back end's answer to `app_check_for_updates`. */
export interface UpdateCheckResult {
  updateAvailable: boolean
  currentVersion: string
  latestVersion: string
  downloadUrl: string | null
  notes: string | null
  pubDate: string | null
  signature: string | null
  platform: string
  arch: string
}
