// The keyboard shortcuts of the window: which key does what, and the job page they act on.
import type { ViewId } from '../types'
import { whileInView } from './drop'

/** What a shortcut asks for. */
export type Shortcut =
  | { kind: 'chooseInput' }
  | { kind: 'submit' }
  | { kind: 'view'; view: ViewId }
  | { kind: 'drawer' }
  | { kind: 'help' }

/** The views in the order of the sidebar, as Ctrl+1 … Ctrl+5 reach them. */
export const VIEW_KEYS: readonly ViewId[] = ['encode', 'remux', 'burn', 'logs', 'settings']

/** The rows of the shortcut list: the keys as printed on them, and the message key of what they do. */
export const KEY_ROWS: readonly { keys: string; what: string }[] = [
  { keys: 'Ctrl+O', what: 'keys.chooseInput' },
  { keys: 'Ctrl+Enter', what: 'keys.submit' },
  { keys: 'Ctrl+1 … Ctrl+5', what: 'keys.views' },
  { keys: 'Ctrl+L', what: 'keys.drawer' },
  { keys: 'Ctrl+,', what: 'keys.settings' },
  { keys: 'F1', what: 'keys.help' },
  { keys: 'Esc', what: 'keys.escape' },
]

type KeyLike = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>

/** The shortcut a key press makes, or null. Digits count by their key, whatever the layout shifts. */
export function shortcutOf(e: KeyLike): Shortcut | null {
  if (e.key === 'F1' && !e.ctrlKey && !e.altKey && !e.metaKey) return { kind: 'help' }
  if (!e.ctrlKey || e.altKey || e.metaKey) return null
  if (e.shiftKey) return null
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key
  if (key === 'o') return { kind: 'chooseInput' }
  if (key === 'Enter') return { kind: 'submit' }
  if (key === 'l') return { kind: 'drawer' }
  if (key === ',') return { kind: 'view', view: 'settings' }
  const digit = /^Digit([1-5])$/.exec(e.code)?.[1] ?? (/^[1-5]$/.test(key) ? key : '')
  if (digit) return { kind: 'view', view: VIEW_KEYS[Number(digit) - 1] }
  return null
}

/** What the keys reach of the job page in view. */
export interface JobKeys {
  chooseInput(): void
  submit(): void
}

const jobs: JobKeys[] = []

/** Makes the calling job page the one Ctrl+O and Ctrl+Enter act on while it is in view. */
export function useJobKeys(keys: JobKeys) {
  return whileInView(jobs, keys)
}

/** The job page in view, if any. */
export function jobInView(): JobKeys | undefined {
  return jobs[jobs.length - 1]
}
