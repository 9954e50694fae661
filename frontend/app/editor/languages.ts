import { LanguageDescription } from '@codemirror/language'
import { languages } from '@codemirror/language-data'

export const PLAIN_TEXT = 'Plain Text'

/** The language of a file by its name (patterns first, then the extension), or null. */
export function languageFor(fileName: string): LanguageDescription | null {
  return LanguageDescription.matchFilename(languages, fileName)
}
