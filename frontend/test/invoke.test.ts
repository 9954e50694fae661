import { afterEach, describe, expect, it } from 'vitest'
import { installFakeBridge, loadShell, removeFakeBridge } from './fake-bridge'
import type { ShellReply } from '../app/shell/types'

afterEach(removeFakeBridge)

describe('invoke', () => {
  it('posts the command and its arguments, with {} as default arguments', async () => {
    const { invoke } = await loadShell()
    const bridge = installFakeBridge()
    await invoke('list_dir', { path: '/home', hidden: false })
    await invoke('plugin:app|version')
    expect(bridge.calls).toEqual([
      { cmd: 'list_dir', args: { path: '/home', hidden: false } },
      { cmd: 'plugin:app|version', args: {} },
    ])
  })

  it.each<[string, ShellReply, unknown]>([
    ['a number', { ok: 42 }, 42],
    ['null', { ok: null }, null],
    ['false', { ok: false }, false],
    ['an empty string', { ok: '' }, ''],
    ['a nested object', { ok: { entries: [{ name: 'a', size: 1 }] } }, { entries: [{ name: 'a', size: 1 }] }],
    ['raw bytes', { bytes: 'AAH/' }, new Uint8Array([0, 1, 255])],
    ['no bytes', { bytes: '' }, new Uint8Array([])],
  ])('resolves with the ok value when it is %s', async (_, reply, expected) => {
    const { invoke } = await loadShell()
    installFakeBridge(() => reply)
    await expect(invoke('cmd')).resolves.toEqual(expected)
  })

  it('rejects with the host error text as a plain string', async () => {
    const { invoke } = await loadShell()
    installFakeBridge(() => ({ error: 'Permission denied: /root' }))
    const reason = await invoke('list_dir', { path: '/root' }).catch((e: unknown) => e)
    expect(reason).toBe('Permission denied: /root')
  })

  it.each<[string, () => Promise<unknown>, string]>([
    ['rejects with an Error', () => Promise.reject(new Error('Handler failed')), 'Handler failed'],
    ['rejects with a string', () => Promise.reject('Handler failed'), 'Handler failed'],
    ['throws while posting', () => { throw new TypeError('Cannot clone') }, 'Cannot clone'],
  ])('rejects with the text when the message handler %s', async (_, postMessage, text) => {
    const { invoke } = await loadShell()
    window.webkit = { messageHandlers: { brinvale: { postMessage: postMessage as never } } }
    await expect(invoke('cmd')).rejects.toBe(text)
  })

  it('takes the reply as the JSON text the host sends, a big listing included', async () => {
    const { invoke } = await loadShell()
    const entries = Array.from({ length: 100_000 }, (_, i) => ({ name: `entry${i}.txt`, size: i, is_dir: false }))
    const postMessage = () => Promise.resolve(JSON.stringify({ ok: ['/home/big', entries] }))
    window.webkit = { messageHandlers: { brinvale: { postMessage } } }
    const [path, listed] = await invoke<[string, typeof entries]>('sftp_list_remote')
    expect(path).toBe('/home/big')
    expect(listed).toHaveLength(100_000)
    expect(listed[99_999]).toEqual({ name: 'entry99999.txt', size: 99_999, is_dir: false })
  })

  it.each([
    ['undefined', undefined],
    ['the text of null', 'null'],
    ['the text of an object without ok or error', '{"value":1}'],
    ['the text of a plain string', '"ok"'],
    ['text that is not JSON', 'ok'],
    ['cut-off JSON text', '{"ok":[1,2'],
    ['an object rather than text', { ok: 1 }],
  ])('rejects with a string when the reply is %s', async (_, reply) => {
    const { invoke } = await loadShell()
    window.webkit = { messageHandlers: { brinvale: { postMessage: (() => Promise.resolve(reply)) as never } } }
    const reason = await invoke('cmd').catch((e: unknown) => e)
    expect(typeof reason).toBe('string')
    expect(reason).toContain('cmd')
  })

  it.each([
    ['no webkit object', undefined],
    ['no message handlers', {}],
    ['no brinvale handler', { messageHandlers: { other: { postMessage: () => Promise.resolve('{"ok":1}') } } }],
  ])('rejects when there is %s', async (_, webkit) => {
    const { invoke } = await loadShell()
    window.webkit = webkit as Window['webkit']
    await expect(invoke('cmd')).rejects.toBe('Brinvale shell bridge is not available')
  })
})

describe('events that come inside a reply', () => {
  it('reach their handlers in order before the call resolves, and every call says it takes them', async () => {
    const { invoke, listenAlong } = await loadShell()
    const seen: unknown[] = []
    listenAlong<unknown>('sftp:progress:a', (event) => seen.push(['a', event.payload]))
    listenAlong<unknown>('sftp:progress:b', (event) => seen.push(['b', event.payload]))
    const events = [
      ['sftp:progress:a', { bytes_transferred: 1 }],
      ['sftp:progress:b', { bytes_transferred: 2 }],
      ['nobody:listens', 3],
      ['sftp:progress:a', { bytes_transferred: 4, is_complete: true }],
    ]
    const replies = [
      { events, ok: 'done' },
      { events: [['sftp:progress:b', null]], error: 'Permission denied' },
      { events: [], ok: 1 },
      { events: 'not a list', ok: 2 },
      { events: [[1, 'not a name'], 'odd'], ok: 3 },
    ]
    const { postMessage } = installFakeBridge(() => replies.shift() as ShellReply)

    const first = invoke('sftp_upload').then((value) => {
      seen.push(['resolved', value])
    })
    await first
    expect(seen).toEqual([
      ['a', { bytes_transferred: 1 }],
      ['b', { bytes_transferred: 2 }],
      ['a', { bytes_transferred: 4, is_complete: true }],
      ['resolved', 'done'],
    ])
    seen.length = 0
    await expect(invoke('sftp_upload')).rejects.toBe('Permission denied')
    expect(seen).toEqual([['b', null]])
    await expect(invoke('x')).resolves.toBe(1)
    await expect(invoke('x')).resolves.toBe(2)
    await expect(invoke('x')).resolves.toBe(3)
    expect(seen).toEqual([['b', null]])
    expect(postMessage.mock.calls.map(([message]) => message.withEvents)).toEqual([true, true, true, true, true])
  })
})
