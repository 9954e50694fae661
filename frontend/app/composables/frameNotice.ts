import type { InjectionKey } from 'vue'

/** How long a notice about a session that ended or was replaced stays. */
export const SESSION_NOTICE_MS = 12_000

/** Shows a message in the frame's notice line, which lies over every view. */
export type ShowFrameNotice = (text: string, error: boolean, durationMs?: number) => void

/** The frame provides its notice line under this key to the views inside it. */
export const FRAME_NOTICE: InjectionKey<ShowFrameNotice> = Symbol('frame-notice')
