import { onScopeDispose, ref } from 'vue'
import { NO_RECONNECT_CONFIG, stopsAutoReconnect } from '~/stores/ssh'
import { errorMessage } from '~/utils/files/errors'

export const HEALTH_INTERVAL_MS = 25_000
export const CLOCK_JUMP_MS = 40_000
export const RECHECK_DELAY_MS = 1_500
export const FIRST_COUNTDOWN_S = 5
export const RETRY_COUNTDOWN_S = 10

/**
 * Reconnect failures that another try cannot mend: a refused login (trying
 * again only risks locking the account) or a session with nothing to log in with.
 */
export function isFinalReconnectFailure(error: unknown): boolean {
  return stopsAutoReconnect(error) || errorMessage(error) === NO_RECONNECT_CONFIG
}

export interface SessionHealthOptions {
  sessionId: () => string | null | undefined
  check: (sessionId: string) => Promise<boolean>
  /** Reconnects the session and answers its (possibly new) id; `automatic` when no user asked. */
  reconnect: (sessionId: string, automatic: boolean) => Promise<string>
  /** Called after a successful reconnect with the old and new id. */
  onReconnected: (oldId: string, newId: string) => void | Promise<void>
  now?: () => number
}

/** The periodic check of a tab's session with the dropped-connection banner and its countdown. */
export function useSessionHealth(options: SessionHealthOptions) {
  const now = options.now ?? (() => Date.now())
  const dropped = ref(false)
  const countdown = ref(0)
  const reconnecting = ref(false)
  const lastError = ref<string | null>(null)
  let tickTimer: ReturnType<typeof setInterval> | null = null
  let countdownTimer: ReturnType<typeof setInterval> | null = null
  let lastTick = now()

  function stopCountdown() {
    if (countdownTimer) clearInterval(countdownTimer)
    countdownTimer = null
  }

  function hide() {
    stopCountdown()
    dropped.value = false
    lastError.value = null
  }

  function startCountdown(seconds: number) {
    stopCountdown()
    dropped.value = true
    countdown.value = seconds
    countdownTimer = setInterval(() => {
      countdown.value -= 1
      if (countdown.value <= 0) {
        stopCountdown()
        void reconnectNow(true)
      }
    }, 1000)
  }

  async function checkOnce(id: string): Promise<boolean> {
    try {
      return await options.check(id)
    } catch {
      return false
    }
  }

  async function tick() {
    const at = now()
    const jumped = at - lastTick > CLOCK_JUMP_MS
    lastTick = at
    const id = options.sessionId()
    if (!id || reconnecting.value) return
    const healthy = await checkOnce(id)
    if (healthy && !jumped) {
      hide()
      return
    }
    await new Promise((resolve) => setTimeout(resolve, RECHECK_DELAY_MS))
    if (options.sessionId() !== id || reconnecting.value) return
    if (await checkOnce(id)) {
      hide()
      return
    }
    if (!dropped.value) startCountdown(FIRST_COUNTDOWN_S)
  }

  async function reconnectNow(automatic = false) {
    const id = options.sessionId()
    if (!id || reconnecting.value) return
    stopCountdown()
    dropped.value = true
    reconnecting.value = true
    try {
      const newId = await options.reconnect(id, automatic)
      hide()
      await options.onReconnected(id, newId)
    } catch (error) {
      console.error('Auto-reconnect failed:', error)
      lastError.value = errorMessage(error)
      if (!isFinalReconnectFailure(error) && options.sessionId() === id && dropped.value) startCountdown(RETRY_COUNTDOWN_S)
    } finally {
      reconnecting.value = false
    }
  }

  /** The window came back online: healthy hides the banner, else reconnect at once. */
  async function onOnline() {
    const id = options.sessionId()
    if (!id) return
    if (await checkOnce(id)) hide()
    else await reconnectNow(true)
  }

  function start() {
    stop()
    lastTick = now()
    tickTimer = setInterval(() => void tick(), HEALTH_INTERVAL_MS)
  }

  function stop() {
    if (tickTimer) clearInterval(tickTimer)
    tickTimer = null
    stopCountdown()
  }

  onScopeDispose(stop)

  return { dropped, countdown, reconnecting, lastError, start, stop, tick, reconnectNow, onOnline, dismiss: hide, stopCountdown }
}
