/** Shown instead of typing a folder path that holds a control character into a terminal. */
export const CONTROL_CHARACTER_PATH_ERROR = 'This folder cannot be opened in the terminal: its path contains a control character.'

export type TerminalCdCommand = { ok: true; data: string } | { ok: false; error: string }

// C0 controls and DEL. A line feed or carriage return in the path would run
// whatever follows it; escape sequences would drive the terminal itself.
const CONTROL_CHARACTER = /[\u0000-\u001f\u007f]/

/**
 * The text typed into a shell to change to `path`: "cd '", the path with
 * every "'" written as "'\''", "'" and a line feed. A path holding a control
 * character gives an error instead and is never typed.
 */
export function terminalCdCommand(path: string): TerminalCdCommand {
  if (CONTROL_CHARACTER.test(path)) return { ok: false, error: CONTROL_CHARACTER_PATH_ERROR }
  return { ok: true, data: `cd '${path.replaceAll("'", "'\\''")}'\n` }
}
