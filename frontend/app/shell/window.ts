import { invoke } from './invoke'
import { listen, type UnlistenFn } from './event'
import type { EventCallback } from './listeners'

export type ResizeDirection =
  | 'North'
  | 'South'
  | 'East'
  | 'West'
  | 'NorthEast'
  | 'NorthWest'
  | 'SouthEast'
  | 'SouthWest'

export interface WindowSize {
  width: number
  height: number
}

/** Controls of the native window the page is shown in. */
export const appWindow = {
  async minimize(): Promise<void> {
    await invoke('plugin:window|minimize')
  },
  async toggleMaximize(): Promise<void> {
    await invoke('plugin:window|toggle_maximize')
  },
  async close(): Promise<void> {
    await invoke('plugin:window|close')
  },
  isMaximized(): Promise<boolean> {
    return invoke<boolean>('plugin:window|is_maximized')
  },
  async startDragging(): Promise<void> {
    await invoke('plugin:window|start_dragging')
  },
  async startResizeDragging(direction: ResizeDirection): Promise<void> {
    await invoke('plugin:window|start_resize_dragging', { value: direction })
  },
  onResized(handler: EventCallback<WindowSize>): Promise<UnlistenFn> {
    return listen<WindowSize>('brinvale://resize', handler)
  },
}

/** Files dragged in from other programs: the pointer in physical pixels; enter and drop carry the paths. */
export interface NativeDragEvent {
  position: { x: number; y: number }
  paths?: string[]
}

export type NativeDragKind = 'enter' | 'over' | 'leave' | 'drop'

/** Subscribes to the window's drag-and-drop events; resolves with the function that ends all four. */
export async function onNativeDragDrop(handler: (kind: NativeDragKind, event: NativeDragEvent) => void): Promise<() => void> {
  const kinds: NativeDragKind[] = ['enter', 'over', 'leave', 'drop']
  const stops: UnlistenFn[] = []
  try {
    for (const kind of kinds) stops.push(await listen<NativeDragEvent>(`brinvale://drag-${kind}`, (event) => handler(kind, event.payload)))
  } catch (error) {
    for (const stop of stops) void stop().catch(() => {})
    throw error
  }
  return () => { for (const stop of stops) void stop().catch(() => {}) }
}
