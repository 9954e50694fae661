import { saveFileDialog } from '../api/app'
import type { ThemeDefinition, ThemeExportResult } from './types'

/** The file name proposed when a theme is exported. */
export function themeFileName(theme: ThemeDefinition): string {
  return `brinvale-theme-${theme.id}.json`
}

/** The text of a theme file; `isLight` and `isCustom` are never written. */
export function themeToJson(theme: ThemeDefinition): string {
  const record = {
    id: theme.id,
    name: theme.name,
    description: theme.description ?? '',
    author: theme.author ?? '',
    ui: theme.ui,
    terminal: theme.terminal,
  }
  return JSON.stringify(record, null, 2)
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

/** Offers a text as a browser download under the given file name. */
function downloadText(text: string, fileName: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }))
  const link = document.createElement('a')
  link.href = url
  link.download = fileName
  link.style.display = 'none'
  document.body.appendChild(link)
  link.click()
  link.remove()
  setTimeout(() => URL.revokeObjectURL(url), 0)
}

/**
 * Saves a theme file through the native save dialog, or as a browser
 * download when that dialog fails or is unavailable.
 */
export async function exportThemeJson(theme: ThemeDefinition): Promise<ThemeExportResult> {
  const content = themeToJson(theme)
  const fileName = themeFileName(theme)

  let path: string | null
  try {
    path = await saveFileDialog(fileName, content, 'JSON Files (*.json)', 'json')
  } catch (error) {
    console.warn('Native save dialog failed or unavailable, falling back to browser download:', error)
    try {
      downloadText(content, fileName)
      return { success: true, message: `Theme "${theme.name}" exported as ${fileName}` }
    } catch (downloadError) {
      return { success: false, message: `Failed to export theme: ${errorText(downloadError)}` }
    }
  }

  if (!path) return { success: false, message: 'Export cancelled' }
  return { success: true, message: `Theme "${theme.name}" exported to ${path}`, path }
}
