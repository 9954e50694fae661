import type { Component } from 'vue'
import { ArrowLeftRight, Code, Info, Keyboard, Network, Palette, ShieldCheck, Type } from 'lucide-vue-next'
import { keymapPresets, type KeymapPreset } from '../keymaps'

export type SettingsTabId = 'themes' | 'appearance' | 'keymap' | 'transfers' | 'security' | 'protocols' | 'developer' | 'about'

export interface SettingsTab {
  id: SettingsTabId
  label: string
  icon: Component
}

/** The settings dialog's tabs in the order of its tab bar. */
export const SETTINGS_TABS: readonly SettingsTab[] = Object.freeze([
  { id: 'themes', label: 'Themes', icon: Palette },
  { id: 'appearance', label: 'Fonts', icon: Type },
  { id: 'keymap', label: 'Keymap', icon: Keyboard },
  { id: 'transfers', label: 'Transfers', icon: ArrowLeftRight },
  { id: 'security', label: 'Password Vault', icon: ShieldCheck },
  { id: 'protocols', label: 'Protocols', icon: Network },
  { id: 'developer', label: 'Developer', icon: Code },
  { id: 'about', label: 'About', icon: Info },
])

/** The about tab shows this until the desktop shell reports the running version. */
export const FALLBACK_VERSION = '1.0.5'

/** The text beside the interface text-scale slider: the size and its share of 12 px. */
export function textScaleLabel(size: number): string {
  return `${size}px (${Math.round((size / 12) * 100)}%) `
}

/** The first preset whose every entry equals the key map's entry for the same action, or null. */
export function activeKeymapPreset(keymaps: Readonly<Record<string, string>>, presets: readonly KeymapPreset[] = keymapPresets): KeymapPreset | null {
  return presets.find((preset) => Object.entries(preset.keymaps).every(([id, shortcut]) => keymaps[id] === shortcut)) ?? null
}

/** Ignore patterns the transfers tab offers for quick adding, in this order. */
export const IGNORE_PRESET_PATTERNS: readonly string[] = Object.freeze([
  'node_modules', '.git', 'dist', 'build', '.next', '.nuxt', 'target', 'vendor', '__pycache__',
  '.venv', '.turbo', '.cache', 'coverage', '*.log', '*.tmp', '*.bak', '*.swp',
])
