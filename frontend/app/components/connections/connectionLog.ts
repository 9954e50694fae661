import { nextTick, ref } from 'vue'
import { connectLogType } from './connectionErrors'

export type LogType = 'info' | 'success' | 'error'

export interface ConnectionLogEntry {
  time: string
  message: string
  type: LogType
}

/** hh:mm:ss in 24 hours, as the United States English time format gives it without AM or PM. */
export function logTime(date = new Date()): string {
  return date.toLocaleTimeString('en-US', { hourCycle: 'h23', hour: '2-digit', minute: '2-digit', second: '2-digit' })
}

/** The scrolled part of every log panel. */
export const LOG_LINES_SELECTOR = '.connection-log-lines'

/** The connection log of the manager: lines added by the flows and by the back end's progress events. */
export function useConnectionLog() {
  const entries = ref<ConnectionLogEntry[]>([])

  function add(message: string, type: LogType = 'info') {
    entries.value.push({ time: logTime(), message, type })
    void nextTick(() => {
      for (const panel of document.querySelectorAll<HTMLElement>(LOG_LINES_SELECTOR)) panel.scrollTop = panel.scrollHeight
    })
  }

  function addProgress(line: string) {
    add(line, connectLogType(line))
  }

  function clear() {
    entries.value = []
  }

  return { entries, add, addProgress, clear }
}
