import { vi } from 'vitest'

/**
 * A stand-in for app/api/liveSync: every command a mock the test answers, and the two
 * event subscriptions keeping their handlers so the test can send events.
 */
export function liveSyncApi() {
  const api = {
    handlers: {} as Record<'dir' | 'edit', ((payload: any) => void) | undefined>,
    searchRemote: vi.fn(),
    cancelSearch: vi.fn(),
    startDirWatcher: vi.fn(),
    stopDirWatcher: vi.fn(),
    listDirWatchers: vi.fn(),
    toggleDirWatcher: vi.fn(),
    startExternalEdit: vi.fn(),
    stopExternalEdit: vi.fn(),
    listExternalEdits: vi.fn(),
    retryExternalEditUpload: vi.fn(),
    onDirWatcherEvent: vi.fn(),
    onExternalEditEvent: vi.fn(),
  }
  const module = { DIR_WATCHER_EVENT: 'dir-watcher:event', EXTERNAL_EDIT_EVENT: 'external-edit:status', ...api }

  /** Every mock back to answering nothing; the lists empty, subscriptions and cancels succeeding. */
  function reset() {
    api.handlers = { dir: undefined, edit: undefined }
    for (const [name, mock] of Object.entries(api)) if (name !== 'handlers') (mock as ReturnType<typeof vi.fn>).mockReset()
    api.cancelSearch.mockResolvedValue(undefined)
    api.listDirWatchers.mockResolvedValue([])
    api.listExternalEdits.mockResolvedValue([])
    api.onDirWatcherEvent.mockImplementation(async (handler: (payload: unknown) => void) => { api.handlers.dir = handler; return async () => {} })
    api.onExternalEditEvent.mockImplementation(async (handler: (payload: unknown) => void) => { api.handlers.edit = handler; return async () => {} })
  }

  return { api, module, reset }
}
