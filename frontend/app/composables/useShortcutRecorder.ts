import { onScopeDispose, ref } from 'vue'
import type { KeymapActionId } from '../keymaps'
import { useWindowKeydown } from './useWindowKeydown'

/** The parts of a key press that recording reads. */
export interface RecordedKeyEvent {
  key: string
  code?: string
  keyCode?: number
  ctrlKey: boolean
  altKey: boolean
  shiftKey: boolean
  metaKey: boolean
}

/** What one key press means while a shortcut is being recorded. */
export type RecordingStep =
  | { kind: 'cancel' }
  | { kind: 'modifiers'; text: string }
  | { kind: 'shortcut'; shortcut: string }

export const RECORDING_PROMPT = 'Press keys...'

const recordersRecording = ref(0)

/**
 * Whether a shortcut is being recorded anywhere on the page. Other window key
 * handlers that run before the recorder's (the frame's settings toggle) must
 * leave key presses alone while this is true.
 */
export function isRecordingShortcut(): boolean {
  return recordersRecording.value > 0
}

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta'])

const ARROW_NAMES: Record<string, string> = {
  ArrowLeft: 'Left',
  ArrowRight: 'Right',
  ArrowUp: 'Up',
  ArrowDown: 'Down',
}

/** The held modifiers, named in the order Ctrl, Alt, Shift, Cmd. */
export function heldModifiers(event: RecordedKeyEvent): string[] {
  const names: string[] = []
  if (event.ctrlKey) names.push('Ctrl')
  if (event.altKey) names.push('Alt')
  if (event.shiftKey) names.push('Shift')
  if (event.metaKey) names.push('Cmd')
  return names
}

/**
 * The name a shortcut text gives the pressed key. Digits and letters come
 * from the position code, so Shift, Alt or the keyboard layout do not change them.
 */
export function recordedKeyName(event: RecordedKeyEvent): string {
  const code = event.code ?? ''
  const key = event.key ?? ''
  if (code === 'Backquote' || key === '`' || key === '~' || event.keyCode === 192) return '`'
  const digit = /^Digit(\d)$/.exec(code)
  if (digit) return digit[1]!
  const letter = /^Key([A-Z])$/.exec(code)
  if (letter) return letter[1]!
  if (key === ' ' || key === 'Spacebar' || code === 'Space') return 'Space'
  if (ARROW_NAMES[key]) return ARROW_NAMES[key]!
  if (key === 'Backspace') return 'Backspace'
  if (key === 'Tab') return 'Tab'
  if (key === ',' || code === 'Comma') return ','
  if (key.length === 1 || /^f\d{1,2}$/i.test(key)) return key.toUpperCase()
  return key
}

/** Reads one key press of a recording. */
export function recordingStep(event: RecordedKeyEvent): RecordingStep {
  if (event.key === 'Escape') return { kind: 'cancel' }
  const modifiers = heldModifiers(event)
  if (MODIFIER_KEYS.has(event.key)) return { kind: 'modifiers', text: [...modifiers, '...'].join('+') }
  return { kind: 'shortcut', shortcut: [...modifiers, recordedKeyName(event)].join('+') }
}

/**
 * Records a new shortcut for one key-map action at a time. While recording,
 * every key press on the window is taken in the capture phase; a complete
 * shortcut goes to `store` and ends the recording, Escape ends it with no
 * change. Recording also ends when the calling component unmounts.
 */
export function useShortcutRecorder(store: (id: KeymapActionId, shortcut: string) => void) {
  const recordingId = ref<KeymapActionId | null>(null)
  const recordingText = ref(RECORDING_PROMPT)

  function start(id: KeymapActionId) {
    if (recordingId.value === null) recordersRecording.value++
    recordingId.value = id
    recordingText.value = RECORDING_PROMPT
  }

  function cancel() {
    if (recordingId.value !== null) recordersRecording.value--
    recordingId.value = null
    recordingText.value = RECORDING_PROMPT
  }

  useWindowKeydown(
    () => recordingId.value !== null,
    (event) => {
      const id = recordingId.value
      if (id === null) return
      event.preventDefault()
      event.stopPropagation()
      const step = recordingStep(event)
      if (step.kind === 'cancel') cancel()
      else if (step.kind === 'modifiers') recordingText.value = step.text
      else {
        store(id, step.shortcut)
        cancel()
      }
    },
  )
  onScopeDispose(cancel)

  return { recordingId, recordingText, start, cancel }
}

export type ShortcutRecorder = ReturnType<typeof useShortcutRecorder>
