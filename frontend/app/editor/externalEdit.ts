/**
 * The external-edit store's entry point the file editor uses to hand a remote
 * file to an outside program. Null until that store exists; the editor then
 * leaves out its "External Editor" button for remote files.
 */
export const externalEditSlot: {
  startEdit: ((sessionId: string, remotePath: string, editor: string) => Promise<unknown>) | null
} = { startEdit: null }
