import type { Channel } from '~/shell'
import { call } from './commands'

/** Types text into an SSH session's shell. */
export async function writeInput(sessionId: string, data: string): Promise<void> {
  await call('ssh_write_stdin', { sessionId, data })
}

/** Sends raw bytes to an SSH session's shell. */
export async function writeInputBytes(sessionId: string, data: number[]): Promise<void> {
  await call('ssh_write_stdin_bytes', { sessionId, data })
}

/** Sends the shell's output to `channel` from now on; answers what it printed before. */
export function attachOutput(sessionId: string, channel: Channel): Promise<unknown> {
  return call('ssh_attach_stdout', { sessionId, onData: channel })
}

/**
 * Tells the back end that `bytes` more of what came on `channel` have been
 * handed to the terminal; the first call (with 0) says that this page does so,
 * and the back end then sends only so far ahead of it.
 */
export async function acknowledgeOutput(sessionId: string, channel: Channel, bytes: number): Promise<void> {
  await call('ssh_ack_stdout', { sessionId, onData: channel, bytes })
}

/** What the shell printed so far. */
export function outputHistory(sessionId: string): Promise<unknown> {
  return call('ssh_get_history', { sessionId })
}

export async function resize(sessionId: string, cols: number, rows: number): Promise<void> {
  await call('ssh_resize_pty', { sessionId, cols, rows })
}
