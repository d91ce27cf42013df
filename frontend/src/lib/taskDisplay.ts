// Display texts of tasks shared by the drawer and the log page.
import { currentLocale, t } from '../i18n'
import type { Progress, Task } from '../types'
import { formatClock } from './cutTime'

/** The file name of a path, either slash kind; "" for an empty path. */
export function fileNameOf(path: string | undefined | null): string {
  if (!path) return ''
  const p = path.replace(/\\/g, '/')
  const name = p.slice(p.lastIndexOf('/') + 1)
  return name === '' ? p : name
}

/** The first non-empty line of a text, trimmed; "" when there is none. */
export function firstLine(text: string | undefined | null): string {
  for (const line of (text ?? '').split(/\r?\n|\r/)) if (line.trim() !== '') return line.trim()
  return ''
}

const taskTypes = ['encode', 'remux', 'burn_subtitle']

/** Short label of a task type; unknown types unchanged. */
export function typeLabel(type: string | undefined | null): string {
  const k = type ?? ''
  return taskTypes.includes(k) ? t(`task.type.${k}`) : k
}

const labelledStatuses = ['paused', 'done', 'failed', 'canceled', 'interrupted']

/** The drawer's label of a status; unknown statuses unchanged. */
export function statusLabel(status: string | undefined | null): string {
  const s = status ?? ''
  return labelledStatuses.includes(s) ? t(`task.status.${s}`) : s
}

function upper(v: unknown): string {
  return typeof v === 'string' ? v.toUpperCase() : ''
}

/** "COPY" for a remux, else the video encoder in capitals, else "". */
export function codecBadge(task: Pick<Task, 'type' | 'encode'>): string {
  if (task.type === 'remux') return 'COPY'
  return upper(task.encode?.videoCodec) || upper(task.encode?.hwEncoder)
}

function finite(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v : null
}

/**
 * Percent without decimals, within 0–100; "0" when absent or not a number. Until the task is done
 * it shows at most 99: 99.7 is not finished.
 */
export function percentText(p: Progress | undefined | null, status?: string): string {
  const v = finite(p?.percent)
  if (v === null) return '0'
  const whole = Math.round(Math.min(100, Math.max(0, v)))
  return String(status === 'done' ? whole : Math.min(99, whole))
}

/** Width of the progress fill, kept within the track. */
export function percentWidth(p: Progress | undefined | null): number {
  const v = finite(p?.percent) ?? 0
  return Math.min(100, Math.max(0, v))
}

/** Frames per second without decimals; "—" when absent, not a number or 0. */
export function fpsText(p: Progress | undefined | null): string {
  const v = finite(p?.fps)
  return v === null || v === 0 ? '—' : v.toFixed(0)
}

function nonEmpty(v: unknown): string {
  return typeof v === 'string' ? v : ''
}

/** The estimate; a word for "estimating" while a run moves but its speed has not settled; else "—". */
export function remainingText(p: Progress | undefined | null): string {
  const eta = nonEmpty(p?.eta)
  if (eta !== '') return eta
  // The back end gives no remaining time until the speed has settled.
  const speed = nonEmpty(p?.speed)
  if (speed !== '' && speed !== '0x') return t('task.estimating')
  return '—'
}

/** Active time as "mm:ss" ("h:mm:ss" from an hour on); "—" when absent or not a number. */
export function elapsedText(p: Progress | undefined | null): string {
  const v = finite(p?.elapsed)
  if (v === null || v < 0) return '—'
  const s = Math.floor(v)
  const h = Math.floor(s / 3600)
  const mm = two(Math.floor((s % 3600) / 60))
  return h > 0 ? `${h}:${mm}:${two(s % 60)}` : `${mm}:${two(s % 60)}`
}

/** The bit rate as printed, or "—". */
export function bitrateText(p: Progress | undefined | null): string {
  return nonEmpty(p?.bitrate) || '—'
}

const rfc3339 =
  /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/

/** Parses RFC 3339 text with any number of fraction digits (engines differ beyond three). */
export function parseRfc3339(text: string): Date | null {
  const m = rfc3339.exec(text.trim())
  if (!m) return null
  const ms = m[7] ? Math.floor(Number('0.' + m[7]) * 1000) : 0
  let t = Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6], ms)
  if (!m[8] && m[9]) {
    const offset = (+m[10] * 60 + +m[11]) * 60_000
    t -= m[9] === '+' ? offset : -offset
  }
  return Number.isNaN(t) ? null : new Date(t)
}

const two = (n: number) => String(n).padStart(2, '0')

const englishTime = new Intl.DateTimeFormat('en', {
  month: 'short',
  day: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
})

/** Local time ("M/D HH:MM:SS", in English "May 6, 07:08:09"); "" for an empty or unreadable timestamp. */
export function formatTime(ts: string | undefined | null): string {
  if (!ts) return ''
  const d = parseRfc3339(ts)
  if (!d) return ''
  if (currentLocale() === 'en') return englishTime.format(d)
  return `${d.getMonth() + 1}/${d.getDate()} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`
}

/** A task's kept part ("片段 00:00:10.000 – 结尾 · 智能剪切"); "" for the whole file. */
export function cutText(task: Pick<Task, 'type' | 'cut'>): string {
  const c = task.cut
  if (!c || typeof c.start !== 'number' || typeof c.end !== 'number') return ''
  const range = t('drawer.cutRange', {
    from: formatClock(c.start),
    to: c.end > 0 ? formatClock(c.end) : t('drawer.toEnd'),
  })
  const smart = task.type === 'remux' && c.mode === 'smart' ? ' · ' + t('drawer.smartCut') : ''
  return t('drawer.cut', { range }) + smart
}
