import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge, removeFakeBridge } from '../fake-bridge'
import { mountPart } from '../mount-part'
import SftpConflictModal from '../../app/components/transfers/SftpConflictModal.vue'
import SftpDeleteConfirmModal from '../../app/components/browser/dialogs/SftpDeleteConfirmModal.vue'
import SftpTransferQueue from '../../app/components/transfers/SftpTransferQueue.vue'
import { useSettingsStore } from '../../app/stores/settings'
import { useSftpStore } from '../../app/stores/sftp'
import { useSshStore } from '../../app/stores/ssh'
import type { TransferRow } from '../../app/types/transfers'
import {
  formatQueueBytes, formatSpeed, itemsBetween, layoutRows, offsetsOf, parseColumnWidths, parseDrawerHeight, clampDrawerHeight, scrollThumb, visibleRange,
  wheelPixels,
} from '../../app/utils/transfers/drawer'
import { REPAINT_INTERVAL_MS } from '../../app/stores/transfers/queue'

const entry = (name: string, is_dir = false, size = 2048) => ({ name, path: `/srv/${name}`, is_dir, is_symlink: false, size, modified: 0 })

beforeEach(() => { installFakeBridge(() => ({ ok: null })) })
afterEach(() => {
  removeFakeBridge()
  document.body.innerHTML = ''
  localStorage.clear()
})

describe('the delete confirmation', () => {
  it.each([
    ['a remote folder', 'remote', [entry('dir', true)], 'Delete Folder?', 'Are you sure you want to permanently delete "dir" from the remote server?', true, true],
    ['a local folder', 'local', [entry('dir', true)], 'Delete Folder?', 'Are you sure you want to permanently delete "dir" from local disk?', true, false],
    ['remote files only', 'remote', [entry('a'), entry('b')], 'Delete 2 Items?', 'Are you sure you want to permanently delete these 2 items from the remote server?', false, false],
  ])('for %s shows the title, question, warning and option', async (_, pane, files, title, question, warning, option) => {
    const part = mountPart(SftpDeleteConfirmModal, { show: true, target: { pane, files, sessionId: pane === 'remote' ? 's1' : null }, initialFastRm: false }, ['close', 'confirm'])
    await part.settle()
    expect(part.query('.delete-title')!.textContent).toBe(title)
    expect(part.query('.delete-question')!.textContent).toBe(question)
    expect(part.query('.delete-warning')?.textContent ?? null).toBe(warning ? 'Folder contents will also be recursively deleted. This cannot be undone.' : null)
    expect(!!part.query('.delete-fast')).toBe(option)
    expect(document.activeElement?.textContent).toBe('Cancel')
    part.query('.delete-confirm-button')!.click()
    expect(part.events).toEqual([{ name: 'confirm', args: [false] }])
  })

  it('shows one item\'s kind, size and path, and starts without fast deletion every time it opens', async () => {
    const part = mountPart(SftpDeleteConfirmModal, { show: true, target: { pane: 'remote', files: [entry('dir', true)], sessionId: 's1' }, initialFastRm: false }, ['close', 'confirm'])
    await part.settle()
    expect(part.query('.delete-kind')!.textContent).toBe('Folder')
    expect(part.query('.delete-size')!.textContent).toBe('-')
    expect(part.query('.delete-path')!.textContent).toBe('/srv/dir')
    part.query<HTMLInputElement>('.delete-fast input')!.click()
    part.byText('Delete Permanently').click()
    await part.set('show', false)
    await part.set('show', true)
    expect(part.query<HTMLInputElement>('.delete-fast input')!.checked).toBe(false)
    expect(part.events.map((event) => event.args)).toEqual([[true]])
  })
})

describe('the conflict dialog', () => {
  it.each([
    ['download', 'downloading to local', 'Source (Remote)', 'Target (Local Existing)'],
    ['upload', 'uploading to remote', 'Source (Local)', 'Target (Remote Existing)'],
    ['transfer', 'transferring between servers', 'Source (Source Server)', 'Target (Destination Existing)'],
  ])('for a %s names the direction and both sides, and answers with each button', async (direction, text, source, target) => {
    const dialog = { fileName: 'a.txt', direction, source: { size: 1536, modified: 0, path: '/a' }, destination: { size: 0, modified: 0, path: '/b' }, show: true, answer: () => {} }
    const part = mountPart(SftpConflictModal, { show: true, dialog }, ['resolve'])
    await part.settle()
    const body = part.query('.conflict-dialog')!.textContent!
    expect(body).toContain('File Already Exists')
    expect(body).toContain(`An existing file was detected while ${text}.`)
    expect(body).toContain(source)
    expect(body).toContain(target)
    expect(part.query('.conflict-source-size')!.textContent).toBe('1.5 KB')
    expect(part.query('.conflict-target-size')!.textContent).toBe('0 B')
    for (const label of ['Skip All', 'Skip', 'Overwrite All', 'Overwrite']) part.byText(label).click()
    expect(part.events.map((event) => event.args[0])).toEqual(['skip-all', 'skip', 'overwrite-all', 'overwrite'])
    expect(part.byText('Skip All').title).toBe('Skip this file and all subsequent existing files in this batch')
  })
})

describe('the drawer\'s helpers', () => {
  it.each([[null, 180], ['50', 180], ['80', 80], ['300', 300], ['abc', 180]])('a stored height of %j gives %i', (stored, height) => {
    expect(parseDrawerHeight(stored)).toBe(height)
  })

  it('never lets the drawer be smaller than 80 pixels nor taller than 75% of a tall window', () => {
    expect(clampDrawerHeight(10, 1000)).toBe(80)
    expect(clampDrawerHeight(900, 1000)).toBe(750)
    expect(clampDrawerHeight(190, 100)).toBe(190)
  })

  it('merges stored column widths over the defaults and ignores a broken value', () => {
    expect(parseColumnWidths('{"local":300,"unknown":5}')).toMatchObject({ local: 300, remote: 280, unknown: 5 })
    expect(parseColumnWidths('{broken').local).toBe(420)
  })

  it.each([[0, 'empty', '0.0 B/s'], [500, '500 B', '500 B/s'], [1536, '1.5 KiB', '1.5 KiB/s'], [3 * 1024 ** 3, '3.00 GiB', '3.00 GiB/s']])(
    '%i bytes read %s and %s', (bytes, queue, speed) => {
      expect(formatQueueBytes(bytes)).toBe(queue)
      expect(formatSpeed(bytes)).toBe(speed)
    })

  it('finds the drawn range by the running sums of mixed heights', () => {
    const offsets = offsetsOf([25, 48, 48, 25, ...Array(100).fill(25)])
    expect(visibleRange(offsets, 0, 100)).toEqual({ start: 0, end: 11, top: 0, bottom: offsets[104]! - offsets[11]! })
    const far = visibleRange(offsets, 1000, 250)
    expect(far.start).toBe(far.end - (Math.ceil(250 / 25) + 1) - 16)
  })

  it('groups the rows by server in the order of their first row and makes items only for the range asked', () => {
    const made = (id: string, server: string) => ({ transfer_id: id, server_url: server }) as TransferRow
    const rows = [made('a1', 'sftp://a'), made('b1', ''), made('a2', 'sftp://a'), made('b2', '')]
    const layout = layoutRows(rows, () => 'sftp://b', (row) => (row.transfer_id === 'a2' ? 48 : 25))
    expect(Array.from(layout.offsets)).toEqual([0, 25, 50, 98, 123, 148, 173])
    const shown = (start: number, end: number) => itemsBetween(layout, start, end)
      .map((item) => (item.kind === 'group' ? `${item.label} (${item.count})` : `${item.row.transfer_id}@${item.index}`))
    expect(shown(0, 6)).toEqual(['sftp://a (2)', 'a1@0', 'a2@1', 'sftp://b (2)', 'b1@2', 'b2@3'])
    expect(shown(2, 5)).toEqual(['a2@1', 'sftp://b (2)', 'b1@2'])
    expect(shown(5, 9)).toEqual(['b2@3'])
    expect(layoutRows([], () => 'x', () => 25)).toEqual({ groups: [], offsets: new Float64Array([0]) })
  })

  it.each([
    ['pixels', { deltaX: 0, deltaY: 40, deltaMode: 0, shiftKey: false }, { x: 0, y: 40 }],
    ['lines count as rows', { deltaX: 0, deltaY: 3, deltaMode: 1, shiftKey: false }, { x: 0, y: 75 }],
    ['pages count as the view', { deltaX: 1, deltaY: -1, deltaMode: 2, shiftKey: false }, { x: 600, y: -200 }],
    ['Shift turns a vertical turn sideways', { deltaX: 0, deltaY: 40, deltaMode: 0, shiftKey: true }, { x: 40, y: 0 }],
    ['Shift leaves a sideways turn as it is', { deltaX: 30, deltaY: 5, deltaMode: 0, shiftKey: true }, { x: 30, y: 5 }],
  ])('a wheel turn in %s', (_, event, pixels) => {
    expect(wheelPixels(event, 200, 600)).toEqual(pixels)
  })

  it('sizes and places a scroll bar\'s thumb, and has none when everything fits', () => {
    expect(scrollThumb(200, 250, 0, 250)).toBeNull()
    expect(scrollThumb(1000, 250, 0, 250)).toEqual({ size: 62.5, at: 0, perPixel: 750 / 187.5 })
    expect(scrollThumb(1000, 250, 750, 250)!.at).toBe(187.5)
    expect(scrollThumb(1000, 250, 5000, 250)!.at).toBe(187.5)
    const long = scrollThumb(250_025, 250, 0, 250)!
    expect(long.size).toBe(24)
    expect(long.perPixel * (250 - 24)).toBeCloseTo(250_025 - 250)
  })
})

describe('the drawer', () => {
  const row = (n: number): TransferRow => ({
    transfer_id: `ul-${n}`, file_name: `f${n}`, direction: 'upload', bytes_transferred: 0, total_bytes: 4096, speed_bytes_per_sec: 0,
    is_complete: false, local_path: `/l/f${n}`, remote_path: `/r/f${n}`, session_id: 's1', server_url: 'sftp://ann@h', priority: 'Normal', status: 'queued',
  })

  it('draws only the visible rows and 8 more on each side of a 10,000-row list', async () => {
    const part = mountPart(SftpTransferQueue, { sessionId: 's1', show: true, tab: 'active' }, ['update:show', 'update:tab', 'toast'])
    const sftp = useSftpStore()
    sftp.transfers = Array.from({ length: 10_000 }, (_, n) => row(n))
    await vi.waitFor(async () => {
      await part.settle()
      expect(part.queryAll('.drawer-row').length).toBeGreaterThan(0)
    })
    const drawn = part.queryAll('.drawer-row').length
    // the unmeasured view of 250 px holds 10 rows of 25 px (the group's heading takes one)
    expect(drawn).toBeLessThanOrEqual(Math.ceil(250 / 25) + 1 + 8)
    expect(part.query('.drawer-group')!.textContent).toContain(`(${(10_000).toLocaleString()} items)`)
    expect(part.query('.drawer-tab-active')!.textContent).toBe('Queued files (10000)')
    expect(part.query('.drawer-remaining')!.textContent).toBe('Queue: 39.1 MiB')
  })

  it('scrolls its 10,000 rows with the wheel and with its scroll bar, and keeps its place when the list gets shorter', async () => {
    const part = mountPart(SftpTransferQueue, { sessionId: 's1', show: true, tab: 'active' }, ['update:show', 'update:tab', 'toast'])
    const sftp = useSftpStore()
    sftp.transfers = Array.from({ length: 10_000 }, (_, n) => row(n))
    const ids = () => part.queryAll('.drawer-row').map((element) => element.dataset.transferId)
    await vi.waitFor(async () => {
      await part.settle()
      expect(ids()[0]).toBe('ul-0')
    })
    const list = part.query('.drawer-list')!
    const wheel = (init: WheelEventInit) => {
      const event = new WheelEvent('wheel', { bubbles: true, cancelable: true, ...init })
      list.dispatchEvent(event)
      return event
    }
    // at the top, a turn upwards is left to the page
    expect(wheel({ deltaY: -100 }).defaultPrevented).toBe(false)
    // 2,500 px down: the group's heading and 99 rows above the view, 8 more drawn above it
    expect(wheel({ deltaY: 2500 }).defaultPrevented).toBe(true)
    await part.settle()
    expect(ids()[0]).toBe('ul-91')
    wheel({ deltaY: -4, deltaMode: 1 })
    await part.settle()
    expect(ids()[0]).toBe('ul-87')

    // the thumb dragged to the end of its track shows the last rows
    const thumb = part.query('.drawer-thumb-y')!
    thumb.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, clientY: 0 }))
    window.dispatchEvent(new MouseEvent('mousemove', { clientY: 250 }))
    window.dispatchEvent(new MouseEvent('mouseup', { clientY: 250 }))
    await part.settle()
    expect(ids().at(-1)).toBe('ul-9999')
    expect(wheel({ deltaY: 100 }).defaultPrevented).toBe(false)

    // a press on the track above the thumb goes back one view (250 px, ten rows)
    const before = Number(ids()[0]!.slice(3))
    part.query('.drawer-scrollbar-y')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, clientY: 0 }))
    await part.settle()
    expect(Number(ids()[0]!.slice(3))).toBe(before - 10)

    sftp.transfers = Array.from({ length: 100 }, (_, n) => row(n))
    await vi.waitFor(async () => {
      await part.settle()
      expect(ids().at(-1)).toBe('ul-99')
    })
    expect(ids().length).toBeGreaterThan(10)
  })

  it('draws rows that join the queue after it was drawn empty, and their progress', async () => {
    const part = mountPart(SftpTransferQueue, { sessionId: 's1', show: true, tab: 'active' }, ['update:show', 'update:tab', 'toast'])
    const sftp = useSftpStore()
    await part.settle()
    expect(part.query('.drawer-empty')!.textContent).toBe('Queue is empty')
    const store = sftp as unknown as { scheduleNewTransfersFlush(row: TransferRow): void; flushNewTransfersNow(): void }
    store.scheduleNewTransfersFlush(row(1))
    store.flushNewTransfersNow()
    await vi.waitFor(async () => {
      await part.settle()
      expect(part.queryAll('.drawer-row')).toHaveLength(1)
    })
    sftp.activeTransfers[0]!.status = 'transferring'
    sftp.activeTransfers[0]!.bytes_transferred = 1024
    sftp.scheduleProgressFlush()
    await vi.waitFor(async () => {
      await part.settle()
      expect(part.query('.drawer-progress')?.textContent).toContain('25.0%')
    })
  })

  it('runs the completion action when the last transfer ends, but not when the user removed the rows', async () => {
    localStorage.setItem('brinvale_queue_completion_action', 'play_sound')
    const part = mountPart(SftpTransferQueue, { sessionId: 's1', show: true, tab: 'active' }, ['update:show', 'update:tab', 'toast'])
    const sftp = useSftpStore()
    const flushFrames = async () => { await new Promise((resolve) => setTimeout(resolve, REPAINT_INTERVAL_MS + 60)); await part.settle() }
    sftp.transfers = [row(1), row(2)]
    await flushFrames()
    sftp.failTransferItem('ul-1', 'Permission denied')
    sftp.completeTransferItem('ul-2', 4096)
    await flushFrames()
    expect(part.events.filter((event) => event.name === 'toast').map((event) => event.args[0])).toEqual(['All transfers completed successfully!'])

    sftp.transfers = [row(3)]
    await flushFrames()
    part.query('.drawer-row')!.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    part.query('.drawer-row')!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true }))
    await part.settle()
    part.byText('Remove selected (1)').click()
    await flushFrames()
    expect(part.events.filter((event) => event.name === 'toast')).toHaveLength(1)
  })
})

describe('the drawer\'s FTP transfer type', () => {
  const mountFor = async (protocol: string) => {
    const part = mountPart(SftpTransferQueue, { sessionId: 's1', show: true, tab: 'active' }, ['update:show', 'update:tab', 'toast'])
    useSshStore().$patch({ sessions: [{ sessionId: 's1', host: 'h', port: 21, username: 'ann', protocol, status: 'connected' }] as never })
    await part.settle()
    return part
  }

  it.each([['sftp', null], ['ftp', 'Type: Auto'], ['ftps', 'Type: Auto']])('is shown for a %s session as %j', async (protocol, text) => {
    const part = await mountFor(protocol)
    expect(part.query('.drawer-ftp-type')?.textContent ?? null).toBe(text)
  })

  it('cycles auto, binary, ascii and back from a bad stored value, telling each, storing each and marking ASCII amber', async () => {
    localStorage.setItem('brinvale_ftp_transfer_mode', 'Binary')
    const part = await mountFor('ftps')
    const button = () => part.query('.drawer-ftp-type')!
    const shown = () => [button().textContent, button().title, button().style.color, localStorage.getItem('brinvale_ftp_transfer_mode')]
    expect(shown()).toEqual(['Type: Auto',
      'FTP Transfer Type: Auto (Auto-detects ionCube, encoded PHP & binary files as Binary). Click to cycle, right-click for Settings.', '', 'Binary'])
    const steps: [string, string, string, string][] = [
      ['binary', 'Binary', 'Forces Binary TYPE I for all files', 'Binary (TYPE I for all files)'],
      ['ascii', 'ASCII', 'Forces ASCII TYPE A for all files', 'ASCII (TYPE A line-ending conversion)'],
      ['auto', 'Auto', 'Auto-detects ionCube, encoded PHP & binary files as Binary', 'Auto (ionCube & binary files use Binary)'],
    ]
    for (const [mode, label, hint, toast] of steps) {
      await part.click(button())
      expect(shown()).toEqual([`Type: ${label}`, `FTP Transfer Type: ${label} (${hint}). Click to cycle, right-click for Settings.`,
        mode === 'ascii' ? '#d97706' : '', mode])
      expect(part.emitted('toast').at(-1)).toEqual([`FTP Transfer Mode: ${toast}`, false, false, 2400])
    }
    expect(part.emitted('toast')).toHaveLength(3)
  })

  it('opens the settings on their transfers tab on a right-click, without cycling', async () => {
    const part = await mountFor('ftp')
    const settings = useSettingsStore()
    settings.settingsModalTab = 'keymaps'
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    part.query('.drawer-ftp-type')!.dispatchEvent(event)
    await part.settle()
    expect([settings.isSettingsModalOpen, settings.settingsModalTab, settings.ftpTransferMode, event.defaultPrevented]).toEqual([true, 'transfers', 'auto', true])
    expect(part.query('.drawer-menu')).toBeNull()
  })
})
