import type { SystemFont } from '~/types/app'
import { appWindow } from '~/shell'
import { call } from './commands'

/** The fonts installed on the system. */
export function systemFonts(): Promise<SystemFont[]> {
  return call('get_system_fonts')
}

/** Lets the user pick a file with the native dialog and reads it; null when cancelled. */
export function pickAndReadFile(filterName: string, filterExt: string): Promise<string | null> {
  return call('pick_and_read_file', { filterName, filterExt })
}

/** Lets the user choose where to save `content` with the native dialog; null when cancelled. */
export function saveFileDialog(defaultName: string, content: string, filterName: string, filterExt: string): Promise<string | null> {
  return call('save_file_dialog', { defaultName, content, filterName, filterExt })
}

/** Ends the program with its clean-up. */
export async function exitApp(): Promise<void> {
  await call('exit_app')
}

/** Closes the current window through the desktop shell. */
export function closeApp(): Promise<void> {
  return appWindow.close()
}
