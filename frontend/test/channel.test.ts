import { afterEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge, loadShell, removeFakeBridge } from './fake-bridge'

afterEach(removeFakeBridge)

function idOf(marker: unknown): number {
  expect(marker).toMatch(/^__CHANNEL__:\d+$/)
  return Number((marker as string).slice('__CHANNEL__:'.length))
}

describe('Channel', () => {
  it('is sent as its marker wherever it sits in the arguments', async () => {
    const { invoke, Channel } = await loadShell()
    const bridge = installFakeBridge()
    const progress = new Channel<Uint8Array>()
    const data = new Channel<Uint8Array>()
    const bytes = new Uint8Array([1, 2, 3])
    const args = {
      on: progress,
      job: { targets: ['/a', data, { again: progress }], bytes, size: 0, name: null },
    }

    await invoke('download', args)

    const sent = bridge.calls[0]!.args as any
    const progressId = idOf(sent.on)
    const dataId = idOf(sent.job.targets[1])
    expect(progressId).not.toBe(dataId)
    expect(sent).toEqual({
      on: `__CHANNEL__:${progressId}`,
      job: { targets: ['/a', `__CHANNEL__:${dataId}`, { again: `__CHANNEL__:${progressId}` }], bytes, size: 0, name: null },
    })
    // The caller's arguments are left as they were.
    expect(args.on).toBe(progress)
    expect(args.job.targets[1]).toBe(data)
  })

  it('receives the bytes the host sends under the id from its marker', async () => {
    const { invoke, Channel } = await loadShell()
    const bridge = installFakeBridge()
    const first = vi.fn()
    const second = vi.fn()
    await invoke('read', { a: new Channel(first), b: new Channel(second) })
    const sent = bridge.calls[0]!.args as { a: string; b: string }

    window.__BRINVALE_IPC__!.channel(idOf(sent.b), 'aGVsbG8=')

    expect(first).not.toHaveBeenCalled()
    expect(second).toHaveBeenCalledTimes(1)
    const received = second.mock.calls[0]![0]
    expect(received).toBeInstanceOf(Uint8Array)
    expect(new TextDecoder().decode(received)).toBe('hello')
  })

  it.each([
    ['', []],
    ['AA==', [0]],
    ['AAH/', [0, 1, 255]],
    ['/+7dzLuqmYh3ZlVEMyIRAA==', [255, 238, 221, 204, 187, 170, 153, 136, 119, 102, 85, 68, 51, 34, 17, 0]],
  ])('decodes %j into the right bytes', async (base64, expected) => {
    const { Channel } = await loadShell()
    const onmessage = vi.fn()
    const channel = new Channel(onmessage)
    window.__BRINVALE_IPC__!.channel(channel.id, base64)
    expect(Array.from(onmessage.mock.calls[0]![0])).toEqual(expected)
  })

  it('uses the handler assigned to onmessage after creation', async () => {
    const { Channel } = await loadShell()
    const channel = new Channel<Uint8Array>()
    const onmessage = vi.fn()
    channel.onmessage = onmessage
    window.__BRINVALE_IPC__!.channel(channel.id, 'AQI=')
    expect(Array.from(onmessage.mock.calls[0]![0])).toEqual([1, 2])
  })

  it('drops data for an unknown id', async () => {
    const { Channel } = await loadShell()
    const onmessage = vi.fn()
    const channel = new Channel(onmessage)
    expect(() => window.__BRINVALE_IPC__!.channel(channel.id + 1000, 'AQI=')).not.toThrow()
    expect(onmessage).not.toHaveBeenCalled()
  })
})
