// Upkeep of the task list from reloads and the back end's events.
import { toRaw } from 'vue'
import type { Progress, Recovery, Task } from '../types'

const finalStatuses = new Set(['done', 'failed', 'canceled', 'interrupted'])

// Looks an id up on the plain array (no proxy per element) and hands back the list's own entry,
// so changes still reach the view.
function find(tasks: Task[], id: string): Task | undefined {
  const i = toRaw(tasks).findIndex((t) => t.id === id)
  return i < 0 ? undefined : tasks[i]
}

/** True for "done", "failed", "canceled" and "interrupted". */
export function isFinal(status: unknown): boolean {
  return typeof status === 'string' && finalStatuses.has(status)
}

/** True for "pending" and "queued": the tasks whose order the user can change. */
export function isWaiting(status: unknown): boolean {
  return status === 'pending' || status === 'queued'
}

/** Number of running, paused, queued and pending tasks. */
export function countActive(tasks: readonly Task[]): number {
  let n = 0
  for (const t of tasks) if (t.status === 'running' || t.status === 'paused' || isWaiting(t.status)) n++
  return n
}

/** Queued tasks in the order they will start: the list's, which the user can change. */
export function queuedInOrder(tasks: readonly Task[]): Task[] {
  return tasks.filter((t) => t.status === 'queued')
}

/** Whether a finished task can be run again as a new task. */
export function canRetry(t: Task): boolean {
  return t.status === 'failed' || t.status === 'canceled' || t.status === 'interrupted'
}

/** The record of a new task doing the same job as `t`: what a run set is left behind. */
export function retryRecord(t: Task, now = new Date()): Partial<Task> {
  return {
    id: '',
    type: t.type,
    inputFile: t.inputFile,
    outputFile: t.outputFile,
    status: 'pending',
    progress: {},
    encode: t.encode ?? {},
    remux: t.remux ?? {},
    subtitle: t.subtitle ?? {},
    ...(t.cut ? { cut: t.cut } : {}),
    createdAt: now.toISOString(),
  }
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v)
}

/**
 * The list after a reload answered `fetched`. The answer replaces the list, except that an entry
 * already final here is kept when the answer still shows it unfinished: a quick task can send its
 * last events before the answer arrives, and no later event would correct it.
 */
export function mergeReload(current: readonly Task[], fetched: unknown): Task[] {
  if (!Array.isArray(fetched)) return []
  const byId = new Map<string, Task>()
  for (const t of current) byId.set(t.id, t)
  const out: Task[] = []
  for (const t of fetched) {
    if (!isRecord(t) || typeof t.id !== 'string') continue
    const mine = byId.get(t.id)
    out.push(mine && isFinal(mine.status) && !isFinal(t.status) ? mine : (t as unknown as Task))
  }
  return out
}

/**
 * Applies a "task:updated" payload: fields present overwrite, absent ones keep their values, an
 * unknown id is appended. Returns the payload as a task, or null when it is not one.
 */
export function applyTaskUpdate(tasks: Task[], payload: unknown): Task | null {
  if (!isRecord(payload) || typeof payload.id !== 'string') return null
  const t = payload as unknown as Task
  const entry = find(tasks, t.id)
  if (entry) Object.assign(entry, t)
  else tasks.push({ ...t })
  return t
}

/** Applies a "task:progress" payload onto a known task; returns whether anything changed. */
export function applyProgress(tasks: Task[], payload: unknown): boolean {
  if (!isRecord(payload) || typeof payload.taskId !== 'string' || !isRecord(payload.progress)) return false
  const entry = find(tasks, payload.taskId)
  if (!entry) return false
  const p = payload.progress as Progress
  if (entry.progress) Object.assign(entry.progress, p)
  else entry.progress = { ...p }
  return true
}

/** A GetRecovery answer read defensively: anything odd counts as nothing to tell. */
export function recoveryFrom(answer: unknown): Recovery {
  const a = isRecord(answer) ? answer : {}
  const n = a.unfinished
  return {
    unfinished: typeof n === 'number' && Number.isInteger(n) && n > 0 ? n : 0,
    problem: typeof a.problem === 'string' ? a.problem : '',
  }
}

/**
 * Applies a "tasks:order" payload: the named tasks take that order, the others keep their places.
 * Returns whether it applied.
 */
export function applyOrder(tasks: Task[], payload: unknown): boolean {
  if (!isRecord(payload) || !Array.isArray(payload.ids)) return false
  const ids = payload.ids.filter((id): id is string => typeof id === 'string')
  const rank = new Map(ids.map((id, i) => [id, i]))
  const raw = toRaw(tasks)
  const slots: number[] = []
  raw.forEach((t, i) => {
    if (rank.has(t.id)) slots.push(i)
  })
  const named = slots.map((i) => tasks[i]).sort((a, b) => rank.get(a.id)! - rank.get(b.id)!)
  slots.forEach((slot, i) => (tasks[slot] = named[i]))
  return true
}
