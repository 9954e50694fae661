import type { SavedConnectionProfile, SshConfigHost } from '~/types/connections'
import { call } from './commands'

/** The saved profiles, in the order of the profile file. */
export function listProfiles(): Promise<SavedConnectionProfile[]> {
  return call('keychain_list_profiles')
}

/** Saves (adds or replaces) a profile; the front end always sends its secret as null. */
export function saveProfile(profile: SavedConnectionProfile, secret: string | null): Promise<SavedConnectionProfile> {
  return call('keychain_save_profile', { profile, secret })
}

export async function deleteProfile(id: string): Promise<void> {
  await call('keychain_delete_profile', { id })
}

/** The credential store's secret of a profile saved before the vault existed; null when none. */
export function keychainSecret(id: string): Promise<string | null> {
  return call('keychain_get_secret', { id })
}

/** Moves every profile of one folder to another (the empty name ungroups); answers how many moved. */
export function renameGroup(oldName: string, newName: string): Promise<number> {
  return call('keychain_rename_group', { oldName, newName })
}

export function renameProfile(id: string, newName: string): Promise<SavedConnectionProfile> {
  return call('keychain_rename_profile', { id, newName })
}

/** Adds profiles (or replaces all of them); answers how many were imported. */
export function importProfiles(profiles: SavedConnectionProfile[], replaceExisting: boolean): Promise<number> {
  return call('keychain_import_profiles', { profiles, replaceExisting })
}

/** The Host entries of ~/.ssh/config. */
export function sshConfigHosts(): Promise<SshConfigHost[]> {
  return call('ssh_list_config_hosts')
}

/** The text of the vault file, or null when there is none. */
export function loadVaultFile(): Promise<string | null> {
  return call('vault_load_file')
}

export async function saveVaultFile(content: string): Promise<void> {
  await call('vault_save_file', { content })
}

export async function deleteVaultFile(): Promise<void> {
  await call('vault_delete_file')
}

/** Lets the user choose a private key file; null when cancelled. */
export function pickKeyFile(): Promise<string | null> {
  return call('pick_key_file')
}
