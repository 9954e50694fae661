import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import PermissionsModal from '../app/components/browser/dialogs/PermissionsModal.vue'
import SftpChecksumModal from '../app/components/browser/dialogs/SftpChecksumModal.vue'
import SftpFileExistsModal from '../app/components/browser/dialogs/SftpFileExistsModal.vue'
import { compareChecksum } from '../app/utils/files/checksum'
import type { ShellReply } from '../app/shell/types'
import { installFakeBridge, removeFakeBridge } from './fake-bridge'
import { mountedParts } from './mount-part'

const parts = mountedParts()
const mount = parts.mount

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  parts.unmountAll()
  removeFakeBridge()
  vi.useRealTimers()
})

const item = (permissions: number, is_dir = false) => ({ name: 'tool', path: '/srv/tool', is_dir, permissions })

function permissionsBridge(reply: ShellReply = { ok: null }) {
  const bridge = installFakeBridge(() => reply)
  return () => bridge.calls.filter((call) => call.cmd === 'sftp_set_permissions').map((call) => call.args)
}

async function openPermissions(permissions: number, isDir = false) {
  const part = mount(PermissionsModal, { show: true, sessionId: 's1', item: item(permissions, isDir) }, ['close', 'updated'])
  await part.settle()
  const field = () => part.query<HTMLInputElement>('.numeric-field')!
  const flag = (index: number) => part.query<HTMLInputElement>(`[data-flag="${index}"]`)!
  const special = (index: number) => part.query<HTMLInputElement>(`[data-special="${index}"]`)!
  const apply = () => part.click(part.query('.apply-button'))
  return { part, field, flag, special, apply }
}

describe('the permissions dialog', () => {
  it('keeps the set-user-id bit the file has: it shows 4755 and sends it back', async () => {
    const sent = permissionsBridge()
    const { part, field, special, apply } = await openPermissions(0o104755)
    expect(field().value).toBe('4755')
    expect(special(0).checked).toBe(true)
    expect(part.query('.symbolic-mode')!.textContent).toBe('-rwsr-xr-x')
    await part.click(part.byText('644'))
    expect(field().value).toBe('4644')
    await apply()
    expect(sent()).toEqual([{ sessionId: 's1', path: '/srv/tool', permissions: 0o4644, recursive: false, targetType: null }])
  })

  it('clears a special bit only when the user does: by its box or a typed leading digit', async () => {
    const sent = permissionsBridge()
    const { part, field, special, apply } = await openPermissions(0o42775, true)
    expect(field().value).toBe('2775')
    await part.click(special(1))
    expect(field().value).toBe('0775')
    await part.type('.numeric-field', '1777')
    expect(special(2).checked).toBe(true)
    await part.type('.numeric-field', '0750')
    await apply()
    expect(sent().map((args) => args.permissions)).toEqual([0o750])
  })

  it.each<[number, boolean, string]>([
    [0, true, '0755'],
    [0, false, '0644'],
    [0o100600, false, '0600'],
  ])('opens an item with mode %o (folder %s) showing %s', async (mode, isDir, text) => {
    permissionsBridge()
    const { field } = await openPermissions(mode, isDir)
    expect(field().value).toBe(text)
  })

  it.each<[string, number]>([
    ['0700', 0o700],
    ['640', 0o640],
    ['75', 0o644],
    ['0758', 0o644],
    ['99', 0o644],
  ])('sends the flags\' value after %j is typed: %o', async (typed, permissions) => {
    const sent = permissionsBridge()
    const { part, apply } = await openPermissions(0o100644)
    await part.type('.numeric-field', typed)
    if (permissions === 0o644) expect(part.query<HTMLInputElement>('.numeric-field')!.value).toBe(typed)
    await apply()
    expect(sent()[0]!.permissions).toBe(permissions)
  })

  // Types into the numeric field one key at a time, as a user does after selecting its text:
  // the first key replaces the text, each further one is appended unless the field is full.
  async function typeKeys(field: () => HTMLInputElement, keys: string, settle: () => Promise<void>) {
    for (const [i, key] of [...keys].entries()) {
      const input = field()
      if (i === 0) input.value = key
      else if (input.value.length < input.maxLength) input.value += key
      input.dispatchEvent(new Event('input'))
      await settle()
    }
  }

  it.each<[number, string, number, string]>([
    [0o100644, '0600', 0o600, '0600'],
    [0o100644, '0751', 0o751, '0751'],
    [0o100644, '600', 0o600, '600'],
    [0o100644, '751', 0o751, '751'],
    [0o104755, '0640', 0o640, '0640'],
    [0o104755, '640', 0o4640, '640'],
    [0o100644, '4755', 0o4755, '4755'],
    [0o40755, '1777', 0o1777, '1777'],
    [0o100644, '06000', 0o600, '0600'],
    [0o100644, '060', 0o644, '060'],
    [0o100644, '0758', 0o644, '0758'],
    [0o100644, '8', 0o644, '8'],
  ])('on mode %o, typing %j key by key sends %o and leaves %j in the field', async (mode, keys, permissions, text) => {
    const sent = permissionsBridge()
    const { part, field, apply } = await openPermissions(mode, (mode & 0o40000) !== 0)
    await typeKeys(field, keys, part.settle)
    expect(field().value).toBe(text)
    await apply()
    expect(sent()[0]!.permissions).toBe(permissions)
  })

  it('rewrites a typed value in full form once a box changes the mode', async () => {
    permissionsBridge()
    const { part, field, flag } = await openPermissions(0o100644)
    await typeKeys(field, '600', part.settle)
    await part.click(flag(3))
    expect(field().value).toBe('0640')
  })

  it('offers recursion only for folders and sends the chosen target type', async () => {
    const sent = permissionsBridge()
    const file = await openPermissions(0o644)
    expect(file.part.query('.recursion')).toBeNull()
    const folder = await openPermissions(0o755, true)
    await folder.part.click(folder.part.query('.recursion input[type="checkbox"]'))
    await folder.part.click(folder.part.query('input[value="dirs"]'))
    await folder.apply()
    expect(sent()[0]).toMatchObject({ recursive: true, targetType: 'dirs', permissions: 0o755 })
  })

  it('sends a folder\'s own special bits down a recursive change only when the user sets them', async () => {
    const sent = permissionsBridge()
    const { part, special, apply } = await openPermissions(0o42775, true)
    await part.click(part.query('.recursion input[type="checkbox"]'))
    await apply()
    await part.click(special(2))
    await apply()
    expect(sent().map((args) => [args.permissions, args.recursive])).toEqual([[0o775, true], [0o3775, true]])
  })

  it('reports success, emits updated and closes 600 ms later; a failure stays open with the message', async () => {
    permissionsBridge()
    const ok = await openPermissions(0o644)
    // The dialog's own timer, on a clock the test moves.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    ok.part.query<HTMLButtonElement>('.apply-button')!.click()
    await vi.advanceTimersByTimeAsync(0)
    expect(ok.part.query('.success-line')!.textContent).toContain('Permissions applied')
    expect(ok.part.emitted('updated')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(599)
    expect(ok.part.emitted('close')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(ok.part.emitted('close')).toHaveLength(1)
    vi.useRealTimers()

    removeFakeBridge()
    permissionsBridge({ error: "Failed to set permissions on '/srv/tool': Permission denied" })
    const failed = await openPermissions(0o644)
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    failed.part.query<HTMLButtonElement>('.apply-button')!.click()
    await vi.advanceTimersByTimeAsync(0)
    expect(failed.part.query('.error-line')!.textContent).toContain('Permission denied')
    await vi.advanceTimersByTimeAsync(60_000)
    expect(failed.part.emitted('close')).toHaveLength(0)
    expect(failed.part.query<HTMLButtonElement>('.apply-button')!.disabled).toBe(false)
  })
})

describe('comparing checksums', () => {
  it.each<[string, string | null]>([
    ['', null],
    ['   ', null],
    ['  D41D8CD98F00B204E9800998ECF8427E  ', 'Match! (MD5 checksum matched)'],
    ['e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855', 'Match! (SHA-256 checksum matched)'],
    ['abc', 'Checksum does not match calculated hashes'],
  ])('%j gives %j', (expected, text) => {
    const md5 = 'd41d8cd98f00b204e9800998ecf8427e'
    const sha = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'
    expect(compareChecksum(expected, md5, sha)?.text ?? null).toBe(text)
  })
})

describe('the checksum dialog', () => {
  it('computes both digests of a remote file on its session', async () => {
    const bridge = installFakeBridge((cmd, args) => ({ ok: args.algorithm === 'md5' ? 'aa' : 'bb' }))
    const part = mount(SftpChecksumModal, { show: true, target: 'remote', file: { name: 'f', path: '/f', size: 1536 }, sessionId: 's1' }, ['close'])
    await part.settle()
    expect(bridge.calls.filter((call) => call.cmd.includes('checksum')).map((call) => [call.cmd, call.args])).toEqual([
      ['sftp_calculate_remote_checksum', { sessionId: 's1', path: '/f', algorithm: 'md5' }],
      ['sftp_calculate_remote_checksum', { sessionId: 's1', path: '/f', algorithm: 'sha256' }],
    ])
    expect(part.queryAll('.digest').map((d) => d.textContent?.trim())).toEqual(['aa', 'bb'])
    expect(part.host.textContent).toContain('f (1.5 KB) • Remote')
    await part.type('.expected', ' BB ')
    expect(part.query('.verdict')!.textContent?.trim()).toBe('Match! (SHA-256 checksum matched)')
  })

  it('shows only the MD5 failure when both requests fail', async () => {
    installFakeBridge((cmd, args) => ({ error: `${args.algorithm} broke` }))
    const part = mount(SftpChecksumModal, { show: true, target: 'local', file: { name: 'f', path: '/f', size: 0 }, sessionId: null }, ['close'])
    await part.settle()
    expect(part.query('.checksum-error')!.textContent?.trim()).toBe('MD5 failed: md5 broke')
    expect(part.queryAll('.digest').map((d) => d.textContent?.trim())).toEqual(['—', '—'])
  })
})

describe('the file-exists dialog', () => {
  it('preselects "ask" without a value and saves the chosen action', async () => {
    const part = mount(SftpFileExistsModal, { show: true, modelValue: null }, ['close', 'save'])
    await part.settle()
    expect(part.query('[aria-pressed="true"]')!.getAttribute('data-value')).toBe('ask')
    await part.click(part.query('[data-value="skip"]'))
    await part.click(part.query('.ok-button'))
    expect(part.emitted('save')).toEqual([['skip']])
    await part.click(part.query('.cancel-button'))
    expect(part.emitted('close')).toHaveLength(1)
  })
})
