// The part of the input a job keeps: times as typed, their checks against the input's length, the
// record sent with the task, and for a copied cut where the copy really begins.
import { computed, onScopeDispose, reactive, ref, watch } from 'vue'
import { bridge, hasMethod } from '../bridge'
import { t } from '../i18n'
import type { Cut, CutMode, KeyFrames } from '../types'

/** A typed time: empty, its seconds, or what is wrong with it. */
export type TimeText =
  { kind: 'empty' } | { kind: 'ok'; seconds: number } | { kind: 'malformed' | 'negative' }

// H:MM:SS, MM:SS or plain seconds, each with an optional fraction. Minutes alone may pass 59
// ("90:00"); beside hours they may not.
const clock = /^(?:(\d+):)?(\d+):(\d{1,2})(\.\d+)?$/
const plain = /^(\d+(?:\.\d*)?|\.\d+)$/

/** Reads a time as typed; full-width colons and points (an input method's) count as plain ones. */
export function parseTime(text: string): TimeText {
  const s = text
    .trim()
    .replace(/\uff1a/g, ':')
    .replace(/\uff0e/g, '.')
  if (s === '') return { kind: 'empty' }
  if (s.startsWith('-')) {
    const rest = parseTime(s.slice(1))
    return rest.kind === 'ok' ? { kind: 'negative' } : { kind: 'malformed' }
  }
  if (plain.test(s)) return { kind: 'ok', seconds: roundMs(Number(s)) }
  const m = clock.exec(s)
  if (!m) return { kind: 'malformed' }
  const hours = m[1] === undefined ? 0 : Number(m[1])
  const minutes = Number(m[2])
  const seconds = Number(m[3]) + (m[4] ? Number(m[4]) : 0)
  if (Number(m[3]) > 59 || (m[1] !== undefined && (minutes > 59 || m[2].length > 2)))
    return { kind: 'malformed' }
  return { kind: 'ok', seconds: roundMs(hours * 3600 + minutes * 60 + seconds) }
}

// Times are kept to the millisecond, as they are shown.
const roundMs = (v: number) => Math.round(v * 1000) / 1000

const pad = (n: number, w = 2) => String(n).padStart(w, '0')

/** Seconds as "HH:MM:SS.mmm" (hours grow past two digits when they must). */
export function formatClock(seconds: number): string {
  const ms = Math.max(0, Math.round(seconds * 1000))
  const h = Math.floor(ms / 3_600_000)
  const m = Math.floor(ms / 60_000) % 60
  const s = Math.floor(ms / 1000) % 60
  return `${pad(h)}:${pad(m)}:${pad(s)}.${pad(ms % 1000, 3)}`
}

/** The input's length in seconds from its probe text; null when unknown. */
export function lengthOf(duration: string | undefined | null): number | null {
  const v = Number(duration)
  return duration && Number.isFinite(v) && v > 0 ? v : null
}

/** What the cut fields hold as typed. */
export interface CutFields {
  start: string
  /** The end, or the length when `byLength`. */
  end: string
  byLength: boolean
  mode: CutMode
}

/** The fields' outcome: the record to send (null: the whole file), or the first fault. */
export interface CutCheck {
  cut: Cut | null
  error: string
  /** Seconds kept; null when unknown (no end given and no length known) or nothing is cut. */
  kept: number | null
}

// A probe's length has more digits than a typed time: a millisecond over it is the same end.
const slack = 0.0005

/**
 * Checks the fields against the input's length (null: unknown, only the fields' own checks). The
 * mode is sent for a remux only: the other jobs always cut exactly.
 */
export function checkCut(fields: CutFields, length: number | null, remux: boolean): CutCheck {
  const fail = (error: string): CutCheck => ({ cut: null, error, kept: null })
  const endField = fields.byLength ? t('cut.length') : t('cut.end')
  const start = parseTime(fields.start)
  const end = parseTime(fields.end)
  for (const [v, field] of [
    [start, t('cut.start')],
    [end, endField],
  ] as const) {
    if (v.kind === 'malformed') return fail(t('cut.malformed', { field }))
    if (v.kind === 'negative') return fail(t('cut.negative', { field }))
  }
  const from = start.kind === 'ok' ? start.seconds : 0
  const given = end.kind === 'ok' ? end.seconds : null
  if (from === 0 && given === null) return { cut: null, error: '', kept: null }
  if (length !== null && from >= length - slack)
    return fail(t('cut.startPastInput', { length: formatClock(length) }))
  let to = 0
  if (given !== null) {
    if (fields.byLength && given === 0) return fail(t('cut.noLength'))
    to = fields.byLength ? roundMs(from + given) : given
    if (to <= from) return fail(t('cut.order'))
    if (length !== null && to > length + slack)
      return fail(
        t(fields.byLength ? 'cut.lengthPastInput' : 'cut.endPastInput', { length: formatClock(length) }),
      )
  }
  const kept = to > 0 ? to - from : length !== null ? length - from : null
  return { cut: { start: from, end: to, mode: remux ? fields.mode : 'fast' }, error: '', kept }
}

/**
 * The cut fields of a job page, checked against the current input's length. For a remux in the
 * fast mode the back end is asked, once typing rests, which key frame the copy really begins at;
 * only the answer to the newest question counts.
 */
export function useCut(
  length: () => number | null,
  input: () => string,
  remux: boolean,
  opts: { single?: () => boolean; delayMs?: number } = {},
) {
  const fields = reactive<CutFields>({ start: '', end: '', byLength: false, mode: 'fast' })
  const check = computed(() => {
    const found = checkCut(fields, length(), remux)
    // With several files and no end, what is kept differs from file to file.
    const several = opts.single && !opts.single()
    return several && found.cut?.end === 0 ? { ...found, kept: null } : found
  })
  // The key frame found before the start, or null; `unknown` when the question failed.
  const keyFrame = ref<number | null>(null)
  const keyUnknown = ref(false)
  let seq = 0
  let timer: ReturnType<typeof setTimeout> | undefined

  const question = computed(() => {
    const cut = check.value.cut
    const path = input()
    if (!remux || !cut || cut.mode !== 'fast' || cut.start <= 0 || path === '') return null
    if (opts.single && !opts.single()) return null
    return { path, start: cut.start }
  })

  async function ask(path: string, start: number, mine: number) {
    let found: KeyFrames | null = null
    let failed = false
    try {
      found = await bridge.getKeyFrames(path, start)
    } catch {
      failed = true
    }
    if (mine !== seq) return
    const at = typeof found?.keyFrame === 'number' ? found.keyFrame : -1
    keyFrame.value = !failed && at >= 0 && at < start - 0.001 ? at : null
    keyUnknown.value = failed
  }

  watch(
    () => JSON.stringify(question.value),
    () => {
      const q = question.value
      const mine = ++seq
      clearTimeout(timer)
      keyFrame.value = null
      keyUnknown.value = false
      // An older back end without the question: the note is left out.
      if (q === null || !hasMethod('GetKeyFrames')) return
      timer = setTimeout(() => void ask(q.path, q.start, mine), opts.delayMs ?? 300)
    },
    { immediate: true },
  )
  onScopeDispose(() => clearTimeout(timer))

  /** Switches between an end and a length, carrying a valid value over. */
  function setByLength(byLength: boolean) {
    if (byLength === fields.byLength) return
    const start = parseTime(fields.start)
    const end = parseTime(fields.end)
    const from = start.kind === 'ok' ? start.seconds : 0
    if (end.kind === 'ok' && start.kind !== 'malformed' && start.kind !== 'negative') {
      const v = byLength ? end.seconds - from : from + end.seconds
      if (v > 0) fields.end = formatClock(v)
    }
    fields.byLength = byLength
  }

  function reset() {
    Object.assign(fields, { start: '', end: '', byLength: false, mode: 'fast' })
  }

  return { fields, check, keyFrame, keyUnknown, remux, setByLength, reset }
}

export type CutState = ReturnType<typeof useCut>
