export * from './types'
export { BUILT_IN_THEMES, DEFAULT_THEME, DEFAULT_THEME_ID } from './builtin'
export { isLightTheme } from './light'
export { applyThemeToDom } from './apply'
export {
  DEFAULT_IMPORTED_AUTHOR,
  DEFAULT_IMPORTED_DESCRIPTION,
  ThemeImportError,
  customThemeId,
  parseThemeJson,
  validateThemeData,
} from './import'
export { exportThemeJson, themeFileName, themeToJson } from './export'
