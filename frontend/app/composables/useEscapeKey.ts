import { useDialogLayer } from './useDialogLayer'

/**
 * A dialog that Escape closes: while `active` answers true it is shown (the keys of what
 * lies under it do nothing), and while it is the top dialog Escape goes to `handler`,
 * taken on the window in the capture phase, its default action prevented and its
 * propagation stopped. Nothing listens while `active` is false or after unmount.
 */
export function useEscapeKey(active: () => boolean, handler: (event: KeyboardEvent) => void): void {
  useDialogLayer(active, { onEscape: handler })
}
