import { onScopeDispose, shallowReactive, watch } from 'vue'

export interface DialogLayerOptions {
  /** What Escape does while this dialog is on top; without it Escape goes on to the dialog's own keys. */
  onEscape?: (event: KeyboardEvent) => void
  /** While this answers false, Escape goes on to the dialog's own keys (a shortcut being recorded, say). */
  escapeActive?: () => boolean
  /**
   * Dialogs of a higher rank lie above those of a lower one, whenever they opened: the
   * master password dialog above everything, the host-key prompt above the rest.
   */
  rank?: number
}

interface Layer {
  order: number
  options: DialogLayerOptions
}

// The dialogs shown now, in the order they opened. Reactive, so that what reads it follows.
const layers = shallowReactive<Layer[]>([])
let opened = 0

function topLayer(): Layer | null {
  let top: Layer | null = null
  for (const layer of layers) {
    const rank = layer.options.rank ?? 0
    const topRank = top?.options.rank ?? 0
    if (!top || rank > topRank || (rank === topRank && layer.order > top.order)) top = layer
  }
  return top
}

/** Escape belongs to the dialog on top, and to no other. */
function onKeydown(event: KeyboardEvent) {
  if (event.key !== 'Escape') return
  const top = topLayer()
  if (!top?.options.onEscape || top.options.escapeActive?.() === false) return
  event.preventDefault()
  event.stopImmediatePropagation()
  top.options.onEscape(event)
}

function listen(on: boolean) {
  if (typeof window === 'undefined') return
  if (on) window.addEventListener('keydown', onKeydown, true)
  else window.removeEventListener('keydown', onKeydown, true)
}

/**
 * Whether any dialog of at least rank `minRank` is shown. While one is, the keys of what lies
 * under it (the file browser, the frame's shortcuts) do nothing: they belong to the dialog on top.
 */
export function anyDialogOpen(minRank = 0): boolean {
  return layers.some((layer) => (layer.options.rank ?? 0) >= minRank)
}

/**
 * Makes the calling component a dialog while `shown` answers true: it counts as open for
 * `anyDialogOpen`, and while it is the top dialog Escape goes to its `onEscape` (on the
 * window, in the capture phase, before anything else sees the key). `isTop` tells a
 * dialog with keys of its own whether they are its to take.
 */
export function useDialogLayer(shown: () => boolean, options: DialogLayerOptions = {}) {
  const layer: Layer = { order: 0, options }

  function set(on: boolean) {
    const at = layers.indexOf(layer)
    if (on === (at >= 0)) return
    if (on) {
      layer.order = ++opened
      layers.push(layer)
      if (layers.length === 1) listen(true)
    } else {
      layers.splice(at, 1)
      if (layers.length === 0) listen(false)
    }
  }

  watch(() => shown(), set, { immediate: true, flush: 'sync' })
  onScopeDispose(() => set(false))
  return { isTop: () => topLayer() === layer }
}
