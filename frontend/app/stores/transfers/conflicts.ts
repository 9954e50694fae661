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

/** What the check of a destination found. */
export type DestinationCheck =
  | { found: 'absent' }
  | { found: 'present'; size: number; modified: number }
  /** The back end could not tell whether the destination exists. */
  | { found: 'unknown'; error: string }
  /** The check itself failed. */
  | { found: 'failed' }

/** The next step for one file: act, check the destination first, or ask the user. */
export type ConflictStep = ConflictAction | 'check' | 'ask'

export interface ConflictRule {
  policy: ConflictPolicy
  /** The request's "all" answer, once given. */
  override: ConflictAction | null
  /** The destination lies in a folder the request creates: nothing there can be in the way. */
  skipCheck?: boolean
}

/**
 * The decision for one file's destination, before its check (`check` null) and after it.
 * "Overwrite" by policy or answer needs no check; a destination that is absent, or whose
 * check failed, is written; one that exists, or that the back end could not tell about
 * ("could not tell" is never "absent"), is skipped under a skip policy or answer and
 * otherwise put to the user.
 */
export function conflictStep(rule: ConflictRule, check: DestinationCheck | null): ConflictStep {
  if (rule.skipCheck || rule.override === 'overwrite' || (rule.policy === 'overwrite' && !rule.override)) return 'overwrite'
  if (check === null) return 'check'
  if (check.found === 'absent' || check.found === 'failed') return 'overwrite'
  if (rule.override === 'skip' || rule.policy === 'skip') return 'skip'
  return 'ask'
}

/** Checks whether a destination exists; never fails. */
async function checkDestination(sessionId: string | null, path: string, remote: boolean): Promise<DestinationCheck> {
  try {
    const info = await transfersApi.checkConflict(sessionId, path, remote)
    return info.exists ? { found: 'present', size: info.size, modified: info.modified } : { found: 'absent' }
  } catch (error) {
    const message = errorMessage(error)
    if (isUnknownDestination(message)) return { found: 'unknown', error: message }
    console.error('Failed to check conflict, defaulting to overwrite:', error)
    return { found: 'failed' }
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

  async function determineConflictAction(
    direction: ConflictDirection,
    fileName: string,
    source: ConflictSide,
    destinationPath: string,
    sessionId: string | null,
    destinationIsRemote?: boolean,
    batch: ConflictBatch = newConflictBatch(),
  ): Promise<ConflictAction> {
    const rule = () => ({ policy: conflictPolicy.value, override: batch.override })
    if (conflictStep(rule(), null) === 'overwrite') return 'overwrite'
    const remote = destinationIsRemote ?? (direction === 'upload' || direction === 'transfer')
    const check = await checkDestination(remote ? sessionId : null, destinationPath, remote)
    const step = conflictStep(rule(), check)
    if (step !== 'ask') return step === 'skip' ? 'skip' : 'overwrite'
    const destination = check.found === 'present'
      ? { size: check.size, modified: check.modified, path: destinationPath }
      : { size: 0, modified: 0, path: destinationPath }
    try {
      return await ask(batch, { fileName, direction, source: await shownSource(direction, source, sessionId), destination, ...(check.found === 'unknown' ? { error: check.error } : {}) })
    } catch (error) {
      console.error('Failed to check conflict, defaulting to overwrite:', error)
      return 'overwrite'
    }
  }

  return { conflictPolicy, activeConflictDialog, resolveConflict, determineConflictAction }
}

export type TransferConflicts = ReturnType<typeof useTransferConflicts>
