import type { Component } from 'vue'
import ConnectionManagerModal from '../components/connections/ConnectionManagerModal.vue'
import MasterPasswordModal from '../components/connections/MasterPasswordModal.vue'
import SettingsModal from '../components/settings/SettingsModal.vue'
import HostKeyPromptModal from '../components/ssh/HostKeyPromptModal.vue'
import SshTerminal from '../components/ssh/SshTerminal.vue'
import SftpBrowser from '../components/browser/SftpBrowser.vue'
import { useSftpStore } from '../stores/sftp'
import { useSshStore } from '../stores/ssh'
import { useUpdaterStore } from '../stores/updater'
import { useVaultStore } from '../stores/vault'
import type { SessionTab } from '../types/sessions'
import type { SessionLiveSync } from '../utils/sessionNotices'
import { reloadLiveSyncLists, sessionLiveSync } from './sessionLiveSync'

/** The `ssh` store's members that the frame uses. */
export interface FrameSessionStore {
  readonly sessions: readonly SessionTab[]
  readonly activeSessionId: string | null
  readonly activeSession: SessionTab | null | undefined
  setActiveSession(id: string): void
  disconnect(id: string): Promise<void>
  restoreSessions(): Promise<void>
}

/** The `sftp` store's members that the frame uses. */
export interface FrameBrowserStore {
  switchSession(id: string, startPath?: string): unknown
  clearSession(id: string): unknown
}

/** The `vault` store's members that the frame uses. */
export interface FrameVaultStore {
  readonly showModal: boolean
  init(): Promise<void>
}

/** The `updater` store's members that the frame uses. */
export interface FrameUpdaterStore {
  readonly autoCheckOnStartup: boolean
  readonly showHeaderUpdateBadge: boolean
  readonly updateAvailable: boolean
  readonly latestVersion: string | null
  checkForUpdates(options: { silent: boolean }): Promise<unknown>
  dismissUpdate(): void
}

/**
 * The parts of the frame that belong to other subsystems. Each is null until
 * its subsystem exists; the frame then leaves out what depends on it (the
 * tabs, the connection manager and settings buttons, the update badge, the
 * session panels' buttons) instead of showing controls that do nothing.
 * A subsystem plugs in by setting its entry here.
 */
export interface FrameParts {
  useSessionStore: (() => FrameSessionStore) | null
  useBrowserStore: (() => FrameBrowserStore) | null
  useVaultStore: (() => FrameVaultStore) | null
  useUpdaterStore: (() => FrameUpdaterStore) | null
  /** Inputs `sessionId`, `active`; events `resize`, `exit`, `action`. */
  SshTerminal: Component | null
  /** Inputs `sessionId`, `active`; event `open-terminal`. */
  SftpBrowser: Component | null
  /** Events `close`, `connected`. */
  ConnectionManagerModal: Component | null
  /** Input `initialTab`; event `close`. */
  SettingsModal: Component | null
  MasterPasswordModal: Component | null
  HostKeyPromptModal: Component | null
  /** Run once a closed session's tab is gone, with its id: the page drops what it still shows of it. */
  sessionCleanups?: readonly ((sessionId: string) => void)[]
  /** The folder pairings and edits the page knows of a session, named when the session ends. */
  liveSyncOf?: (sessionId: string) => SessionLiveSync
}

export const frameParts: FrameParts = {
  useSessionStore: useSshStore,
  useBrowserStore: useSftpStore,
  useVaultStore,
  useUpdaterStore,
  SshTerminal,
  SftpBrowser,
  ConnectionManagerModal,
  SettingsModal,
  MasterPasswordModal,
  HostKeyPromptModal,
  sessionCleanups: [reloadLiveSyncLists],
  liveSyncOf: sessionLiveSync,
}
