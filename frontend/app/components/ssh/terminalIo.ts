/**
 * The parts of the terminal view that do not need a terminal emulator: turning
 * output payloads into bytes, the output and input queues, the key decisions
 * and the size rule.
 */
import {
  findKeymapAction,
  isFileManagerAction,
  type KeymapActionId,
  type ShortcutKeyEvent,
} from '../../keymaps'

const encoder = new TextEncoder()

/**
 * Bytes of an output payload: a byte array, array buffer or other typed view
 * as its bytes, an array of numbers as those bytes, a string as UTF-8.
 * Anything else, and anything empty, gives null.
 */
export function payloadBytes(payload: unknown): Uint8Array | null {
  let bytes: Uint8Array | null = null
  if (payload instanceof Uint8Array) bytes = payload
  else if (payload instanceof ArrayBuffer) bytes = new Uint8Array(payload)
  else if (ArrayBuffer.isView(payload)) bytes = new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength)
  else if (Array.isArray(payload) && payload.every((value) => typeof value === 'number')) bytes = Uint8Array.from(payload)
  else if (typeof payload === 'string') bytes = encoder.encode(payload)
  return bytes && bytes.length > 0 ? bytes : null
}

function joinChunks(chunks: Uint8Array[], total: number): Uint8Array {
  if (chunks.length === 1) return chunks[0]!
  const joined = new Uint8Array(total)
  let offset = 0
  for (const chunk of chunks) {
    joined.set(chunk, offset)
    offset += chunk.length
  }
  return joined
}

/**
 * The most one terminal write carries. The emulator throws away a write that
 * would take its unparsed input past 50 MB, so a long flood is written in
 * blocks of at most this size instead of one block of everything gathered.
 */
export const MAX_OUTPUT_BLOCK = 4 * 1024 * 1024

/**
 * Output on its way to the terminal: at most one write in flight; what arrives
 * meanwhile is joined and written as one block (of at most MAX_OUTPUT_BLOCK
 * bytes, a bigger single chunk alone) when that write completes. Chunks pushed
 * as acknowledged count towards `written`, which hears, as each block is handed
 * to the terminal, how many of its bytes were such: so the next block can be on
 * its way while the terminal works through this one, and the page never holds
 * more than the block in the terminal and what was sent ahead of it.
 */
export class OutputQueue {
  private chunks: Uint8Array[] = []
  private owed: number[] = []
  private total = 0
  private writing = false
  private closed = false

  constructor(
    private readonly write: (data: Uint8Array, done: () => void) => void,
    private readonly maxBlock = MAX_OUTPUT_BLOCK,
    private readonly written: (acknowledged: number) => void = () => {},
  ) {}

  push(chunk: Uint8Array, acknowledged = false): void {
    if (this.closed) return
    const owed = acknowledged ? chunk.length : 0
    if (!this.writing && this.chunks.length === 0) {
      this.start(chunk, owed)
      return
    }
    this.chunks.push(chunk)
    this.owed.push(owed)
    this.total += chunk.length
  }

  /** Drops what waits; later pushes and completions do nothing. */
  close(): void {
    this.closed = true
    this.chunks = []
    this.owed = []
    this.total = 0
  }

  private start(data: Uint8Array, owed: number) {
    this.writing = true
    if (owed > 0) this.written(owed)
    this.write(data, () => this.completed())
  }

  private completed() {
    this.writing = false
    if (this.closed || this.chunks.length === 0) return
    let count = 1
    let size = this.chunks[0]!.length
    while (count < this.chunks.length && size + this.chunks[count]!.length <= this.maxBlock) {
      size += this.chunks[count]!.length
      count += 1
    }
    const block = joinChunks(this.chunks.splice(0, count), size)
    const blockOwed = this.owed.splice(0, count).reduce((sum, n) => sum + n, 0)
    this.total -= size
    this.start(block, blockOwed)
  }
}

/**
 * Acknowledgements go out once this many bytes have been written (the back end
 * lets the page be at least twice this much behind)...
 */
export const ACK_STEP = 64 * 1024
/** ...or this long after the first byte not yet acknowledged was written. */
export const ACK_DELAY_MS = 100

/**
 * Tells the back end how much of its output the terminal has written, so that
 * it sends only so far ahead: in steps of ACK_STEP bytes while output flows,
 * the rest ACK_DELAY_MS after it was written (a trickle of echoes costs at most
 * one call per delay).
 */
export class Acknowledger {
  private unsent = 0
  private timer: ReturnType<typeof setTimeout> | null = null
  private closed = false

  constructor(private readonly send: (bytes: number) => void) {}

  written(bytes: number): void {
    if (this.closed || bytes <= 0) return
    this.unsent += bytes
    if (this.unsent >= ACK_STEP) this.flush()
    else if (this.timer === null) this.timer = setTimeout(() => this.flush(), ACK_DELAY_MS)
  }

  close(): void {
    this.closed = true
    this.unsent = 0
    if (this.timer !== null) clearTimeout(this.timer)
    this.timer = null
  }

  private flush() {
    if (this.timer !== null) clearTimeout(this.timer)
    this.timer = null
    if (this.closed || this.unsent === 0) return
    const bytes = this.unsent
    this.unsent = 0
    this.send(bytes)
  }
}

const MOUSE_MOTION_ONLY = /^(?:\x1b\[<35;\d+;\d+[Mm])+$/

/** Whether a text consists only of mouse-motion reports (ESC [ < 35 ; col ; row M or m). */
export function isMouseMotionOnly(text: string): boolean {
  return MOUSE_MOTION_ONLY.test(text)
}

/**
 * Typed text on its way to the shell: at most one call in flight; text typed
 * meanwhile travels together in the next call, and a run of mouse-motion
 * reports is reduced to its latest position.
 */
export class InputQueue {
  private pending = ''
  private sending = false
  private closed = false

  constructor(private readonly send: (text: string) => Promise<void>) {}

  push(text: string): void {
    if (this.closed || !text) return
    if (!this.sending) {
      this.pending = text
      void this.flush()
      return
    }
    if (this.pending && isMouseMotionOnly(this.pending) && isMouseMotionOnly(text)) this.pending = text
    else this.pending += text
  }

  close(): void {
    this.closed = true
    this.pending = ''
  }

  private async flush() {
    this.sending = true
    while (this.pending && !this.closed) {
      const text = this.pending
      this.pending = ''
      try {
        await this.send(text)
      } catch {
        // The sender reports its own failures; later input is still sent.
      }
    }
    this.sending = false
  }
}

/** What the terminal does with a key event. */
export type TerminalKey =
  | { kind: 'terminal' }
  | { kind: 'copy' | 'paste' | 'zoomIn' | 'zoomOut' | 'zoomReset'; act: boolean }
  | { kind: 'action'; action: KeymapActionId }

export interface TerminalKeyEvent extends ShortcutKeyEvent {
  type: string
}

function isLetter(event: TerminalKeyEvent, letter: 'c' | 'v') {
  return event.key?.toLowerCase() === letter || event.code === `Key${letter.toUpperCase()}`
}

/** Ctrl+Shift (without Alt) or Cmd alone: the clipboard chords that leave plain Ctrl+C to the shell. */
function isClipboardChord(event: TerminalKeyEvent) {
  return (event.ctrlKey && event.shiftKey && !event.altKey)
    || (event.metaKey && !event.ctrlKey && !event.altKey && !event.shiftKey)
}

function zoomKind(event: TerminalKeyEvent): 'zoomIn' | 'zoomOut' | 'zoomReset' | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null
  const { key, code } = event
  if (key === '+' || key === '=' || code === 'Equal' || code === 'NumpadAdd') return 'zoomIn'
  if (key === '-' || key === '_' || code === 'Minus' || code === 'NumpadSubtract') return 'zoomOut'
  if (!event.shiftKey && (key === '0' || code === 'Digit0' || code === 'Numpad0')) return 'zoomReset'
  return null
}

/**
 * Decides a key event of the terminal. Clipboard and zoom chords are taken on
 * key down and key up (acting on key down only); keys bound to a frame action
 * are taken on key down, except the file-manager actions and Backspace, Enter
 * and Tab without Ctrl, which belong to the shell.
 */
export function terminalKey(event: TerminalKeyEvent, keymaps: Readonly<Record<string, string>>): TerminalKey {
  const down = event.type === 'keydown'
  if (isClipboardChord(event) && isLetter(event, 'c')) return { kind: 'copy', act: down }
  if (isClipboardChord(event) && isLetter(event, 'v')) return { kind: 'paste', act: down }
  const zoom = zoomKind(event)
  if (zoom) return { kind: zoom, act: down }
  if (!down) return { kind: 'terminal' }
  if (event.key === 'Backspace' || event.key === 'Enter' || (event.key === 'Tab' && !event.ctrlKey)) return { kind: 'terminal' }
  const action = findKeymapAction(event, keymaps)
  if (action && !isFileManagerAction(action)) return { kind: 'action', action }
  return { kind: 'terminal' }
}

export interface TerminalSize {
  cols: number
  rows: number
}

/** The size to send after a fit, or null: more than 10 columns and 2 rows, and not the size sent last. */
export function sizeToSend(fitted: TerminalSize, last: TerminalSize): TerminalSize | null {
  if (fitted.cols <= 10 || fitted.rows <= 2) return null
  if (fitted.cols === last.cols && fitted.rows === last.rows) return null
  return { cols: fitted.cols, rows: fitted.rows }
}

/** The bytes of the terminal's binary input: each character code's low 8 bits. */
export function binaryInputBytes(data: string): number[] {
  const bytes: number[] = []
  for (let i = 0; i < data.length; i++) bytes.push(data.charCodeAt(i) & 0xff)
  return bytes
}

/** What the terminal shows when the shell has ended: a red line between two line breaks. */
export const SESSION_ENDED_TEXT = '\r\n\x1b[31m[Session disconnected by remote host]\x1b[0m\r\n'

/** A native paste this soon after the view's own clipboard paste is the same paste again. */
export const DOUBLE_PASTE_WINDOW_MS = 150
