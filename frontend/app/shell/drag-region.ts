import { appWindow } from './window'

/**
 * Pressing the primary button on an element carrying this attribute moves the
 * window. Only the marked element itself counts, not its children, so buttons
 * inside a title bar keep working; mark the children that should drag too.
 */
export const DRAG_REGION_ATTRIBUTE = 'data-shell-drag-region'

/** Starts window dragging from drag regions in the document; returns the remover. */
export function installDragRegion(root: Document = document): () => void {
  const onMouseDown = (event: MouseEvent) => {
    // The second press of a double click (detail 2) is left to whoever
    // handles double clicks, e.g. the title bar toggling maximise.
    if (event.button !== 0 || event.detail > 1) return
    const target = event.target
    if (!(target instanceof Element) || !target.hasAttribute(DRAG_REGION_ATTRIBUTE)) return
    appWindow.startDragging().catch((error) => {
      console.error('Failed to start window dragging:', error)
    })
  }
  root.addEventListener('mousedown', onMouseDown)
  return () => root.removeEventListener('mousedown', onMouseDown)
}
