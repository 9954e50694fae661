import { computed, nextTick, onBeforeUnmount, onMounted, provide, ref, watch } from 'vue'
import { writeInput } from '../api/terminal'
import { onKeymapAction, isEditableTarget, type KeymapActionId } from '../keymaps'
import { useSettingsStore } from '../stores/settings'
import { useThemeStore } from '../stores/theme'
import { inDesktopShell } from './desktopShell'
import { createActionDispatcher, cycledTabIndex } from './frameActions'
import { handleFrameKeydown, type FrameKeyContext } from './frameKeys'
import { frameParts as defaultParts, type FrameParts } from './frameParts'
import { useFrameView, viewAfterAction } from './frameView'
import { useMaximizedState } from './maximizedState'
import { terminalCdCommand } from './terminalCommand'
import { anyDialogOpen } from './useDialogLayer'
import { isRecordingShortcut } from './useShortcutRecorder'
import { sessionEndedNotice } from '../utils/sessionNotices'
import { isFtpSession, isSshSession } from '../utils/sessions'
import { FRAME_NOTICE, SESSION_NOTICE_MS } from './frameNotice'

export const FRAME_RESIZE_WARNING = 'Failed to listen to window resize:'
export const UPDATE_CHECK_DELAY_MS = 2500
const NOTICE_MS = 5000

/** A transient message of the frame. */
export interface FrameNotice {
  text: string
  error: boolean
}

/**
 * The state and behaviour of the application frame: the view, the window's
 * maximised state, the global keys, the session tabs and the start-up steps.
 * Call it from the root component's setup.
 */
export function useFrame(parts: FrameParts = defaultParts) {
  const settings = useSettingsStore()
  const theme = useThemeStore()
  const sessionStore = parts.useSessionStore?.() ?? null
  const browserStore = parts.useBrowserStore?.() ?? null
  const vault = parts.useVaultStore?.() ?? null
  const updater = parts.useUpdaterStore?.() ?? null

  const { view, restoreView } = useFrameView()
  const connectionManagerOpen = ref(false)
  const terminalSize = ref({ cols: 80, rows: 24 })
  const notice = ref<FrameNotice | null>(null)
  const windowState = useMaximizedState({ setup: FRAME_RESIZE_WARNING, refresh: FRAME_RESIZE_WARNING })
  let tornDown = false
  let noticeTimer: ReturnType<typeof setTimeout> | undefined
  let updateTimer: ReturnType<typeof setTimeout> | undefined
  let removeActionListener: (() => void) | null = null

  const tabs = computed(() => sessionStore?.sessions ?? [])
  const activeSessionId = computed(() => sessionStore?.activeSessionId ?? null)
  const activeSession = computed(() => sessionStore?.activeSession ?? null)
  const ftpSessionActive = computed(() => isFtpSession(activeSession.value))
  const sshSessionActive = computed(() => isSshSession(activeSession.value))
  const settingsAvailable = parts.SettingsModal !== null

  // Any dialog, the frame's own or one above the browser or the terminal: keys are the dialog's.
  // The browser stays mounted, hidden, under the terminal view: there its own dialogs (rank 0)
  // are out of sight and leave the frame's keys alone; those above everything still take them.
  const dialogOpen = () =>
    connectionManagerOpen.value || settings.isSettingsModalOpen || vault?.showModal === true
    || anyDialogOpen(view.value === 'sftp' ? 0 : 1)

  function openSettings(tab?: string) {
    if (settingsAvailable) settings.openSettings(tab)
  }

  function toggleSettings() {
    if (settings.isSettingsModalOpen) settings.closeSettings()
    else settings.openSettings('keymap')
  }

  function showNotice(text: string, error: boolean, durationMs = NOTICE_MS) {
    clearTimeout(noticeTimer)
    notice.value = { text, error }
    noticeTimer = setTimeout(() => (notice.value = null), durationMs)
  }
  provide(FRAME_NOTICE, showNotice)

  function dismissNotice() {
    clearTimeout(noticeTimer)
    notice.value = null
  }

  function activateSession(id: string) {
    if (!sessionStore) return
    sessionStore.setActiveSession(id)
    const tab = sessionStore.sessions.find((candidate) => candidate.sessionId === id)
    browserStore?.switchSession(id, tab?.defaultRemotePath)
    if (isFtpSession(tab)) view.value = 'sftp'
    void nextTick(() => {
      const element = document.querySelector(`[data-session-id="${CSS.escape(id)}"]`)
      element?.scrollIntoView({ behavior: 'smooth', block: 'nearest', inline: 'nearest' })
    })
  }

  async function closeSession(id: string) {
    if (!sessionStore) return
    browserStore?.clearSession(id)
    await sessionStore.disconnect(id)
    for (const cleanup of parts.sessionCleanups ?? []) cleanup(id)
  }

  /**
   * A session the server ended (its shell went away): the tab closes as any other, and the
   * notice says which session it was, why it closed, and what stopped with it.
   */
  async function endSession(id: string) {
    const tab = tabs.value.find((candidate) => candidate.sessionId === id)
    if (tab) {
      const liveSync = parts.liveSyncOf?.(id) ?? { pairings: [], edits: [] }
      showNotice(sessionEndedNotice(tab, liveSync), true, SESSION_NOTICE_MS)
    }
    await closeSession(id)
  }

  function cycleSession(step: 1 | -1) {
    const list = tabs.value
    const index = cycledTabIndex(list.length, list.findIndex((tab) => tab.sessionId === activeSessionId.value), step)
    if (index !== null) activateSession(list[index]!.sessionId)
  }

  /** The file browser's "Open in Terminal": changes the session's shell to the folder. */
  async function openFolderInTerminal(path: string, sessionId?: string) {
    const target = sessionId || activeSessionId.value
    if (!target) return
    const command = terminalCdCommand(path)
    if (!command.ok) {
      showNotice(command.error, true)
      return
    }
    if (target !== activeSessionId.value) activateSession(target)
    view.value = 'terminal'
    try {
      await writeInput(target, command.data)
    } catch (error) {
      console.warn('Failed to open folder in terminal:', error)
    }
  }

  function performAction(id: KeymapActionId) {
    switch (id) {
      case 'openKeymap':
        if (settingsAvailable) toggleSettings()
        break
      case 'toggleView':
      case 'switchToTerminal':
      case 'switchToFiles':
        view.value = viewAfterAction(id, view.value, ftpSessionActive.value)
        break
      case 'nextSession':
        cycleSession(1)
        break
      case 'prevSession':
        cycleSession(-1)
        break
    }
  }

  const dispatchAction = createActionDispatcher(performAction)

  const keyContext: FrameKeyContext = {
    view: () => view.value,
    keymaps: () => settings.keymaps,
    dialogOpen,
    recordingShortcut: isRecordingShortcut,
    toggleSettings: settingsAvailable ? toggleSettings : null,
    zoomInTerminal: () => settings.zoomInTerminal(),
    zoomOutTerminal: () => settings.zoomOutTerminal(),
    resetTerminalZoom: () => settings.resetTerminalZoom(),
    dispatch: dispatchAction,
  }

  const onKeydown = (event: KeyboardEvent) => handleFrameKeydown(event, keyContext)

  /** The web view's own menu only in text fields, never in the code editor. */
  const onContextMenu = (event: MouseEvent) => {
    const target = event.target
    if (target instanceof Element && target.closest('.cm-editor')) event.preventDefault()
    else if (!isEditableTarget(target)) event.preventDefault()
  }

  watch(activeSessionId, (id) => {
    browserStore?.switchSession(id ?? '')
  })

  onMounted(async () => {
    await theme.applyThemeToDom(theme.currentTheme)
    await settings.applyUiFontScale(settings.uiFontSize)
    window.addEventListener('keydown', onKeydown, true)
    window.addEventListener('contextmenu', onContextMenu)
    removeActionListener = onKeymapAction((id) => {
      if (!dialogOpen()) dispatchAction(id)
    })
    await vault?.init()
    await sessionStore?.restoreSessions()
    if (activeSessionId.value) await browserStore?.switchSession(activeSessionId.value)
    restoreView()
    if (ftpSessionActive.value) view.value = 'sftp'
    if (tornDown || !inDesktopShell()) return
    await windowState.start()
    if (tornDown || !updater?.autoCheckOnStartup) return
    updateTimer = setTimeout(() => {
      if (!tornDown) void updater.checkForUpdates({ silent: true })
    }, UPDATE_CHECK_DELAY_MS)
  })

  onBeforeUnmount(() => {
    tornDown = true
    window.removeEventListener('keydown', onKeydown, true)
    window.removeEventListener('contextmenu', onContextMenu)
    removeActionListener?.()
    removeActionListener = null
    windowState.stop()
    clearTimeout(updateTimer)
    clearTimeout(noticeTimer)
  })

  return {
    parts,
    settings,
    updater,
    view,
    connectionManagerOpen,
    terminalSize,
    notice,
    isMaximized: windowState.isMaximized,
    tabs,
    activeSessionId,
    activeSession,
    ftpSessionActive,
    sshSessionActive,
    settingsAvailable,
    openSettings,
    dismissNotice,
    activateSession,
    closeSession,
    endSession,
    openFolderInTerminal,
    dispatchAction,
    onKeydown,
  }
}
