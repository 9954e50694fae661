import { installDragRegion } from './drag-region'

let installed = false

/** Installs the page-wide shell behaviour once; called by the client plugin. */
export function setupShell(): void {
  if (installed) return
  installed = true
  installDragRegion(document)
}
