import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, nextTick, type App } from 'vue'
import type { ShellReply } from '../app/shell/types'
import type { HostKeyPrompt as Prompt } from '../app/components/ssh/hostKeyPrompt'
import { flush, installFakeBridge, loadShell, removeFakeBridge } from './fake-bridge'

const unknown = (id: string): Prompt => ({ request_id: id, host: `h-${id}`, port: 22, algorithm: 'ssh-ed25519', fingerprint: `SHA256:${id}`, status: 'unknown' })
const changed = (id: string, old: string | null = 'SHA256:old'): Prompt => ({ ...unknown(id), status: 'changed', old_fingerprint: old })

let app: App | null = null
let host: HTMLElement | null = null
let respond: (cmd: string, args: any) => ShellReply = () => ({ ok: true })

async function mountPrompt() {
  const bridge = installFakeBridge((cmd, args) => respond(cmd, args))
  const shell = await loadShell()
  const { default: HostKeyPromptModal } = await import('../app/components/ssh/HostKeyPromptModal.vue')
  host = document.createElement('div')
  document.body.appendChild(host)
  app = createApp(HostKeyPromptModal)
  app.mount(host)
  await flush()
  const send = async (prompt: Prompt) => {
    window.__BRINVALE_IPC__!.emit('ssh:host_key_prompt', prompt)
    await nextTick()
    await nextTick()
  }
  const answers = () => bridge.calls.filter((call) => call.cmd === 'ssh_host_key_respond').map((call) => call.args)
  return { bridge, shell, send, answers }
}

const dialog = () => document.querySelector<HTMLElement>('[role="alertdialog"]')
const text = (css: string) => document.querySelector(css)?.textContent?.replace(/\s+/g, ' ').trim() ?? null
/** The details box, each label and value once, in order. */
const details = () => Array.from(document.querySelectorAll('dl dt, dl dd')).map((e) => e.textContent!.trim()).join(' ')
const button = (answer: 'accept' | 'reject') => document.querySelector<HTMLButtonElement>(`[data-answer="${answer}"]`)!

beforeEach(() => {
  respond = () => ({ ok: true })
})

afterEach(() => {
  app?.unmount()
  host?.remove()
  app = null
  removeFakeBridge()
})

describe('HostKeyPromptModal', () => {
  it('draws nothing until a prompt arrives, then shows an unknown key with the focus on accept', async () => {
    const { send } = await mountPrompt()
    expect(dialog()).toBeNull()
    await send(unknown('a'))
    expect(dialog()?.getAttribute('aria-labelledby')).toBe('host-key-title')
    expect(dialog()?.getAttribute('aria-modal')).toBe('true')
    expect(text('#host-key-title')).toBe('Unknown Host Key')
    expect(text('#host-key-title + p')).toBe('This is the first time you are connecting to h-a:22. Verify the fingerprint with your server administrator before continuing.')
    expect(details()).toBe('Key type ssh-ed25519 Fingerprint (SHA256) SHA256:a')
    expect(button('accept').textContent).toBe('Trust & Connect')
    expect(button('accept').className).toContain('btn-accent')
    expect(button('reject').textContent).toBe('Cancel')
    expect(document.activeElement).toBe(button('accept'))
  })

  it.each([
    ['an old fingerprint', 'SHA256:old', 'Key type ssh-ed25519 Previously trusted fingerprint SHA256:old New fingerprint (SHA256) SHA256:c'],
    ['no old fingerprint', null, 'Key type ssh-ed25519 New fingerprint (SHA256) SHA256:c'],
    ['an empty old fingerprint', '', 'Key type ssh-ed25519 New fingerprint (SHA256) SHA256:c'],
  ])('shows a changed key with %s, the focus on Cancel', async (_, old, shown) => {
    const { send } = await mountPrompt()
    await send(changed('c', old))
    expect(text('#host-key-title')).toBe('Host Key Has Changed')
    expect(text('#host-key-title + p')).toBe('The key for h-c:22 does not match the one you trusted before. This can mean the server was reinstalled, or that someone is intercepting your connection.')
    expect(details()).toBe(shown)
    expect(button('accept').textContent).toBe('Replace Key & Connect')
    expect(button('accept').className).toContain('btn-danger')
    expect(document.activeElement).toBe(button('reject'))
  })

  it('queues prompts, oldest first, counting the others waiting', async () => {
    const { send, answers } = await mountPrompt()
    await send(unknown('a'))
    expect(text('[data-field="waiting"]')).toBeNull()
    await send(changed('b'))
    expect(text('[data-field="waiting"]')).toBe('1 more connection is waiting for a decision.')
    await send(unknown('c'))
    expect(text('[data-field="waiting"]')).toBe('2 more connections are waiting for a decision.')
    expect(text('[data-field="fingerprint"]')).toBe('SHA256:a')

    button('accept').click()
    await nextTick()
    await nextTick()
    expect(text('[data-field="fingerprint"]')).toBe('SHA256:b')
    expect(text('[data-field="waiting"]')).toBe('1 more connection is waiting for a decision.')
    expect(document.activeElement).toBe(button('reject'))

    button('reject').click()
    await nextTick()
    await nextTick()
    expect(text('[data-field="waiting"]')).toBeNull()
    expect(document.activeElement).toBe(button('accept'))
    button('accept').click()
    await flush()
    expect(dialog()).toBeNull()
    expect(answers()).toEqual([{ requestId: 'a', accept: true }, { requestId: 'b', accept: false }, { requestId: 'c', accept: true }])
  })

  it('refuses the shown key on Escape and keeps the key from travelling further', async () => {
    const { send, answers } = await mountPrompt()
    await send(changed('c'))
    const outside = vi.fn()
    window.addEventListener('keydown', outside)
    const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
    document.activeElement!.dispatchEvent(event)
    window.removeEventListener('keydown', outside)
    await flush()
    expect(event.defaultPrevented).toBe(true)
    expect(outside).not.toHaveBeenCalled()
    expect(answers()).toEqual([{ requestId: 'c', accept: false }])
    expect(dialog()).toBeNull()
  })

  it('takes the prompt off the screen even when the answer cannot be delivered', async () => {
    respond = (cmd) => (cmd === 'ssh_host_key_respond' ? { error: 'gone' } : { ok: null })
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { send } = await mountPrompt()
    await send(unknown('a'))
    button('accept').click()
    await flush()
    expect(dialog()).toBeNull()
    expect(warn).toHaveBeenCalledWith('Failed to deliver host key decision:', 'gone')
  })

  it('a click outside the card answers nothing', async () => {
    const { send, answers } = await mountPrompt()
    await send(unknown('a'))
    dialog()!.click()
    await flush()
    expect(dialog()).not.toBeNull()
    expect(answers()).toEqual([])
  })

  it('logs a failed subscription and stops listening when removed', async () => {
    respond = (cmd) => (cmd === 'plugin:event|listen' ? { error: 'denied' } : { ok: null })
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await mountPrompt()
    expect(warn).toHaveBeenCalledWith('Failed to listen to ssh:host_key_prompt', 'denied')

    respond = () => ({ ok: null })
    app!.unmount()
    app = null
    const { bridge } = await mountPrompt()
    app!.unmount()
    app = null
    await flush()
    expect(bridge.calls.map((call) => call.cmd)).toEqual(['plugin:event|listen', 'plugin:event|unlisten'])
  })
})
