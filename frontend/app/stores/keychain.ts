import { defineStore } from 'pinia'
import { ref } from 'vue'
import * as connectionsApi from '~/api/connections'
import type { SavedConnectionProfile, SshConfigHost } from '~/types/connections'

export type { SavedConnectionProfile }

export const UNGROUPED_FILTER = '__ungrouped__'
export const UNGROUPED_SECTION = 'Default / Ungrouped'
export const SSH_CONFIG_GROUP = 'SSH Config'

export interface ProfileSection {
  name: string
  ungrouped: boolean
  profiles: SavedConnectionProfile[]
}

const groupOf = (profile: SavedConnectionProfile) => (profile.group ?? '').trim()

/** The folders: the distinct trimmed, non-empty groups, in the locale's order. */
export function folderList(profiles: readonly SavedConnectionProfile[]): string[] {
  return [...new Set(profiles.map(groupOf).filter((group) => group !== ''))].sort((a, b) => a.localeCompare(b))
}

/** The manager's list: one section per folder that the filter shows, then the ungrouped ones. */
export function profileSections(profiles: readonly SavedConnectionProfile[], filter: string, search: string): ProfileSection[] {
  const needle = search.trim().toLowerCase()
  const kept = needle === ''
    ? [...profiles]
    : profiles.filter((p) => [p.name, p.host, p.username, p.group ?? ''].some((field) => field.toLowerCase().includes(needle)))
  const sections: ProfileSection[] = []
  for (const folder of folderList(kept)) {
    if (filter === 'all' || filter === folder) {
      sections.push({ name: folder, ungrouped: false, profiles: kept.filter((p) => groupOf(p) === folder) })
    }
  }
  const ungrouped = kept.filter((p) => groupOf(p) === '')
  if (ungrouped.length > 0 && (filter === 'all' || filter === UNGROUPED_FILTER)) {
    sections.push({ name: UNGROUPED_SECTION, ungrouped: true, profiles: ungrouped })
  }
  return sections
}

const isSftp = (profile: SavedConnectionProfile) => !profile.protocol || profile.protocol === 'sftp'

/**
 * Profiles for the Host entries of ~/.ssh/config that are not saved yet: an entry is left
 * out when a saved profile has its alias as name (ignoring case) or a saved SFTP profile
 * has its host (ignoring case), port and user name.
 */
export function profilesFromSshConfig(hosts: readonly SshConfigHost[], saved: readonly SavedConnectionProfile[], seconds: number): SavedConnectionProfile[] {
  const made: SavedConnectionProfile[] = []
  hosts.forEach((entry, index) => {
    const port = entry.port || 22
    const known = saved.some((p) => p.name.toLowerCase() === entry.alias.toLowerCase()
      || (isSftp(p) && p.host.toLowerCase() === entry.host.toLowerCase() && p.port === port && p.username === entry.username))
    if (known) return
    const identity = (entry.identity_file ?? '').trim()
    made.push({
      id: `sshcfg-${seconds}-${index}-${entry.alias.replace(/[^A-Za-z0-9_-]/g, '_')}`,
      name: entry.alias,
      group: SSH_CONFIG_GROUP,
      protocol: 'sftp',
      host: entry.host,
      port,
      username: entry.username,
      auth_type: identity ? 'KeyFile' : 'Agent',
      ...(identity ? { key_path: identity } : {}),
      has_saved_secret: false,
      created_at: seconds,
    })
  })
  return made
}

const plural = (count: number) => (count === 1 ? '' : 's')

/** The notice after an import from ~/.ssh/config. */
export function sshConfigNotice(entries: number, imported: number | null): string {
  if (entries === 0) return 'No concrete Host entries found in ~/.ssh/config'
  if (imported === null) return `All ${entries} host${plural(entries)} from ~/.ssh/config are already saved`
  return `Imported ${imported} host${plural(imported)} from ~/.ssh/config`
}

/**
 * The saved connection profiles and the profile commands. Profiles always go to the back
 * end without their secret: secrets live in the master-password vault.
 */
export const useKeychainStore = defineStore('keychain', () => {
  const profiles = ref<SavedConnectionProfile[]>([])
  const isLoading = ref(false)

  async function loadProfiles(): Promise<void> {
    isLoading.value = true
    try {
      profiles.value = await connectionsApi.listProfiles()
    } catch (error) {
      console.error('Failed to load profiles:', error)
    } finally {
      isLoading.value = false
    }
  }

  async function thenReload<T>(result: Promise<T>): Promise<T> {
    const answer = await result
    await loadProfiles()
    return answer
  }

  function saveProfile(profile: SavedConnectionProfile, secret: string | null): Promise<SavedConnectionProfile> {
    return thenReload(connectionsApi.saveProfile(profile, secret || null))
  }

  async function deleteProfile(id: string): Promise<void> {
    await connectionsApi.deleteProfile(id)
    profiles.value = profiles.value.filter((profile) => profile.id !== id)
  }

  async function getSecret(id: string): Promise<string | null> {
    try {
      return await connectionsApi.keychainSecret(id)
    } catch (error) {
      console.error('Failed to retrieve secret from keychain:', error)
      return null
    }
  }

  function renameGroup(oldName: string, newName: string): Promise<number> {
    return thenReload(connectionsApi.renameGroup(oldName, newName))
  }

  function renameProfile(id: string, newName: string): Promise<SavedConnectionProfile> {
    return thenReload(connectionsApi.renameProfile(id, newName))
  }

  function importProfiles(list: SavedConnectionProfile[], replaceExisting = false): Promise<number> {
    return thenReload(connectionsApi.importProfiles(list, replaceExisting))
  }

  return { profiles, isLoading, loadProfiles, saveProfile, deleteProfile, getSecret, renameGroup, renameProfile, importProfiles }
})
