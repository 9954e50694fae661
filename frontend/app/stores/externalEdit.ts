import { defineStore } from 'pinia'
import { ref } from 'vue'
import {
  EXTERNAL_EDIT_EVENT, listExternalEdits, onExternalEditEvent, retryExternalEditUpload, startExternalEdit, stopExternalEdit,
} from '~/api/liveSync'
import type { ExternalEditEvent, ExternalEditInfo } from '~/types/liveSync'
import { errorMessage } from '~/utils/files/errors'
import { replaceById, withListing } from '~/utils/liveSync/records'
import { subscriptionOnce } from '~/utils/liveSync/subscription'

/** How long the notice of a successful upload stays. */
export const SYNC_NOTICE_MS = 4000

export interface SyncNotification {
  filename: string
  remotePath: string
  /** Local time of the upload, 24-hour "HH:MM:SS". */
  time: string
}

/** A file the editor could not be opened on: the edit was not made, and the bar says why. */
export interface OpenFailure {
  sessionId: string
  remotePath: string
  filename: string
  error: string
  /** The opener ran and failed (no editor, or no application for the type): a setting fixes it. */
  editorMissing: boolean
}

/** Where the setting is that names the editor to open. */
export const EDITOR_SETTING_HINT = 'Choose an editor under Settings → Developer → Custom Command / Path.'

/** The back end's answer when neither the editor nor the desktop's opener could open the file. */
export function isEditorOpenFailure(message: string): boolean {
  return message.startsWith('Failed to open file: ')
}

/** The editor to ask for: the custom command when "custom" is chosen, else the choice itself. */
export function externalEditorChoice(settings: { preferredExternalEditor: string; customExternalEditorCommand: string }): string {
  return settings.preferredExternalEditor === 'custom' ? settings.customExternalEditorCommand : settings.preferredExternalEditor
}

function clockTime(date: Date): string {
  return date.toLocaleTimeString('en-US', { hourCycle: 'h23', hour: '2-digit', minute: '2-digit', second: '2-digit' })
}

/**
 * The back end's external edits, kept current by "external-edit:status": the file browser
 * starts them, the bar above it shows their upload state and offers retry, re-open and stop.
 * An edit whose last upload failed holds the only copy of the user's changes (the back
 * end keeps that staged copy when it stops): the bar asks before it stops such an edit
 * (`needsStopConfirmation`).
 */
export const useExternalEditStore = defineStore('externalEdit', () => {
  const activeEdits = ref<ExternalEditInfo[]>([])
  const isOpening = ref<string | null>(null)
  const lastSyncNotification = ref<SyncNotification | null>(null)
  const openFailure = ref<OpenFailure | null>(null)

  function onEvent(event: ExternalEditEvent) {
    const listed = activeEdits.value.find((edit) => edit.id === event.id)
    activeEdits.value = replaceById(activeEdits.value, listed ? { ...listed, ...event } : event, true)
    if (event.status !== 'synced') return
    const notice = { filename: event.filename, remotePath: event.remote_path, time: clockTime(new Date()) }
    lastSyncNotification.value = notice
    setTimeout(() => {
      if (lastSyncNotification.value?.remotePath === notice.remotePath) lastSyncNotification.value = null
    }, SYNC_NOTICE_MS)
  }

  const attach = subscriptionOnce(EXTERNAL_EDIT_EVENT, () => onExternalEditEvent(onEvent))

  /** Subscribes once, then lists everything (also when subscribing failed). */
  async function init() {
    if (await attach()) await loadActiveEdits()
  }

  /**
   * The edits of one session, which replace that session's in the list, or all of them,
   * which replace the list: the list knows every session's edits, so that the page can
   * name those that stop with a session.
   */
  async function loadActiveEdits(sessionId?: string | null) {
    try {
      const listed = await listExternalEdits(sessionId || null)
      activeEdits.value = withListing(activeEdits.value, sessionId, listed)
    } catch (error) {
      console.error('Failed to load active external edits:', error)
    }
  }

  /**
   * Starts an edit, or re-opens the live one of the same file; a refusal goes to the caller
   * and stays as `openFailure` until the next start or its dismissal.
   */
  async function startEdit(sessionId: string, remotePath: string, preferredEditor?: string | null) {
    isOpening.value = remotePath
    try {
      const edit = await startExternalEdit(sessionId, remotePath, preferredEditor || null)
      activeEdits.value = replaceById(activeEdits.value, edit, true)
      openFailure.value = null
      return edit
    } catch (error) {
      const message = errorMessage(error)
      // A backslash is part of a remote name.
      const filename = remotePath.slice(remotePath.lastIndexOf('/') + 1) || remotePath
      openFailure.value = { sessionId, remotePath, filename, error: message, editorMissing: isEditorOpenFailure(message) }
      throw error
    } finally {
      isOpening.value = null
    }
  }

  function dismissOpenFailure() {
    openFailure.value = null
  }

  async function stopEdit(editId: string) {
    try {
      await stopExternalEdit(editId)
      activeEdits.value = activeEdits.value.filter((edit) => edit.id !== editId)
    } catch (error) {
      console.error('Failed to stop external edit:', error)
    }
  }

  /** Uploads a failed edit's staged copy again; the "synced" event of the back end ends it. */
  async function retryUpload(editId: string) {
    const edit = activeEdits.value.find((candidate) => candidate.id === editId)
    if (edit) edit.status = 'syncing'
    try {
      await retryExternalEditUpload(editId)
    } catch (error) {
      console.error('Failed to retry external edit upload:', error)
      const failed = activeEdits.value.find((candidate) => candidate.id === editId)
      if (failed) {
        failed.status = 'error'
        failed.error = errorMessage(error)
      }
    }
  }

  /** Whether stopping the edit would drop changes that never reached the server. */
  function needsStopConfirmation(edit: ExternalEditInfo): boolean {
    return edit.status === 'error'
  }

  return {
    activeEdits, isOpening, lastSyncNotification, openFailure, init, loadActiveEdits, startEdit, dismissOpenFailure, stopEdit, retryUpload,
    needsStopConfirmation,
  }
})

export type ExternalEditStore = ReturnType<typeof useExternalEditStore>
