import { ref, shallowRef } from 'vue'
import * as transfersApi from '~/api/transfers'
import { errorMessage } from '~/utils/files/errors'

export type ConflictPolicy = 'ask' | 'overwrite' | 'skip'
export type ConflictDirection = 'download' | 'upload' | 'transfer'
export type ConflictAnswer = 'overwrite' | 'skip' | 'overwrite-all' | 'skip-all'
export type ConflictAction = 'overwrite' | 'skip'

/** One request's shared answer: an "all" answer of the dialog covers the rest of the request. */
export interface ConflictBatch {
  override: ConflictAction | null
}

export interface ConflictSide {
  size: number
  modified: number
  path: string
}

/** The question on screen. */
export interface ConflictDialog {
  fileName: string
  direction: ConflictDirection
  source: ConflictSide
  destination: ConflictSide
  /** Why the destination's existence is unknown, when the check could not tell. */
  error?: string
  show: true
  answer: (answer: string) => void
}

export function newConflictBatch(): ConflictBatch {
  return { override: null }
}

/** The back end's answer when it cannot tell whether a destination exists. */
export function isUnknownDestination(message: string): boolean {
  return /^Could not check whether '.*' exists: /s.test(message)
}

/** What an answer of the dialog does to this file and to the request. */
export function conflictAnswerEffect(answer: string): { action: ConflictAction; override: ConflictAction | null } {
  switch (answer) {
    case 'skip': return { action: 'skip', override: null }
    case 'overwrite-all': return { action: 'overwrite', override: 'overwrite' }
    case 'skip-all': return { action: 'skip', override: 'skip' }
    default: return { action: 'overwrite', override: null }
  }
}

/**
 * Decides what happens to a destination that exists: the standing policy, the request's
 * "all" answer, or a question to the user. Questions wait in one chain, so that only
 * one dialog is open at a time, and an "all" answer given meanwhile answers the
 * questions of its request that are still waiting.
 */
export function useTransferConflicts() {
  const conflictPolicy = ref<ConflictPolicy>('ask')
  const activeConflictDialog = shallowRef<ConflictDialog | null>(null)
  let chain: Promise<unknown> = Promise.resolve()

  function ask(batch: ConflictBatch, question: Omit<ConflictDialog, 'show' | 'answer'>): Promise<ConflictAction> {
    const turn = chain.then(() => new Promise<ConflictAction>((resolve) => {
      if (batch.override) {
        resolve(batch.override)
        return
      }
      activeConflictDialog.value = {
        ...question,
        show: true,
        answer(answer: string) {
          const effect = conflictAnswerEffect(answer)
          if (effect.override) batch.override = effect.override
          activeConflictDialog.value = null
          resolve(effect.action)
        },
      }
    }))
    chain = turn.catch(() => {})
    return turn
  }

  function resolveConflict(answer: string) {
    activeConflictDialog.value?.answer(answer)
  }

  /**
   * The source as the question shows it. A folder's files come from its crawl, whose
   * entries carry no modification time: the file's own time is read for the question
   * (the local file of an upload, the session's file of a download).
   */
  async function shownSource(direction: ConflictDirection, source: ConflictSide, sessionId: string | null): Promise<ConflictSide> {
    if (source.modified || direction === 'transfer') return source
    const remote = direction === 'download'
    if (remote && !sessionId) return source
    try {
      const found = await transfersApi.checkConflict(remote ? sessionId : null, source.path, remote)
      return found.exists ? { ...source, modified: found.modified } : source
    } catch {
      return source
    }
  }

  /** The answer that needs no check of the destination: "overwrite" when the policy or the request's answer says so. */
  function answerWithoutCheck(batch: ConflictBatch): ConflictAction | null {
    return batch.override === 'overwrite' || (conflictPolicy.value === 'overwrite' && !batch.override) ? 'overwrite' : null
  }

  async function determineConflictAction(
    direction: ConflictDirection,
    fileName: string,
    source: ConflictSide,
    destinationPath: string,
    sessionId: string | null,
    destinationIsRemote?: boolean,
    batch: ConflictBatch = newConflictBatch(),
  ): Promise<ConflictAction> {
    const known = answerWithoutCheck(batch)
    if (known) return known
    const remote = destinationIsRemote ?? (direction === 'upload' || direction === 'transfer')
    const skipping = () => batch.override === 'skip' || conflictPolicy.value === 'skip'
    let info
    try {
      info = await transfersApi.checkConflict(remote ? sessionId : null, destinationPath, remote)
    } catch (error) {
      const message = errorMessage(error)
      if (!isUnknownDestination(message)) {
        console.error('Failed to check conflict, defaulting to overwrite:', error)
        return 'overwrite'
      }
      // Not knowing is no reason to overwrite: skip under the skip policy, else ask.
      if (skipping()) return 'skip'
      return ask(batch, {
        fileName, direction, source: await shownSource(direction, source, sessionId),
        destination: { size: 0, modified: 0, path: destinationPath }, error: message,
      })
    }
    try {
      if (!info.exists) return 'overwrite'
      if (skipping()) return 'skip'
      return await ask(batch, {
        fileName, direction, source: await shownSource(direction, source, sessionId),
        destination: { size: info.size, modified: info.modified, path: destinationPath },
      })
    } catch (error) {
      console.error('Failed to check conflict, defaulting to overwrite:', error)
      return 'overwrite'
    }
  }

  return { conflictPolicy, activeConflictDialog, resolveConflict, answerWithoutCheck, determineConflictAction }
}

export type TransferConflicts = ReturnType<typeof useTransferConflicts>
