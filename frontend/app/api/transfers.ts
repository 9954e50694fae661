import { call } from './commands'

// Transfers and the deletions that run in the background under an id of their own.

/** Asks a running transfer or deletion to stop; it ends with a cancellation error. */
export async function cancelTransfer(transferId: string): Promise<void> {
  await call('sftp_cancel_transfer', { transferId })
}
