import { appWindow, DRAG_REGION_ATTRIBUTE, type ResizeDirection } from '../shell'
import { inDesktopShell } from './desktopShell'

export const TITLE_BAR_WARNINGS = Object.freeze({
  drag: 'Failed to start window dragging:',
  toggleMaximize: 'Failed to toggle maximize on header dblclick:',
})

// Presses and double clicks on these, or inside them, belong to the element.
const INTERACTIVE = 'button, input, a, select, textarea, [role="button"], [data-session-id], .no-drag'

/** Whether a press or double click on the target acts on the window. */
export function isTitleBarWindowTarget(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(INTERACTIVE) === null
}

/**
 * A press on the title bar moves the window. Elements that carry the shell's
 * drag-region marker themselves are already moved by the shell's page-wide
 * handler, so this asks only for presses on the bar's other free parts, and
 * every press starts exactly one drag.
 */
export function onTitleBarMouseDown(event: MouseEvent): void {
  if (!inDesktopShell() || event.button !== 0 || event.detail > 1) return
  const target = event.target
  if (!isTitleBarWindowTarget(target) || (target as Element).hasAttribute(DRAG_REGION_ATTRIBUTE)) return
  appWindow.startDragging().catch((error: unknown) => console.warn(TITLE_BAR_WARNINGS.drag, error))
}

/**
 * A double click on the free part of the title bar toggles maximise. The
 * shell's drag-region handler leaves double clicks alone, so this is the one
 * place that toggles, once per double click.
 */
export function onTitleBarDoubleClick(event: MouseEvent): void {
  if (!inDesktopShell() || !isTitleBarWindowTarget(event.target)) return
  appWindow.toggleMaximize().catch((error: unknown) => console.warn(TITLE_BAR_WARNINGS.toggleMaximize, error))
}

export interface ResizeEdge {
  direction: ResizeDirection
  /** Position and size of the invisible handle. */
  style: Record<string, string>
  cursor: string
}

const EDGE = '4px'
const CORNER = '10px'
const INSET = '8px'

export const RESIZE_EDGES: readonly ResizeEdge[] = Object.freeze<ResizeEdge[]>([
  { direction: 'North', cursor: 'n-resize', style: { top: '0', left: INSET, right: INSET, height: EDGE } },
  { direction: 'South', cursor: 's-resize', style: { bottom: '0', left: INSET, right: INSET, height: EDGE } },
  { direction: 'West', cursor: 'w-resize', style: { left: '0', top: INSET, bottom: INSET, width: EDGE } },
  { direction: 'East', cursor: 'e-resize', style: { right: '0', top: INSET, bottom: INSET, width: EDGE } },
  { direction: 'NorthWest', cursor: 'nwse-resize', style: { top: '0', left: '0', width: CORNER, height: CORNER } },
  { direction: 'NorthEast', cursor: 'nesw-resize', style: { top: '0', right: '0', width: CORNER, height: CORNER } },
  { direction: 'SouthWest', cursor: 'nesw-resize', style: { bottom: '0', left: '0', width: CORNER, height: CORNER } },
  { direction: 'SouthEast', cursor: 'nwse-resize', style: { bottom: '0', right: '0', width: CORNER, height: CORNER } },
])

/** The resize handles to show: all eight while the window is not maximised, none while it is. */
export function resizeEdgesFor(maximized: boolean): readonly ResizeEdge[] {
  return maximized ? [] : RESIZE_EDGES
}

/** A press on a resize handle: the shell resizes the window from that edge; a refusal is ignored. */
export function onResizeEdgePress(event: MouseEvent, direction: ResizeDirection): void {
  event.preventDefault()
  if (!inDesktopShell()) return
  appWindow.startResizeDragging(direction).catch(() => {})
}
