// Every key the page keeps in the web view's storage, in one place: they outlive the
// program (local storage) or a reload of the page (session storage), so a key never
// changes its name or the form of its value.

// ---- local storage -----------------------------------------------------------------------

/** The frame's visible layer: "terminal" or "sftp". */
export const ACTIVE_TAB_STORAGE_KEY = 'brinvale_active_tab'
/** The id of the session tab last made active. */
export const ACTIVE_SESSION_STORAGE_KEY = 'brinvale_active_session_id'

export const THEME_ID_STORAGE_KEY = 'brinvale_theme_id'
/** The imported themes, as a JSON list. */
export const CUSTOM_THEMES_STORAGE_KEY = 'brinvale_custom_themes'

/** Whether the update check runs by itself at start: "true" or "false". */
export const AUTO_CHECK_STORAGE_KEY = 'brinvale_auto_check_updates'
/** The release version whose notice the user dismissed. */
export const DISMISSED_VERSION_STORAGE_KEY = 'brinvale_dismissed_update_version'

/** The shortcuts, as a JSON object of action id → shortcut text. */
export const KEYMAPS_STORAGE_KEY = 'brinvale_keymaps'

/** The settings, one key each. */
export const SETTINGS_KEYS = Object.freeze({
  terminalFontFamily: 'brinvale_terminal_font',
  terminalFontSize: 'brinvale_terminal_font_size',
  terminalLineHeight: 'brinvale_terminal_line_height',
  browserFontFamily: 'brinvale_browser_font',
  browserFontSize: 'brinvale_browser_font_size',
  browserRowDensity: 'brinvale_browser_density',
  uiFontSize: 'brinvale_ui_font_size',
  editorVimMode: 'brinvale_editor_vim_mode',
  editorFontSize: 'brinvale_editor_font_size',
  preferredExternalEditor: 'brinvale_external_editor',
  customExternalEditorCommand: 'brinvale_custom_external_editor',
  keymaps: KEYMAPS_STORAGE_KEY,
  enableTransferIgnoreFilter: 'brinvale_enable_transfer_ignore',
  transferIgnorePatterns: 'brinvale_transfer_ignore_patterns',
  ftpTransferMode: 'brinvale_ftp_transfer_mode',
})

// One-time corrections of stored settings: each marker, once set, says its correction ran.
export const KEYMAP_CTRL_SHIFT_P_MARKER = 'brinvale_keymap_ctrl_shift_p_v1'
export const TRANSFER_IGNORE_DEFAULT_DISABLED_MARKER = 'brinvale_transfer_ignore_default_disabled_v1'
export const TRANSFER_IGNORE_BUILD_DIRS_DROPPED_MARKER = 'brinvale_transfer_ignore_build_dirs_dropped_v1'

// The file browser.
/** The local folder last listed. */
export const LAST_LOCAL_PATH_KEY = 'brinvale_last_local_path'
/** Followed by a session id: the remote folder last listed on that session. */
export const LAST_REMOTE_PATH_PREFIX = 'brinvale_last_remote_path_'
/** The left pane's share of the split, in percent. */
export const LEFT_PANE_PERCENT_KEY = 'brinvale_left_pane_percent'
/** The bookmarked folders of each list, as JSON lists of paths. */
export const BOOKMARK_KEYS = Object.freeze({ local: 'brinvale_local_bookmarks', remote: 'brinvale_remote_bookmarks' })

/** Whose sort a pair of keys keeps: the left pane's, the right pane's, or the left pane's while it shows a session. */
export type SortStorage = 'local' | 'remote' | 'left_remote'

/** The keys of a pane's sort column and order. */
export function sortKeys(which: SortStorage): { by: string; order: string } {
  return { by: `brinvale_${which}_sort_by`, order: `brinvale_${which}_sort_order` }
}

// The transfer queue and its drawer.
/** How many transfers of a batch run at once, as text. */
export const MAX_TRANSFERS_KEY = 'brinvale_max_transfers'
/** Whether successful rows leave the queue at once: "true" or anything else. */
export const AUTO_REMOVE_SUCCESSFUL_KEY = 'brinvale_auto_remove_successful'
/** The drawer's height in pixels, as text. */
export const DRAWER_HEIGHT_KEY = 'brinvale_drawer_height'
/** The drawer's column widths, as a JSON object. */
export const QUEUE_COLUMN_WIDTHS_KEY = 'brinvale_queue_col_widths'
/** What happens when the queue empties: "nothing", "play_sound", "disconnect" or "close". */
export const QUEUE_COMPLETION_ACTION_KEY = 'brinvale_queue_completion_action'

// ---- session storage ---------------------------------------------------------------------

/** The connect requests of the open sessions, without their secrets, for reconnecting after a reload. */
export const LAST_CONNECT_CONFIGS_KEY = 'brinvale_last_connect_configs'
