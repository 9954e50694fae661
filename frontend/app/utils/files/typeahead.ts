import type { BrowserEntry } from '~/types/files'

export const TYPE_AHEAD_LIFE_MS = 700

/** The first entry, walking once round from the start place, whose name begins with `text`. */
export function typeAheadSearch(
  list: readonly Pick<BrowserEntry, 'name'>[],
  text: string,
  current: number | null,
  startAfter: boolean,
): number | null {
  const count = list.length
  if (!count || !text) return null
  const start = current === null || current < 0 ? 0 : (startAfter ? current + 1 : current) % count
  const walk = (test: (name: string) => boolean) => {
    for (let step = 0; step < count; step++) {
      const index = (start + step) % count
      if (test(list[index]!.name.toLowerCase())) return index
    }
    return null
  }
  const direct = walk((name) => name.startsWith(text))
  if (direct !== null || text.startsWith('.')) return direct
  return walk((name) => name.replace(/^\.+/, '').startsWith(text))
}

/** The type-ahead buffer of the browser: which pane it belongs to and when it lapses. */
export class TypeAhead {
  private buffer = ''
  private pane: string | null = null
  private timer: ReturnType<typeof setTimeout> | null = null

  get text(): string {
    return this.buffer
  }

  clear(): void {
    this.buffer = ''
    this.pane = null
    if (this.timer) clearTimeout(this.timer)
    this.timer = null
  }

  /** Adds one typed character and answers the index to select, or null. */
  type(char: string, pane: string, list: readonly Pick<BrowserEntry, 'name'>[], current: number | null): number | null {
    if (this.pane !== pane) this.buffer = ''
    this.pane = pane
    if (this.timer) clearTimeout(this.timer)
    this.timer = setTimeout(() => this.clear(), TYPE_AHEAD_LIFE_MS)
    this.buffer += char.toLowerCase()
    const first = this.buffer[0]!
    const repeats = [...this.buffer].every((c) => c === first)
    if (repeats) return typeAheadSearch(list, first, current, true)
    const found = typeAheadSearch(list, this.buffer, current, false)
    if (found !== null) return found
    this.buffer = char.toLowerCase()
    return typeAheadSearch(list, this.buffer, current, true)
  }
}

/** Whether a key press is a type-ahead character. */
export function isTypeAheadKey(event: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean }): boolean {
  return event.key.length === 1 && event.key !== ' ' && !event.ctrlKey && !event.metaKey && !event.altKey
}
