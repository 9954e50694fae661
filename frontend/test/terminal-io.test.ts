import { afterEach, describe, expect, it, vi } from 'vitest'
import { defaultKeymaps } from '../app/keymaps'
import {
  ACK_DELAY_MS,
  ACK_STEP,
  Acknowledger,
  binaryInputBytes,
  InputQueue,
  isMouseMotionOnly,
  OutputQueue,
  payloadBytes,
  sizeToSend,
  terminalKey,
  type TerminalKeyEvent,
} from '../app/components/ssh/terminalIo'
import { flush } from './fake-bridge'

const bytes = (text: string) => new TextEncoder().encode(text)
const textOf = (data: Uint8Array) => new TextDecoder().decode(data)

describe('payloadBytes', () => {
  it.each<[string, unknown, number[] | null]>([
    ['a byte array', new Uint8Array([1, 2]), [1, 2]],
    ['an array buffer', new Uint8Array([3, 4]).buffer, [3, 4]],
    ['another typed view, by its own window', new Uint16Array([0x0201, 0x0403]).subarray(1), [3, 4]],
    ['an array of numbers', [104, 105], [104, 105]],
    ['a string, as UTF-8', 'hé', [104, 0xc3, 0xa9]],
    ['an empty string', '', null],
    ['an empty array', [], null],
    ['an object with a gap in its indices', { 0: 104, 2: 105 }, null],
    ['an empty object', {}, null],
    ['an object', { data: [1] }, null],
    ['null', null, null],
    ['a mixed array', [1, 'x'], null],
  ])('turns %s into its bytes', (_, payload, expected) => {
    const result = payloadBytes(payload)
    expect(result === null ? null : Array.from(result)).toEqual(expected)
  })
})

describe('OutputQueue', () => {
  it('keeps one write in flight and joins what arrives meanwhile into one block', () => {
    const writes: string[] = []
    const pending: (() => void)[] = []
    const queue = new OutputQueue((data, done) => {
      writes.push(textOf(data))
      pending.push(done)
    })
    queue.push(bytes('a'))
    queue.push(bytes('b'))
    queue.push(bytes('c'))
    expect(writes).toEqual(['a'])
    pending.shift()!()
    expect(writes).toEqual(['a', 'bc'])
    queue.push(bytes('d'))
    pending.shift()!()
    expect(writes).toEqual(['a', 'bc', 'd'])
    pending.shift()!()
    queue.push(bytes('e'))
    expect(writes).toEqual(['a', 'bc', 'd', 'e'])
  })

  it('splits a long flood into blocks the terminal does not throw away', () => {
    const writes: string[] = []
    let done = () => {}
    const queue = new OutputQueue((data, finish) => {
      writes.push(textOf(data))
      done = finish
    }, 4)
    for (const chunk of ['a', 'bb', 'cc', 'd', 'eeeeee', 'f']) queue.push(bytes(chunk))
    for (let i = 0; i < 4; i++) done()
    expect(writes).toEqual(['a', 'bbcc', 'd', 'eeeeee', 'f'])
  })

  it('hands a single waiting chunk over unchanged and drops everything once closed', () => {
    const written: Uint8Array[] = []
    let done = () => {}
    const queue = new OutputQueue((data, finish) => {
      written.push(data)
      done = finish
    })
    const second = bytes('second')
    queue.push(bytes('first'))
    queue.push(second)
    done()
    expect(written[1]).toBe(second)
    queue.push(bytes('third'))
    queue.close()
    done()
    queue.push(bytes('fourth'))
    expect(written).toHaveLength(2)
  })
})

describe('OutputQueue acknowledgements', () => {
  it('reports the acknowledged bytes of each block as it is handed to the terminal', () => {
    const writes: string[] = []
    const pending: (() => void)[] = []
    const acknowledged: number[] = []
    const queue = new OutputQueue((data, done) => {
      writes.push(textOf(data))
      pending.push(done)
    }, 8, (n) => acknowledged.push(n))
    queue.push(bytes('history'))  // not from the channel: written, never acknowledged
    queue.push(bytes('ab'), true)
    queue.push(bytes('cde'), true)
    queue.push(bytes('local'))
    queue.push(bytes('fghij'), true)
    // Waiting behind the write in flight is not written yet.
    expect(acknowledged).toEqual([])
    pending.shift()!()
    expect(writes).toEqual(['history', 'abcde'])
    expect(acknowledged).toEqual([5])
    pending.shift()!()
    expect(writes.at(-1)).toBe('local')
    expect(acknowledged).toEqual([5])
    pending.shift()!()
    expect(writes).toEqual(['history', 'abcde', 'local', 'fghij'])
    expect(acknowledged).toEqual([5, 5])
    queue.close()
    pending.shift()!()
    queue.push(bytes('late'), true)
    expect(acknowledged).toEqual([5, 5])
  })

  it('keeps a character split across messages whole and every byte in order', () => {
    const written: Uint8Array[] = []
    const pending: (() => void)[] = []
    const queue = new OutputQueue((data, done) => {
      written.push(data)
      pending.push(done)
    })
    // "é€" as bytes C3 A9 E2 82 AC, cut inside both characters, after a first message
    // that is still being written.
    const parts = [[0x41], [0xc3], [0xa9, 0xe2], [0x82], [0xac, 0x42]].map((p) => new Uint8Array(p))
    for (const part of parts) queue.push(part, true)
    pending.shift()!()
    pending.shift()!()
    expect(written.map(textOf)).toEqual(['A', 'é€B'])
    const all = written.flatMap((w) => Array.from(w))
    expect(all).toEqual(parts.flatMap((p) => Array.from(p)))
  })
})

describe('Acknowledger', () => {
  afterEach(() => {
    vi.useRealTimers()
  })

  it('acknowledges each full step at once and the rest after the delay, in one call', () => {
    vi.useFakeTimers()
    const sent: number[] = []
    const acks = new Acknowledger((n) => sent.push(n))
    acks.written(ACK_STEP - 1)
    expect(sent).toEqual([])
    acks.written(2)
    expect(sent).toEqual([ACK_STEP + 1])
    acks.written(10)
    acks.written(20)
    vi.advanceTimersByTime(ACK_DELAY_MS - 1)
    expect(sent).toEqual([ACK_STEP + 1])
    vi.advanceTimersByTime(1)
    expect(sent).toEqual([ACK_STEP + 1, 30])
    acks.written(7)
    acks.close()
    vi.advanceTimersByTime(ACK_DELAY_MS)
    acks.written(ACK_STEP)
    expect(sent).toEqual([ACK_STEP + 1, 30])
  })
})

describe('InputQueue', () => {
  function recorder() {
    const sent: string[] = []
    const answers: (() => void)[] = []
    const queue = new InputQueue((text) => {
      sent.push(text)
      return new Promise<void>((resolve) => answers.push(resolve))
    })
    const answer = async () => {
      answers.shift()!()
      await flush()
    }
    return { sent, queue, answer }
  }

  const motion = (col: number, row: number) => `\x1b[<35;${col};${row}M`

  it('sends keys typed during a pending call together in the next call, in typing order', async () => {
    const { sent, queue, answer } = recorder()
    queue.push('l')
    queue.push('s')
    queue.push(' ')
    queue.push('-')
    expect(sent).toEqual(['l'])
    await answer()
    expect(sent).toEqual(['l', 's -'])
    await answer()
    queue.push('\r')
    expect(sent).toEqual(['l', 's -', '\r'])
  })

  it('keeps only the latest burst of mouse motion, but never drops a key', async () => {
    const { sent, queue, answer } = recorder()
    queue.push('x')
    queue.push(motion(1, 1) + motion(2, 1))
    queue.push(motion(5, 5))
    await answer()
    expect(sent).toEqual(['x', motion(5, 5)])

    await answer()
    queue.push('y')
    queue.push(motion(1, 1))
    queue.push('k')
    queue.push(motion(9, 9))
    await answer()
    expect(sent.at(-1)).toBe(motion(1, 1) + 'k' + motion(9, 9))
  })

  it('goes on after a failed call and stops once closed', async () => {
    const sent: string[] = []
    let fail = true
    let release = () => {}
    const queue = new InputQueue(async (text) => {
      sent.push(text)
      await new Promise<void>((resolve) => (release = resolve))
      if (fail) throw new Error('gone')
    })
    queue.push('a')
    queue.push('b')
    fail = true
    release()
    await flush()
    expect(sent).toEqual(['a', 'b'])
    fail = false
    queue.push('c')
    queue.close()
    release()
    await flush()
    expect(sent).toEqual(['a', 'b'])
  })

  it.each([
    ['\x1b[<35;10;4M', true],
    ['\x1b[<35;10;4m\x1b[<35;11;4M', true],
    ['\x1b[<0;10;4M', false],
    ['a\x1b[<35;10;4M', false],
    ['', false],
  ])('%j is mouse motion only: %s', (text, expected) => {
    expect(isMouseMotionOnly(text)).toBe(expected)
  })
})

describe('terminalKey', () => {
  const base: TerminalKeyEvent = { type: 'keydown', key: '', code: '', ctrlKey: false, altKey: false, shiftKey: false, metaKey: false }
  const key = (init: Partial<TerminalKeyEvent>) => ({ ...base, ...init })

  it.each<[string, Partial<TerminalKeyEvent>, unknown]>([
    ['plain Ctrl+C', { key: 'c', code: 'KeyC', ctrlKey: true }, { kind: 'terminal' }],
    ['Ctrl+Shift+C', { key: 'C', code: 'KeyC', ctrlKey: true, shiftKey: true }, { kind: 'copy', act: true }],
    ['Cmd+C', { key: 'c', code: 'KeyC', metaKey: true }, { kind: 'copy', act: true }],
    ['Cmd+Shift+C', { key: 'C', code: 'KeyC', metaKey: true, shiftKey: true }, { kind: 'terminal' }],
    ['Ctrl+Alt+Shift+C', { key: 'C', code: 'KeyC', ctrlKey: true, altKey: true, shiftKey: true }, { kind: 'terminal' }],
    ['Ctrl+Shift+V by its code', { key: 'Ж', code: 'KeyV', ctrlKey: true, shiftKey: true }, { kind: 'paste', act: true }],
    ['Cmd+V', { key: 'v', code: 'KeyV', metaKey: true }, { kind: 'paste', act: true }],
    ['Ctrl+= ', { key: '=', code: 'Equal', ctrlKey: true }, { kind: 'zoomIn', act: true }],
    ['Cmd+NumpadSubtract', { key: '-', code: 'NumpadSubtract', metaKey: true }, { kind: 'zoomOut', act: true }],
    ['Ctrl+0', { key: '0', code: 'Digit0', ctrlKey: true }, { kind: 'zoomReset', act: true }],
    ['Ctrl+Shift+0', { key: ')', code: 'Digit0', ctrlKey: true, shiftKey: true }, { kind: 'terminal' }],
    ['Ctrl+Alt+=', { key: '=', code: 'Equal', ctrlKey: true, altKey: true }, { kind: 'terminal' }],
    ['the key up of Ctrl+0', { type: 'keyup', key: '0', code: 'Digit0', ctrlKey: true }, { kind: 'zoomReset', act: false }],
    ['the key up of Ctrl+Shift+C', { type: 'keyup', key: 'C', code: 'KeyC', ctrlKey: true, shiftKey: true }, { kind: 'copy', act: false }],
    ['Tab, bound to togglePane', { key: 'Tab', code: 'Tab' }, { kind: 'terminal' }],
    ['Backspace, bound to navUp', { key: 'Backspace', code: 'Backspace' }, { kind: 'terminal' }],
    ['F5, a file-manager key', { key: 'F5', code: 'F5' }, { kind: 'terminal' }],
    ['Ctrl+Tab, bound to nextSession', { key: 'Tab', code: 'Tab', ctrlKey: true }, { kind: 'action', action: 'nextSession' }],
    ['Alt+2, bound to switchToFiles', { key: '2', code: 'Digit2', altKey: true }, { kind: 'action', action: 'switchToFiles' }],
    ['the key up of Ctrl+Tab', { type: 'keyup', key: 'Tab', code: 'Tab', ctrlKey: true }, { kind: 'terminal' }],
    ['a plain letter', { key: 'a', code: 'KeyA' }, { kind: 'terminal' }],
  ])('%s', (_, init, expected) => {
    expect(terminalKey(key(init), defaultKeymaps)).toEqual(expected)
  })

  it('follows the user\'s key map, but Enter always reaches the shell', () => {
    const keymaps = { ...defaultKeymaps, nextSession: 'Enter', prevSession: 'F9' }
    expect(terminalKey(key({ key: 'Enter', code: 'Enter' }), keymaps)).toEqual({ kind: 'terminal' })
    expect(terminalKey(key({ key: 'F9', code: 'F9' }), keymaps)).toEqual({ kind: 'action', action: 'prevSession' })
  })
})

describe('sizeToSend', () => {
  it.each([
    [{ cols: 80, rows: 24 }, { cols: 0, rows: 0 }, { cols: 80, rows: 24 }],
    [{ cols: 80, rows: 24 }, { cols: 80, rows: 24 }, null],
    [{ cols: 81, rows: 24 }, { cols: 80, rows: 24 }, { cols: 81, rows: 24 }],
    [{ cols: 10, rows: 24 }, { cols: 0, rows: 0 }, null],
    [{ cols: 11, rows: 3 }, { cols: 0, rows: 0 }, { cols: 11, rows: 3 }],
    [{ cols: 80, rows: 2 }, { cols: 0, rows: 0 }, null],
  ])('fitted %o after %o sends %o', (fitted, last, expected) => {
    expect(sizeToSend(fitted, last)).toEqual(expected)
  })
})

it('binary input keeps the low 8 bits of each character', () => {
  expect(binaryInputBytes('\x00\x7f\xff\u0141')).toEqual([0, 127, 255, 0x41])
})
