import { afterEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge, loadShell, removeFakeBridge } from './fake-bridge'

afterEach(removeFakeBridge)

type Shell = Awaited<ReturnType<typeof loadShell>>

describe('appWindow', () => {
  it.each<[string, (shell: Shell) => Promise<unknown>, string, object]>([
    ['minimize', (s) => s.appWindow.minimize(), 'plugin:window|minimize', {}],
    ['toggleMaximize', (s) => s.appWindow.toggleMaximize(), 'plugin:window|toggle_maximize', {}],
    ['close', (s) => s.appWindow.close(), 'plugin:window|close', {}],
    ['isMaximized', (s) => s.appWindow.isMaximized(), 'plugin:window|is_maximized', {}],
    ['startDragging', (s) => s.appWindow.startDragging(), 'plugin:window|start_dragging', {}],
    ['startResizeDragging', (s) => s.appWindow.startResizeDragging('SouthEast'), 'plugin:window|start_resize_dragging', { value: 'SouthEast' }],
    ['getVersion', (s) => s.getVersion(), 'plugin:app|version', {}],
  ])('%s sends %s', async (_, call, cmd, args) => {
    const shell = await loadShell()
    const bridge = installFakeBridge()
    await call(shell)
    expect(bridge.calls).toEqual([{ cmd, args }])
  })

  it.each([true, false])('isMaximized resolves %s from the host', async (maximized) => {
    const { appWindow } = await loadShell()
    installFakeBridge(() => ({ ok: maximized }))
    await expect(appWindow.isMaximized()).resolves.toBe(maximized)
  })

  it('getVersion resolves the version string', async () => {
    const { getVersion } = await loadShell()
    installFakeBridge(() => ({ ok: '0.3.1' }))
    await expect(getVersion()).resolves.toBe('0.3.1')
  })

  it('rejects with the text of a refusal', async () => {
    const { appWindow } = await loadShell()
    installFakeBridge(() => ({ error: 'Window is not resizable' }))
    await expect(appWindow.startResizeDragging('North')).rejects.toBe('Window is not resizable')
  })

  it('onResized listens to brinvale://resize and passes the size', async () => {
    const { appWindow } = await loadShell()
    const bridge = installFakeBridge()
    const handler = vi.fn()
    const unlisten = await appWindow.onResized(handler)

    window.__BRINVALE_IPC__!.emit('brinvale://resize', { width: 1280, height: 800 })
    await unlisten()
    window.__BRINVALE_IPC__!.emit('brinvale://resize', { width: 640, height: 480 })

    expect(handler).toHaveBeenCalledExactlyOnceWith({ event: 'brinvale://resize', payload: { width: 1280, height: 800 } })
    expect(bridge.calls).toEqual([
      { cmd: 'plugin:event|listen', args: { event: 'brinvale://resize' } },
      { cmd: 'plugin:event|unlisten', args: { event: 'brinvale://resize' } },
    ])
  })
})
