import type { UpdateCheckResult } from '~/types/app'
import { call } from './commands'

/** Asks the update service whether a newer release exists. */
export function checkForUpdate(): Promise<UpdateCheckResult> {
  return call('app_check_for_updates')
}

/** The host this build's update check asks, or null when the build has no update service. */
export function updateServiceHost(): Promise<string | null> {
  return call('app_get_update_service')
}

/** Downloads the release, checks its signature and opens it; the signature goes along when known. */
export function downloadAndInstallUpdate(downloadUrl: string, version: string, signature: string | null): Promise<string> {
  return call('app_download_and_install_update', signature ? { downloadUrl, version, signature } : { downloadUrl, version })
}

/** Stops a running update download. */
export function cancelUpdateDownload(): Promise<null> {
  return call('app_cancel_update_download')
}
