import { invoke } from './invoke'

/**
 * The clipboard's plain text as the desktop pastes it: whatever text type its owner
 * offers (UTF8_STRING and STRING of many X programs included, which the page's own
 * clipboard read leaves out). The host answers only right after a key press.
 */
export function readClipboardText(): Promise<string> {
  return invoke<string>('plugin:clipboard-manager|read_text')
}
