import { useExternalEditStore } from '~/stores/externalEdit'

/**
 * The external-edit store's entry point the file editor uses to hand a remote
 * file to an outside program. When null, the editor leaves out its "External
 * Editor" button for remote files (tests use that).
 */
export const externalEditSlot: {
  startEdit: ((sessionId: string, remotePath: string, editor: string) => Promise<unknown>) | null
} = { startEdit: (sessionId, remotePath, editor) => useExternalEditStore().startEdit(sessionId, remotePath, editor) }
