/**
 * Whether the page runs inside the Brinvale desktop shell, i.e. the host's
 * message handler is present. In a plain browser the window operations are
 * left out entirely instead of failing one by one.
 */
export function inDesktopShell(): boolean {
  return typeof window !== 'undefined' && window.webkit?.messageHandlers?.brinvale !== undefined
}
