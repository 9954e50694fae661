import { describe, expect, it } from 'vitest'
import { decideDrop, type DragRecord, type DropTarget } from '../../app/composables/browser/useSftpDragDrop'

const file = (path: string) => ({ name: path.split('/').pop()!, path, is_dir: false, is_symlink: false, size: 1, modified: 0 })
const local: DragRecord = { source: 'local', fromPane: 'left', files: [file('/home/ann/a')] }
const fromA: DragRecord = { source: 'remote', sessionId: 'A', fromPane: 'right', files: [file('/srv/a')] }
const fromB: DragRecord = { source: 'remote', sessionId: 'B', fromPane: 'left', files: [file('/opt/b')] }

const right: DropTarget = { pane: 'remote', sessionId: 'A' }
const leftRemote: DropTarget = { pane: 'local', sessionId: 'B' }
const leftLocal: DropTarget = { pane: 'local', sessionId: null }

describe('what a drop inside the window does', () => {
  it.each([
    ['local items on the right pane', right, local, false, false, 'batchUpload'],
    ['local items on a left pane showing a session', leftRemote, local, false, false, 'uploadToSession'],
    ['items of session B on the right pane of A', right, fromB, false, false, 'remoteToRemote'],
    ['items of session A on the left pane showing B', leftRemote, fromA, true, false, 'remoteToRemote'],
    ['items of the same session on a folder of its pane', right, fromA, true, false, 'moveRemote'],
    ['the same with Ctrl or Alt held', right, fromA, true, true, 'copyRemote'],
    ['remote items on the local pane', leftLocal, fromA, false, false, 'batchDownload'],
    ['local items on a local folder row', leftLocal, local, true, false, 'copyLocal'],
    ['local items on the local pane itself', leftLocal, local, false, false, 'none'],
  ] as const)('%s: %s', (_, target, drag, onFolder, copy, kind) => {
    const decision = decideDrop(target, drag, '/into', { onFolder, copy, currentSessionId: 'A' })
    expect(decision.kind).toBe(kind)
    if ('folder' in decision) expect(decision.folder).toBe('/into')
    if (decision.kind === 'remoteToRemote') expect([decision.from, decision.to]).toEqual([drag.sessionId, target.sessionId])
  })

  it('downloads nothing without a current session', () => {
    expect(decideDrop(leftLocal, fromA, '/home/ann', { onFolder: false, copy: false, currentSessionId: null }).kind).toBe('none')
  })
})
