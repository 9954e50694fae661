/** One host key that waits for the user's decision, as the back end sends it. */
export interface HostKeyPrompt {
  request_id: string
  host: string
  port: number
  algorithm: string
  fingerprint: string
  /** "changed" for a key that differs from the trusted one; anything else is an unknown key. */
  status: string
  old_fingerprint?: string | null
}
