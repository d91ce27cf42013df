// The forecast line of the job pages: a debounced ForecastTask for an encode or burn-in, the sum
// of the copied streams for a remux, and the words for both.
import { onBeforeUnmount, ref, watch } from 'vue'
import { bridge } from '../bridge'
import { t } from '../i18n'
import type { MediaInfo } from '../types'

/** ForecastTask's answer: bytes and seconds. */
export interface ForecastRange {
  sizeLow: number
  sizeHigh: number
  secondsLow: number
  secondsHigh: number
  samples: number
}

/** Megabytes as the page counts them (the target size too): 10^6 bytes. */
export const MEGABYTE = 1e6

// A low end rounded down and a high end rounded up, in one unit chosen by the high end.
function sizeUnit(high: number): { div: number; unit: string; digits: number } {
  if (high >= 1e9) return { div: 1e9, unit: 'GB', digits: 1 }
  if (high >= 10 * MEGABYTE) return { div: MEGABYTE, unit: 'MB', digits: 0 }
  if (high >= MEGABYTE) return { div: MEGABYTE, unit: 'MB', digits: 1 }
  return { div: 1e3, unit: 'KB', digits: 0 }
}

function bound(v: number, digits: number, up: boolean): string {
  const k = 10 ** digits
  const r = (up ? Math.ceil(v * k) : Math.floor(v * k)) / k
  return r.toFixed(digits)
}

/** "120–150 MB", or "120 MB" when both ends round alike. */
export function sizeRangeText(low: number, high: number): string {
  const u = sizeUnit(high)
  const a = bound(Math.max(low, 0) / u.div, u.digits, false)
  const b = bound(high / u.div, u.digits, true)
  return a === b ? `${b} ${u.unit}` : `${a}–${b} ${u.unit}`
}

/** "3–4 分钟" / "3–4 min", in seconds under a minute and hours from one hour on. */
export function timeRangeText(low: number, high: number): string {
  const pick = (div: number, digits: number, key: string) => {
    const a = bound(Math.max(low, 0) / div, digits, false)
    const b = bound(high / div, digits, true)
    return t(key, { range: a === b ? b : `${a}–${b}` })
  }
  if (high < 60) return pick(1, 0, 'forecast.seconds')
  if (high < 3600) return pick(60, 0, 'forecast.minutes')
  return pick(3600, 1, 'forecast.hours')
}

/** The whole line of an encode or burn-in. */
export function forecastText(r: ForecastRange): string {
  return t('forecast.line', {
    size: sizeRangeText(r.sizeLow, r.sizeHigh),
    time: timeRangeText(r.secondsLow, r.secondsHigh),
  })
}

function bits(text: string | undefined): number | null {
  const v = Number(text)
  return text && Number.isFinite(v) && v > 0 ? v : null
}

/**
 * Bytes a remux copies of `info`'s streams `chosen` (null or empty: all) over `length` seconds:
 * each stream's bit rate times the length; streams without one share what the file's bit rate
 * leaves. Null when the file tells too little.
 */
export function copiedBytes(info: MediaInfo | null, chosen: number[] | null, length: number): number | null {
  const streams = Array.isArray(info?.streams) ? info.streams : []
  if (!info || streams.length === 0 || !(length > 0)) return null
  const all = !chosen || chosen.length === 0
  const kept = streams.filter((s) => all || chosen.includes(s.index))
  const known = streams.reduce((sum, s) => sum + (bits(s.bit_rate) ?? 0), 0)
  const unknown = streams.filter((s) => bits(s.bit_rate) === null && s.disposition?.attached_pic !== 1)
  const total = bits(info.format?.bit_rate)
  let rate = 0
  for (const s of kept) {
    const b = bits(s.bit_rate)
    if (b !== null) rate += b
    else if (s.disposition?.attached_pic !== 1) {
      if (total === null) return null
      rate += Math.max(total - known, 0) / Math.max(unknown.length, 1)
    }
  }
  return (rate * length) / 8
}

/** The copy line of a remux. */
export function copyText(bytes: number): string {
  return t('forecast.copyLine', { size: sizeRangeText(bytes, bytes) })
}

/** How long the form must rest before a forecast starts. */
export const FORECAST_SETTLE_MS = 800

/**
 * A forecast that follows `draft` (the task the form would submit; null while incomplete): it
 * asks once the form has rested, and an answer for an older form is dropped (the back end ends
 * that run as soon as the next one starts).
 */
export function useForecast(draft: () => object | null, settleMs = FORECAST_SETTLE_MS) {
  const range = ref<ForecastRange | null>(null)
  const pending = ref(false)
  let timer: ReturnType<typeof setTimeout> | undefined
  let serial = 0
  async function ask(task: object, mine: number) {
    try {
      const r = await bridge.forecastTask(task)
      if (mine === serial && r) range.value = r
    } catch {
      // A form that cannot be forecast (or a forecast superseded) shows nothing.
    } finally {
      if (mine === serial) pending.value = false
    }
  }
  watch(
    () => JSON.stringify(draft()),
    () => {
      clearTimeout(timer)
      const mine = ++serial
      range.value = null
      const task = draft()
      pending.value = task !== null
      if (task === null) return
      timer = setTimeout(() => void ask(task, mine), settleMs)
    },
    { immediate: true },
  )
  onBeforeUnmount(() => {
    clearTimeout(timer)
    serial++
  })
  return { range, pending }
}
