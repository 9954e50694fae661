import { vi } from 'vitest'
import type { ShellReply, ShellRequest } from '../app/shell/types'

type Responder = (cmd: string, args: any) => ShellReply | Promise<ShellReply>

/**
 * Stands in for the host's WebKit message handler. Messages are structured-
 * cloned like WebKit does, so anything the real bridge could not carry (a
 * Channel with its callback, say) fails here as well; replies come back as the
 * host sends them, as JSON text.
 */
export function installFakeBridge(respond: Responder = () => ({ ok: null })) {
  const calls: ShellRequest[] = []
  const postMessage = vi.fn((message: ShellRequest) => {
    // What every call of the page's invoke carries (withEvents) stays out of the record;
    // the invoke tests check it on the posted message itself.
    const { withEvents: _, ...copy } = structuredClone(message)
    calls.push(copy)
    return Promise.resolve().then(() => respond(copy.cmd, copy.args)).then((reply) => JSON.stringify(reply))
  })
  window.webkit = { messageHandlers: { brinvale: { postMessage } } }
  return { calls, postMessage }
}

export function removeFakeBridge() {
  delete window.webkit
}

/** A fresh copy of the shell module, with no channels or listeners left from other tests. */
export async function loadShell() {
  vi.resetModules()
  return import('../app/shell')
}

/** Lets pending promise callbacks run. */
export function flush() {
  return new Promise<void>((resolve) => setTimeout(resolve, 0))
}

/** Waits for a check to pass, as long as the vault's key derivations may take on a busy machine. */
export function eventually(check: () => void) {
  return vi.waitFor(check, { timeout: 30_000, interval: 20 })
}
