import { reactive, watch, type Ref } from 'vue'
import { SORT_KEYS, type PaneName, type SortKey, type SortOrder } from '~/types/files'
import { sortKeys, type SortStorage } from '~/utils/storageKeys'

interface PaneSortState { key: SortKey; order: SortOrder }

function storedSort(which: SortStorage): PaneSortState {
  const key = localStorage.getItem(sortKeys(which).by) as SortKey
  const order = localStorage.getItem(sortKeys(which).order)
  return { key: SORT_KEYS.includes(key) ? key : 'name', order: order === 'asc' || order === 'desc' ? order : 'asc' }
}

/** Each pane's sort column and order, kept across starts. */
export function usePaneSort(leftSessionId: Ref<string | null>) {
  const sorts = reactive<Record<PaneName, PaneSortState>>({ local: storedSort('local'), remote: storedSort('remote') })
  // The left pane's sort while it shows a session; read at start, never written.
  const leftRemoteSort = reactive(storedSort('left_remote'))
  const sortOf = (pane: PaneName) => (pane === 'local' && leftSessionId.value ? leftRemoteSort : sorts[pane])

  for (const pane of ['local', 'remote'] as const) {
    watch(() => ({ ...sorts[pane] }), (sort) => {
      localStorage.setItem(sortKeys(pane).by, sort.key)
      localStorage.setItem(sortKeys(pane).order, sort.order)
    })
  }

  /** A click on a column head: the same column turns its order round, another sorts ascending. */
  function sortBy(pane: PaneName, key: SortKey) {
    const sort = sortOf(pane)
    if (sort.key === key) sort.order = sort.order === 'asc' ? 'desc' : 'asc'
    else { sort.key = key; sort.order = 'asc' }
  }

  return { sortOf, sortBy }
}

export type PaneSort = ReturnType<typeof usePaneSort>
