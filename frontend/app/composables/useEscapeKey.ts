import { useWindowKeydown } from './useWindowKeydown'

/**
 * Turns Escape into `handler` while `active` answers true: the press is taken
 * on the window in the capture phase, its default action prevented and its
 * propagation stopped. Nothing listens while `active` is false or after unmount.
 */
export function useEscapeKey(active: () => boolean, handler: (event: KeyboardEvent) => void): void {
  useWindowKeydown(active, (event) => {
    if (event.key !== 'Escape') return
    event.preventDefault()
    event.stopPropagation()
    handler(event)
  })
}
