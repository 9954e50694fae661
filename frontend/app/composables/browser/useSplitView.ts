import { onBeforeUnmount, onMounted, ref } from 'vue'
import type { PaneName } from '~/types/files'
import { LEFT_PANE_PERCENT_KEY } from '~/utils/storageKeys'

function readSplit(): number {
  const value = Number.parseFloat(localStorage.getItem(LEFT_PANE_PERCENT_KEY) ?? '')
  return Number.isFinite(value) && value >= 20 && value <= 80 ? value : 50
}

/**
 * The split between the panes: side by side, or one above the other in a narrow window;
 * dragged between 20 and 80 percent, reset to half by a double click, kept across starts.
 */
export function useSplitView() {
  const leftPercent = ref(readSplit())
  const stacked = ref(false)
  const splitContainer = ref<HTMLElement | null>(null)
  const dragging = ref(false)
  let resizeObserver: ResizeObserver | null = null

  function onSplitMove(event: MouseEvent) {
    const box = splitContainer.value?.getBoundingClientRect()
    if (!box) return
    const ratio = stacked.value ? (event.clientY - box.top) / box.height : (event.clientX - box.left) / box.width
    leftPercent.value = Math.min(80, Math.max(20, Math.round(ratio * 1000) / 10))
  }

  function onSplitUp() {
    dragging.value = false
    window.removeEventListener('mousemove', onSplitMove)
    window.removeEventListener('mouseup', onSplitUp)
    localStorage.setItem(LEFT_PANE_PERCENT_KEY, String(leftPercent.value))
  }

  function startSplitDrag() {
    dragging.value = true
    window.addEventListener('mousemove', onSplitMove)
    window.addEventListener('mouseup', onSplitUp)
  }

  function resetSplit() {
    leftPercent.value = 50
    localStorage.setItem(LEFT_PANE_PERCENT_KEY, '50')
  }

  const paneStyle = (pane: PaneName) => {
    const size = pane === 'local' ? leftPercent.value : 100 - leftPercent.value
    return stacked.value ? { height: `${size}%` } : { width: `${size}%` }
  }

  onMounted(() => {
    if (typeof ResizeObserver !== 'undefined' && splitContainer.value) {
      resizeObserver = new ResizeObserver(([item]) => { stacked.value = (item?.contentRect.width ?? 1000) < 760 })
      resizeObserver.observe(splitContainer.value)
    }
  })

  onBeforeUnmount(() => {
    onSplitUp()
    resizeObserver?.disconnect()
  })

  return { stacked, splitContainer, dragging, startSplitDrag, resetSplit, paneStyle }
}
