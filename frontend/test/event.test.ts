import { afterEach, describe, expect, it, vi } from 'vitest'
import { flush, installFakeBridge, loadShell, removeFakeBridge } from './fake-bridge'

afterEach(removeFakeBridge)

const emit = (name: string, payload: unknown) => window.__BRINVALE_IPC__!.emit(name, payload)

describe('listen', () => {
  it('subscribes with the host and hands emitted events to the handlers of that name', async () => {
    const { listen } = await loadShell()
    const bridge = installFakeBridge()
    const progressA = vi.fn()
    const progressB = vi.fn()
    const other = vi.fn()
    await listen('transfer://progress', progressA)
    await listen('transfer://progress', progressB)
    await listen('transfer://done', other)

    emit('transfer://progress', { id: 7, done: 512, total: 1024 })

    expect(bridge.calls).toEqual([
      { cmd: 'plugin:event|listen', args: { event: 'transfer://progress' } },
      { cmd: 'plugin:event|listen', args: { event: 'transfer://progress' } },
      { cmd: 'plugin:event|listen', args: { event: 'transfer://done' } },
    ])
    const event = { event: 'transfer://progress', payload: { id: 7, done: 512, total: 1024 } }
    expect(progressA).toHaveBeenCalledExactlyOnceWith(event)
    expect(progressB).toHaveBeenCalledExactlyOnceWith(event)
    expect(other).not.toHaveBeenCalled()
  })

  it('stops delivery to an unlistened handler only, and tells the host once', async () => {
    const { listen } = await loadShell()
    const bridge = installFakeBridge()
    const kept = vi.fn()
    const dropped = vi.fn()
    await listen('tick', kept)
    const unlisten = await listen('tick', dropped)

    await unlisten()
    await unlisten()
    emit('tick', 1)

    expect(bridge.calls.slice(2)).toEqual([{ cmd: 'plugin:event|unlisten', args: { event: 'tick' } }])
    expect(dropped).not.toHaveBeenCalled()
    expect(kept).toHaveBeenCalledExactlyOnceWith({ event: 'tick', payload: 1 })
  })

  it('keeps the registrations apart when one function listens twice', async () => {
    const { listen } = await loadShell()
    installFakeBridge()
    const handler = vi.fn()
    const unlistenFirst = await listen('tick', handler)
    await listen('tick', handler)

    await unlistenFirst()
    emit('tick', null)

    expect(handler).toHaveBeenCalledTimes(1)
  })

  it('rejects with the host text and registers nothing when the host refuses', async () => {
    const { listen } = await loadShell()
    installFakeBridge(() => ({ error: 'Unknown event' }))
    const handler = vi.fn()
    await expect(listen('nope', handler)).rejects.toBe('Unknown event')
    emit('nope', 1)
    expect(handler).not.toHaveBeenCalled()
  })

  it('delivers events emitted before the host has confirmed the subscription', async () => {
    const { listen } = await loadShell()
    installFakeBridge((cmd, args) => {
      emit(args.event, 'early')
      return { ok: null }
    })
    const handler = vi.fn()
    await listen('boot', handler)
    expect(handler).toHaveBeenCalledWith({ event: 'boot', payload: 'early' })
  })

  it('rejects the unlisten call with the host text', async () => {
    const { listen } = await loadShell()
    installFakeBridge((cmd) => (cmd === 'plugin:event|unlisten' ? { error: 'Not listening' } : { ok: null }))
    const unlisten = await listen('tick', () => {})
    await expect(unlisten()).rejects.toBe('Not listening')
  })

  it('still calls the other handlers when one throws', async () => {
    const { listen } = await loadShell()
    installFakeBridge()
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    const after = vi.fn()
    await listen('tick', () => {
      throw new Error('boom')
    })
    await listen('tick', after)

    emit('tick', 2)

    expect(after).toHaveBeenCalledOnce()
    expect(consoleError).toHaveBeenCalled()
  })

  it('ignores events nobody listens to', async () => {
    await loadShell()
    expect(() => emit('unheard', { x: 1 })).not.toThrow()
  })
})

describe('listenAlong', () => {
  it('sends the subscription and its end with the next commands, listens first, and alone when no command follows', async () => {
    const shell = await loadShell()
    const bridge = installFakeBridge()
    const first = vi.fn()
    const stopFirst = shell.listenAlong('sftp:progress:a', first)
    const answer = shell.invoke('sftp_upload', { transferId: 'a' })
    emit('sftp:progress:a', 1)
    await answer
    stopFirst()
    stopFirst()
    emit('sftp:progress:a', 2)
    const stopSecond = shell.listenAlong('sftp:progress:b', () => {})
    await shell.invoke('sftp_upload', { transferId: 'b' })
    expect(bridge.calls).toEqual([
      { cmd: 'sftp_upload', args: { transferId: 'a' }, listen: ['sftp:progress:a'] },
      { cmd: 'sftp_upload', args: { transferId: 'b' }, listen: ['sftp:progress:b'], unlisten: ['sftp:progress:a'] },
    ])
    expect(first).toHaveBeenCalledExactlyOnceWith({ event: 'sftp:progress:a', payload: 1 })

    // nothing follows: the end of the subscription goes as the plain call
    stopSecond()
    shell.listenAlong('sftp:progress:c', () => {})
    await flush()
    expect(bridge.calls.slice(2)).toEqual([
      { cmd: 'plugin:event|listen', args: { event: 'sftp:progress:c' } },
      { cmd: 'plugin:event|unlisten', args: { event: 'sftp:progress:b' } },
    ])
  })

  it('leaves no timer behind once a command has taken the changes along', async () => {
    const shell = await loadShell()
    installFakeBridge()
    vi.useFakeTimers()
    try {
      for (const id of ['a', 'b', 'c']) {
        const stop = shell.listenAlong(`sftp:progress:${id}`, () => {})
        const answer = shell.invoke('sftp_upload', { transferId: id })
        expect(vi.getTimerCount()).toBe(0)
        await answer
        stop()
      }
      // the last end of a subscription waits for a command or for its own turn
      expect(vi.getTimerCount()).toBe(1)
    } finally {
      vi.useRealTimers()
    }
  })
})
