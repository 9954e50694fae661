/** The text of an error as the interface shows it. */
export function errorMessage(error: unknown, fallback?: string): string {
  if (typeof error === 'string') return error
  if (error instanceof Error && error.message) return error.message
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message
  }
  return fallback ?? String(error)
}
