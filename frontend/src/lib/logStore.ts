// State of the log page: one entry per task that events have made known, and the selection.
import { computed, reactive, ref } from 'vue'
import { t } from '../i18n'

/** What the log page keeps of one task. */
export interface LogEntry {
  id: string
  inputFile: string
  type: string
  status: string
  args: string[]
  logs: string[]
}

/** A task update as the frame passes it on; every field but id may be missing. */
export interface LogSummary {
  id: string
  inputFile?: string
  type?: string
  status?: string
  args?: string[] | null
  logs?: string[] | null
}

const errorWords = ['error', 'failed', 'invalid', 'denied', 'not found', 'no such']
const progressPattern = /frame= *\d+ +fps=/
const infoStarts = ['input', 'output', 'stream mapping', 'configuration']
const metaStarts = ['metadata', 'duration', 'stream', 'chapters']

/** Colour class of one output line; "" for none. */
export function lineClass(line: string): string {
  const l = line.toLowerCase()
  if (errorWords.some((w) => l.includes(w))) return 'log-error'
  if (l.includes('warning')) return 'log-warn'
  if (progressPattern.test(l)) return 'log-progress'
  if (infoStarts.some((w) => l.startsWith(w))) return 'log-info'
  if (metaStarts.some((w) => l.startsWith(w))) return 'log-meta'
  return ''
}

const statuses = ['running', 'done', 'failed', 'canceled', 'interrupted', 'pending', 'queued']

/** The log page's label of a status; unknown statuses unchanged. */
export function logStatusLabel(status: string): string {
  return statuses.includes(status) ? t(`logs.status.${status}`) : status
}

/** Text after the last slash or backslash; "?" for an empty path. */
export function logFileName(path: string): string {
  if (!path) return '?'
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1)
}

function texts(v: unknown): string[] | null {
  return Array.isArray(v) && v.length > 0 ? v.map((x) => (typeof x === 'string' ? x : String(x))) : null
}

function str(v: unknown): string | undefined {
  return typeof v === 'string' ? v : undefined
}

/** Creates the log page's state and its two intake operations. */
export function createLogStore() {
  const entries = reactive<LogEntry[]>([])
  const selectedId = ref('')
  const index = new Map<string, LogEntry>()

  // The same list while the members stay the same, so a new line does not redraw the tab row.
  let lastTabs: LogEntry[] = []
  const tabs = computed(() => {
    const next = entries.filter((e) => e.logs.length > 0 || e.status === 'running')
    if (next.length === lastTabs.length && next.every((e, i) => e === lastTabs[i])) return lastTabs
    lastTabs = next
    return next
  })
  const selected = computed(() => (selectedId.value ? index.get(selectedId.value) : undefined))

  function selectIfNone(id: string) {
    if (!selectedId.value || !index.has(selectedId.value)) selectedId.value = id
  }

  function add(e: LogEntry) {
    entries.push(e)
    // the reactive proxy, so later pushes notify the view
    index.set(e.id, entries[entries.length - 1])
  }

  /** Overlays a task update; empty logs or args keep what the entry had. */
  function upsertTask(s: LogSummary) {
    if (!s || typeof s.id !== 'string') return
    const logs = texts(s.logs)
    const args = texts(s.args)
    const entry = index.get(s.id)
    if (entry) {
      const inputFile = str(s.inputFile)
      const type = str(s.type)
      const status = str(s.status)
      if (inputFile !== undefined) entry.inputFile = inputFile
      if (type !== undefined) entry.type = type
      if (status !== undefined) entry.status = status
      if (args) entry.args = args
      if (logs) entry.logs = logs
    } else {
      add({
        id: s.id,
        inputFile: str(s.inputFile) ?? '',
        type: str(s.type) ?? '',
        status: str(s.status) || 'pending',
        args: args ?? [],
        logs: logs ?? [],
      })
    }
    selectIfNone(s.id)
  }

  /** Appends one output line; an unknown id becomes a running entry. */
  function appendLog(id: string, line: string) {
    if (typeof id !== 'string') return
    const text = typeof line === 'string' ? line : String(line ?? '')
    const entry = index.get(id)
    if (entry) {
      entry.logs.push(text)
      return
    }
    add({ id, inputFile: '', type: '', status: 'running', args: [], logs: [text] })
    if (!selectedId.value) selectedId.value = id
  }

  return { entries, selectedId, tabs, selected, upsertTask, appendLog }
}

/** The log page's state. */
export type LogStore = ReturnType<typeof createLogStore>
