// A stand-in for the shell's bound object in page tests: scripted answers per method, a record of
// every call, and a way to emit back-end events.
import rules from './rules.json'
import { isFinal } from '../lib/tasks'

/** An answer: a value, a function of the arguments, or an Error to reject with. */
export type FakeAnswer = unknown | ((...args: unknown[]) => unknown)

/** One recorded call. */
export interface FakeCall {
  method: string
  args: unknown[]
}

/** Handle on an installed fake. */
export interface FakeBridge {
  calls: FakeCall[]
  answers: Record<string, FakeAnswer>
  emit: (event: string, payload: unknown) => void
  callsOf: (method: string) => unknown[][]
  uninstall: () => void
}

/**
 * Installs window.clipwright. Methods absent from `answers`, or answered with undefined, are not
 * offered (the object's `methods` list names only the answered ones), unless `allMethods` is set.
 * Unless `answers` names them, GetRules answers what the back end does, GetRecovery that nothing
 * was left unfinished, GetLanguage that the system's language is followed and is Chinese, and
 * ClearFinishedTasks takes the finished tasks out of a GetTasks list.
 */
export function installFakeBridge(
  answers: Record<string, FakeAnswer> = {},
  opts: { platform?: string; allMethods?: boolean; events?: boolean } = {},
): FakeBridge {
  if (!('GetRules' in answers)) answers.GetRules = () => structuredClone(rules)
  if (!('GetRecovery' in answers)) answers.GetRecovery = { unfinished: 0, problem: '' }
  if (!('GetLanguage' in answers)) answers.GetLanguage = { setting: 'system', language: 'zh' }
  if (!('ClearFinishedTasks' in answers)) answers.ClearFinishedTasks = () => clearFinished(answers)
  for (const k of Object.keys(answers)) if (answers[k] === undefined) delete answers[k]
  const listeners = new Map<string, ((p: unknown) => void)[]>()
  const calls: FakeCall[] = []
  const fake: FakeBridge = {
    calls,
    answers,
    emit(event, payload) {
      for (const cb of listeners.get(event) ?? []) cb(payload)
    },
    callsOf(method) {
      return calls.filter((c) => c.method === method).map((c) => c.args)
    },
    uninstall() {
      delete window.clipwright
    },
  }
  const obj: Record<string, unknown> = {
    platform: opts.platform ?? 'linux',
    call(method: string, ...args: unknown[]): Promise<unknown> {
      calls.push({ method, args })
      if (!(method in answers)) return Promise.reject(new Error(`unknown method ${method}`))
      const a = answers[method]
      try {
        const v = typeof a === 'function' ? (a as (...x: unknown[]) => unknown)(...args) : a
        if (v instanceof Error) return Promise.reject(v)
        return Promise.resolve(v)
      } catch (e) {
        return Promise.reject(e)
      }
    },
  }
  if (!opts.allMethods) {
    Object.defineProperty(obj, 'methods', { get: () => Object.keys(answers), enumerable: true })
  }
  if (opts.events !== false) {
    obj.on = (event: string, cb: (p: unknown) => void) => {
      listeners.set(event, [...(listeners.get(event) ?? []), cb])
    }
  }
  window.clipwright = obj as Window['clipwright']
  return fake
}

// What the back end does: the finished tasks leave its list, and their number is answered.
function clearFinished(answers: Record<string, FakeAnswer>): number {
  const list = answers.GetTasks
  if (!Array.isArray(list)) return 0
  const kept = list.filter((t: { status?: unknown }) => !isFinal(t.status))
  answers.GetTasks = kept
  return list.length - kept.length
}
