import type { TransferRow } from '~/types/transfers'

// The plain helpers of the transfer drawer: formats, the virtual list and the export.

export type QueueTab = 'active' | 'failed' | 'completed'
export type CompletionAction = 'nothing' | 'play_sound' | 'disconnect' | 'close'
export const COMPLETION_ACTIONS: readonly CompletionAction[] = ['nothing', 'play_sound', 'disconnect', 'close']

export const DEFAULT_DRAWER_HEIGHT = 180
export const MIN_DRAWER_HEIGHT = 80
export const GROUP_ROW_HEIGHT = 25
export const PLAIN_ROW_HEIGHT = 25
export const RUNNING_ROW_HEIGHT = 48
export const OVERSCAN_ROWS = 8
export const UNMEASURED_VIEW_HEIGHT = 250

export type ColumnKey = 'local' | 'direction' | 'remote' | 'size' | 'priority' | 'status' | 'time' | 'reason'
export const COLUMNS: readonly { key: ColumnKey; label: string; width: number; min: number; tabs: readonly QueueTab[] }[] = [
  { key: 'local', label: 'Server/Local file', width: 420, min: 180, tabs: ['active', 'failed', 'completed'] },
  { key: 'direction', label: 'Direction', width: 60, min: 45, tabs: ['active', 'failed', 'completed'] },
  { key: 'remote', label: 'Remote file', width: 280, min: 120, tabs: ['active', 'failed', 'completed'] },
  { key: 'size', label: 'Size', width: 95, min: 60, tabs: ['active', 'failed', 'completed'] },
  { key: 'priority', label: 'Priority', width: 75, min: 50, tabs: ['active', 'failed', 'completed'] },
  { key: 'status', label: 'Status', width: 120, min: 70, tabs: ['active'] },
  { key: 'time', label: 'Time', width: 120, min: 70, tabs: ['failed', 'completed'] },
  { key: 'reason', label: 'Reason', width: 180, min: 90, tabs: ['failed'] },
]

export function defaultColumnWidths(): Record<ColumnKey, number> {
  return Object.fromEntries(COLUMNS.map((column) => [column.key, column.width])) as Record<ColumnKey, number>
}

/** Stored widths merged over the defaults; a broken value leaves the defaults. */
export function parseColumnWidths(text: string | null): Record<ColumnKey, number> {
  const widths = defaultColumnWidths()
  if (!text) return widths
  try {
    const stored = JSON.parse(text)
    if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
      for (const [key, value] of Object.entries(stored)) {
        if (typeof value === 'number' && Number.isFinite(value)) (widths as Record<string, number>)[key] = value
      }
    }
  } catch {
    // the defaults stay
  }
  return widths
}

/** A stored height is used when it is a number of at least 80. */
export function parseDrawerHeight(text: string | null): number {
  const value = Number(text)
  return text !== null && text !== '' && Number.isFinite(value) && value >= MIN_DRAWER_HEIGHT ? value : DEFAULT_DRAWER_HEIGHT
}

export function clampDrawerHeight(height: number, windowHeight: number): number {
  return Math.min(Math.max(Math.round(height), MIN_DRAWER_HEIGHT), Math.max(200, windowHeight * 0.75))
}

/** "empty", whole B, KiB and MiB with one decimal, GiB with two. */
export function formatQueueBytes(bytes: number): string {
  if (!(bytes > 0)) return 'empty'
  if (bytes < 1024) return `${Math.round(bytes)} B`
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KiB`
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MiB`
  return `${(bytes / 1024 ** 3).toFixed(2)} GiB`
}

export function formatSpeed(bytesPerSecond: number): string {
  if (!(bytesPerSecond > 0)) return '0.0 B/s'
  if (bytesPerSecond < 1024) return `${Math.round(bytesPerSecond)} B/s`
  if (bytesPerSecond < 1024 ** 2) return `${(bytesPerSecond / 1024).toFixed(1)} KiB/s`
  if (bytesPerSecond < 1024 ** 3) return `${(bytesPerSecond / 1024 ** 2).toFixed(1)} MiB/s`
  return `${(bytesPerSecond / 1024 ** 3).toFixed(2)} GiB/s`
}

export function formatDuration(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds))
  const two = (n: number) => String(n).padStart(2, '0')
  return `${two(Math.floor(total / 3600))}:${two(Math.floor((total % 3600) / 60))}:${two(total % 60)}`
}

export function isRunning(row: TransferRow): boolean {
  return !row.is_complete && (row.status === 'transferring' || row.speed_bytes_per_sec > 0 || row.bytes_transferred > 0)
}

export function timeLeft(row: TransferRow): string {
  if (!row.total_bytes || row.bytes_transferred >= row.total_bytes) return '00:00:00 left'
  if (!(row.speed_bytes_per_sec > 0)) return '--:--:-- left'
  return `${formatDuration(Math.ceil((row.total_bytes - row.bytes_transferred) / row.speed_bytes_per_sec))} left`
}

export function percentOf(row: TransferRow): number {
  if (!row.total_bytes) return row.is_complete ? 100 : 0
  return Math.min(100, Math.max(0, (row.bytes_transferred / row.total_bytes) * 100))
}

/** One drawn line of the list: a group's heading or a row. */
export type ListItem =
  | { kind: 'group'; key: string; label: string; count: number }
  | { kind: 'row'; key: string; row: TransferRow; index: number }

/** The tab's rows grouped by server (groups in the order of their first row), laid out as
 * each group's heading followed by its rows, with the running sums of their heights:
 * offsets[i] is the top of item i, the last one the total. No item is made for a row until
 * it is drawn (`itemsBetween`), so that a repaint of a long list costs little. */
export interface ListLayout {
  groups: { label: string; rows: readonly TransferRow[]; first: number }[]
  offsets: Float64Array
}

export function layoutRows(rows: readonly TransferRow[], labelOf: (row: TransferRow) => string, heightOf: (row: TransferRow) => number): ListLayout {
  const byLabel = new Map<string, TransferRow[]>()
  for (const row of rows) {
    const label = row.server_url || labelOf(row)
    let group = byLabel.get(label)
    if (!group) byLabel.set(label, (group = []))
    group.push(row)
  }
  const grouped = [...byLabel]
  const offsets = new Float64Array(rows.length + grouped.length + 1)
  const groups: ListLayout['groups'] = []
  let item = 0
  for (const [label, members] of grouped) {
    groups.push({ label, rows: members, first: item })
    offsets[item + 1] = offsets[item]! + GROUP_ROW_HEIGHT
    item++
    for (const row of members) {
      offsets[item + 1] = offsets[item]! + heightOf(row)
      item++
    }
  }
  return { groups, offsets }
}

/** The items from `start` to before `end`: a heading, or a row with its place in the grouped list. */
export function itemsBetween(layout: ListLayout, start: number, end: number): ListItem[] {
  const items: ListItem[] = []
  let g = 0
  for (let i = start; i < end; i++) {
    while (g + 1 < layout.groups.length && layout.groups[g + 1]!.first <= i) g++
    const group = layout.groups[g]
    if (!group) break
    if (i === group.first) items.push({ kind: 'group', key: `g:${group.label}`, label: group.label, count: group.rows.length })
    else {
      const row = group.rows[i - group.first - 1]
      if (row) items.push({ kind: 'row', key: row.transfer_id, row, index: i - g - 1 })
    }
  }
  return items
}

/** The running sums of the items' heights: offsets[i] is the top of item i, the last one the total. */
export function offsetsOf(heights: readonly number[]): Float64Array {
  const offsets = new Float64Array(heights.length + 1)
  for (let i = 0; i < heights.length; i++) offsets[i + 1] = offsets[i]! + heights[i]!
  return offsets
}

/** The first item whose bottom lies below y. */
function itemAt(offsets: Float64Array, y: number): number {
  let low = 0
  let high = offsets.length - 2
  if (high < 0) return 0
  while (low < high) {
    const mid = (low + high) >> 1
    if (offsets[mid + 1]! <= y) low = mid + 1
    else high = mid
  }
  return low
}

/** The drawn range for a scroll position, widened by 8 items on each side, and its spacers. */
export function visibleRange(offsets: Float64Array, scrollTop: number, viewHeight: number) {
  const count = offsets.length - 1
  if (count <= 0) return { start: 0, end: 0, top: 0, bottom: 0 }
  const first = itemAt(offsets, scrollTop)
  const last = itemAt(offsets, scrollTop + (viewHeight > 0 ? viewHeight : UNMEASURED_VIEW_HEIGHT))
  const start = Math.max(0, first - OVERSCAN_ROWS)
  const end = Math.min(count, last + 1 + OVERSCAN_ROWS)
  return { start, end, top: offsets[start]!, bottom: offsets[count]! - offsets[end]! }
}

/** A scroll offset kept between 0 and the part of the content that does not fit the view. */
export function clampScroll(offset: number, content: number, view: number): number {
  return Math.max(0, Math.min(offset, Math.max(0, content - view)))
}

/** A wheel turn in pixels: lines count as rows, pages as the view; Shift turns it sideways. */
export function wheelPixels(event: Pick<WheelEvent, 'deltaX' | 'deltaY' | 'deltaMode' | 'shiftKey'>, viewHeight: number, viewWidth: number) {
  const line = event.deltaMode === 1
  const page = event.deltaMode === 2
  let x = event.deltaX * (line ? PLAIN_ROW_HEIGHT : page ? viewWidth : 1)
  let y = event.deltaY * (line ? PLAIN_ROW_HEIGHT : page ? viewHeight : 1)
  if (event.shiftKey && !x) [x, y] = [y, 0]
  return { x, y }
}

/**
 * A scroll bar's thumb for content seen through a view along a track: its length (at
 * least `min`) and place, and how far the content moves per pixel the thumb moves;
 * null when everything fits.
 */
export function scrollThumb(content: number, view: number, offset: number, track: number, min = 24) {
  if (!(content > view) || !(track > 0)) return null
  const size = Math.min(track, Math.max(min, (view / content) * track))
  const range = content - view
  const travel = Math.max(1, track - size)
  return { size, at: (clampScroll(offset, content, view) / range) * (track - size), perPixel: range / travel }
}

/** The queue as text: a heading, a rule and one line per row. */
export function exportText(tab: QueueTab, rows: readonly TransferRow[], now = new Date()): string {
  const lines = [
    `Brinvale Transfer Queue Export - Tab: ${tab} - Date: ${now.toISOString()}`,
    '-'.repeat(80),
    'Server | Direction | Local File | Remote File | Size | Priority | Status/Error',
  ]
  for (const row of rows) {
    const status = row.error ?? (row.is_complete ? 'Complete' : 'Queued')
    lines.push([row.server_url || 'sftp://remote', row.direction, row.local_path || '-', row.remote_path || '-',
      row.total_bytes || 0, row.priority || 'Normal', status].join(' | '))
  }
  return lines.join('\n')
}

/** Two sine tones, the queue's chime; nothing without audio support. */
export function playChime() {
  try {
    const Context = (window as unknown as { AudioContext?: typeof AudioContext }).AudioContext
    if (!Context) return
    const context = new Context()
    const tone = (frequency: number, start: number, gain: number, end: number, last: boolean) => {
      const oscillator = context.createOscillator()
      const volume = context.createGain()
      oscillator.type = 'sine'
      oscillator.frequency.value = frequency
      volume.gain.setValueAtTime(gain, context.currentTime + start)
      volume.gain.exponentialRampToValueAtTime(0.001, context.currentTime + end)
      oscillator.connect(volume).connect(context.destination)
      oscillator.start(context.currentTime + start)
      oscillator.stop(context.currentTime + end)
      if (last) oscillator.onended = () => void context.close()
    }
    tone(659.25, 0, 0.18, 0.25, false)
    tone(987.77, 0.12, 0.22, 0.45, true)
  } catch (error) {
    console.error('Notification audio chime failed:', error)
  }
}
