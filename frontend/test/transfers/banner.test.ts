import { afterEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import FolderTransferBanner from '../../app/components/transfers/FolderTransferBanner.vue'
import { useSftpStore } from '../../app/stores/sftp'
import { flush, installFakeBridge, removeFakeBridge } from '../fake-bridge'
import { mountPart } from '../mount-part'

afterEach(() => {
  vi.useRealTimers()
  removeFakeBridge()
  document.body.innerHTML = ''
})

describe('folder banner', () => {
  it('shows a crawl\'s growing totals with the queue\'s next repaint, not once for every event', async () => {
    installFakeBridge()
    const pinia = createPinia()
    setActivePinia(pinia)
    const store = useSftpStore()
    await flush()
    store.activeFolderUpload = { folderName: 'site', totalFiles: 0, totalFolders: 1, completedFiles: 0, isScanning: true }
    const part = mountPart(FolderTransferBanner, { banner: store.activeFolderUpload, direction: 'upload', bottom: 0 }, ['stop', 'dismiss'], pinia)
    await part.settle()
    const text = () => part.query('.folder-banner')!.textContent!.replace(/\s+/g, ' ')
    expect(text()).toContain('0 files, 1 folder')

    vi.useFakeTimers()
    const emit = (payload: object) => window.__BRINVALE_IPC__!.emit('sftp:crawl:progress', payload)
    // a crawl sends hundreds of these a second; the page draws the banner once a frame at most
    for (let files = 1; files <= 100; files++) emit({ scan_type: 'upload', files, directories: 7 })
    await nextTick()
    expect(text()).toContain('0 files, 1 folder')
    expect(store.activeFolderUpload).toMatchObject({ totalFiles: 100, totalFolders: 7 })

    vi.advanceTimersByTime(20)
    await nextTick()
    expect(text()).toContain('100 files, 7 folders (Counting...)')
  })
})
