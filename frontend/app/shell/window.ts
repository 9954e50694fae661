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
