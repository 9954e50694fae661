import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { isFinalReconnectFailure, useSessionHealth } from '../../app/composables/browser/useSessionHealth'
import { AutoReconnectStopped, RECONNECT_NEEDS_PASSWORD } from '../../app/stores/ssh'

let clock = 0
beforeEach(() => {
  vi.useFakeTimers()
  clock = 0
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => vi.useRealTimers())

function setup(answers: { ping: () => boolean; reconnect: (automatic: boolean) => Promise<string> }) {
  const scope = effectScope()
  const pings: number[] = []
  const reconnected: string[][] = []
  const health = scope.run(() => useSessionHealth({
    sessionId: () => 's1',
    check: async () => { pings.push(clock); return answers.ping() },
    reconnect: vi.fn((_id: string, automatic: boolean) => answers.reconnect(automatic)),
    onReconnected: (a, b) => { reconnected.push([a, b]) },
    now: () => clock,
  }))!
  const advance = async (ms: number) => { clock += ms; await vi.advanceTimersByTimeAsync(ms) }
  return { health, pings, reconnected, advance, scope }
}

describe('session health check', () => {
  it('hides the banner while pings succeed', async () => {
    const { health, pings, advance } = setup({ ping: () => true, reconnect: async () => 's1' })
    health.start()
    await advance(25_000)
    expect(pings).toEqual([25_000])
    expect(health.dropped.value).toBe(false)
  })

  it('checks twice after a sleep and counts down from 5 before reconnecting', async () => {
    let healthy = true
    const kinds: boolean[] = []
    const { health, pings, reconnected, advance } = setup({ ping: () => healthy, reconnect: async (automatic) => { kinds.push(automatic); return 's2' } })
    health.start()
    clock += 60_000 // the computer slept
    healthy = false
    await advance(25_000)
    await advance(1_500)
    expect(pings).toEqual([85_000, 86_500])
    expect([health.dropped.value, health.countdown.value]).toEqual([true, 5])
    await advance(4_000)
    expect(health.countdown.value).toBe(1)
    await advance(1_000)
    expect(reconnected).toEqual([['s1', 's2']])
    expect(kinds).toEqual([true])
    expect(health.dropped.value).toBe(false)
  })

  it('retries a failed reconnect after counting down from 10', async () => {
    let attempts = 0
    const kinds: boolean[] = []
    const { health } = setup({ ping: () => false, reconnect: async (automatic) => { attempts++; kinds.push(automatic); throw 'Connection refused' } })
    await health.reconnectNow()
    expect([attempts, health.countdown.value, health.dropped.value]).toEqual([1, 10, true])
    await vi.advanceTimersByTimeAsync(10_000)
    expect(attempts).toBe(2)
    expect(kinds).toEqual([false, true])
  })

  it.each([
    ['a refused password', 'Authentication failed: invalid password'],
    ['nothing remembered to reconnect with', new Error('No connection config available to reconnect')],
    ['a restored session without its password', new AutoReconnectStopped(RECONNECT_NEEDS_PASSWORD)],
  ])('stops retrying after %s', async (_, failure) => {
    let attempts = 0
    const { health } = setup({ ping: () => false, reconnect: async () => { attempts++; throw failure } })
    await health.reconnectNow()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(attempts).toBe(1)
    expect(health.dropped.value).toBe(true)
    expect(health.lastError.value).toBe(typeof failure === 'string' ? failure : failure.message)
  })

  it('dismissing stops the countdown', async () => {
    let attempts = 0
    const { health } = setup({ ping: () => false, reconnect: async () => { attempts++; throw 'timeout' } })
    await health.reconnectNow()
    health.dismiss()
    await vi.advanceTimersByTimeAsync(30_000)
    expect([attempts, health.dropped.value]).toEqual([1, false])
  })

  it('reconnects at once when the window comes online with a dead session', async () => {
    const { health, reconnected } = setup({ ping: () => false, reconnect: async () => 's1' })
    await health.onOnline()
    expect(reconnected).toEqual([['s1', 's1']])
  })

  it('recognises final failures only', () => {
    expect(isFinalReconnectFailure(new Error('Authentication failed: private key rejected'))).toBe(true)
    expect(isFinalReconnectFailure('Connection timed out')).toBe(false)
  })
})
