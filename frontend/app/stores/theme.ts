import { defineStore } from 'pinia'
import { computed, ref, watch } from 'vue'
import {
  applyThemeToDom,
  BUILT_IN_THEMES,
  DEFAULT_THEME,
  DEFAULT_THEME_ID,
  exportThemeJson,
  isLightTheme,
  parseThemeJson,
  ThemeImportError,
  type ThemeDefinition,
  type ThemeImportResult,
} from '../themes'
import { CUSTOM_THEMES_STORAGE_KEY, THEME_ID_STORAGE_KEY } from '../utils/storageKeys'

function readStoredThemeId(): string {
  return localStorage.getItem(THEME_ID_STORAGE_KEY) || DEFAULT_THEME_ID
}

function readStoredCustomThemes(): ThemeDefinition[] {
  const text = localStorage.getItem(CUSTOM_THEMES_STORAGE_KEY)
  if (!text) return []
  try {
    const list: unknown = JSON.parse(text)
    if (!Array.isArray(list)) return []
    return list.filter((item): item is ThemeDefinition => typeof item === 'object' && item !== null)
  } catch (error) {
    console.warn('Failed to load custom themes from localStorage:', error)
    return []
  }
}

export const useThemeStore = defineStore('theme', () => {
  const customThemes = ref<ThemeDefinition[]>(readStoredCustomThemes())
  const currentThemeId = ref(readStoredThemeId())

  const allThemes = computed<ThemeDefinition[]>(() => [...BUILT_IN_THEMES, ...customThemes.value])
  const currentTheme = computed<ThemeDefinition>(
    () => allThemes.value.find((theme) => theme.id === currentThemeId.value) ?? DEFAULT_THEME,
  )
  const isCurrentThemeLight = computed(() => isLightTheme(currentTheme.value))

  watch(
    currentTheme,
    (theme) => {
      applyThemeToDom(theme)
      localStorage.setItem(THEME_ID_STORAGE_KEY, theme.id)
    },
    { immediate: true, flush: 'sync' },
  )

  watch(
    customThemes,
    (list) => localStorage.setItem(CUSTOM_THEMES_STORAGE_KEY, JSON.stringify(list)),
    { deep: true, flush: 'sync' },
  )

  /** Makes the theme with this id current; an unknown id changes nothing. */
  function setTheme(id: string): void {
    const theme = allThemes.value.find((candidate) => candidate.id === id)
    if (!theme) return
    currentThemeId.value = id
    applyThemeToDom(theme)
  }

  /** Adds (or replaces) an imported theme from the text of a theme file and makes it current. */
  function importThemeFromJson(text: string): ThemeImportResult {
    let theme: ThemeDefinition
    try {
      theme = parseThemeJson(text)
    } catch (error) {
      if (error instanceof ThemeImportError) return { success: false, message: error.message }
      throw error
    }

    customThemes.value = [...customThemes.value.filter((existing) => existing.id !== theme.id), theme]
    currentThemeId.value = theme.id
    applyThemeToDom(theme)
    return { success: true, message: `Theme "${theme.name}" loaded successfully!`, themeId: theme.id }
  }

  /** Removes an imported theme; the default theme takes over when it was current. */
  function deleteCustomTheme(id: string): void {
    const remaining = customThemes.value.filter((theme) => theme.id !== id)
    if (remaining.length === customThemes.value.length) return
    const wasCurrent = currentTheme.value.id === id
    customThemes.value = remaining
    if (wasCurrent) setTheme(DEFAULT_THEME_ID)
  }

  return {
    customThemes,
    allThemes,
    currentThemeId,
    currentTheme,
    isCurrentThemeLight,
    setTheme,
    importThemeFromJson,
    deleteCustomTheme,
    exportThemeJson,
    applyThemeToDom,
    isLightTheme,
  }
})
