export const UNSAVED_CLOSE_CONFIRMATION = 'You have unsaved changes in this file. Are you sure you want to close without saving?'
export const ENCODING_WARNING = 'Binary or encoded payload detected (e.g. ionCube). Saving as UTF-8 text will corrupt binary bytes — upload/download directly instead.'
/** Asked before saving a text that was decoded with replacement characters. */
export const REPLACEMENT_SAVE_CONFIRMATION = 'This file was not valid UTF-8: the bytes that could not be decoded are shown as replacement characters (U+FFFD). '
  + 'Saving writes those replacement characters over the original bytes, which are then lost for good. Save anyway?'
export const NO_SSH_SESSION = 'No active SSH session'
export const NO_SESSION_CONNECTED = 'No active session connected'
export const SAVED_TEXT = 'Saved successfully'
export const SAVED_TEXT_MS = 2500
export const REPLACEMENT_CHARACTER = '\uFFFD'

export interface ContextMenuPlacement { left: number; top: number }

export const CONTEXT_MENU_WIDTH = 220
export const CONTEXT_MENU_HEIGHT = 330
const MENU_MARGIN = 12

/** Where the editor's context menu goes so that it stays inside the window. */
export function contextMenuPlacement(x: number, y: number, windowWidth: number, windowHeight: number): ContextMenuPlacement {
  return {
    left: Math.max(MENU_MARGIN, Math.min(x, windowWidth - CONTEXT_MENU_WIDTH - MENU_MARGIN)),
    top: Math.max(MENU_MARGIN, Math.min(y, windowHeight - CONTEXT_MENU_HEIGHT - MENU_MARGIN)),
  }
}
