import type { Platform } from '../bridge'
import { t } from '../i18n'
import { accelForVendor } from './accel'
import type { Choice } from './codecRules'
import { hasAvailableEncoder, type AdapterLike } from './encoders'
import type { RunningBounds } from './rules'

/** The value and text of the software choice, always offered; the text is read in the language of the moment. */
export const CPU_CHOICE: Readonly<Choice> = {
  value: 'cpu',
  get text() {
    return t('settings.cpu')
  },
}

/**
 * Preferred accelerator choices: one per adapter, disabled unless it can encode and its accelerator
 * was verified on this platform; then the software choice, always enabled.
 */
export function accelChoices(
  adapters: readonly AdapterLike[],
  platform: Platform,
  verified: readonly string[],
): Choice[] {
  const out: Choice[] = []
  for (const g of adapters) {
    if (g.vendor === 'cpu') continue
    const accel = accelForVendor(g.vendor, platform, verified)
    const usable = accel !== '' && hasAvailableEncoder(g)
    let text = g.name
    if (accel !== '') text += ` (${accel.toUpperCase()})`
    if (!usable) text += ' ' + t('settings.unusable')
    out.push({ value: accel !== '' ? accel : g.vendor, text, disabled: !usable })
  }
  out.push({ ...CPU_CHOICE, disabled: false })
  return out
}

/**
 * The accelerator in force after a detection: the saved one while a usable adapter goes with it,
 * otherwise that of the first usable adapter, otherwise "cpu". Only verified accelerators count.
 */
export function preferredAccel(
  saved: string,
  adapters: readonly AdapterLike[],
  platform: Platform,
  verified: readonly string[],
): string {
  const usable = accelChoices(adapters, platform, verified).filter(
    (c) => !c.disabled && c.value !== CPU_CHOICE.value,
  )
  if (saved !== '' && usable.some((c) => c.value === saved)) return saved
  return usable.length > 0 ? usable[0].value : CPU_CHOICE.value
}

/** Result of a tool check as the settings page shows it. */
export interface ToolStatus {
  ok: boolean
  path: string
  probePath: string
  ver: string
  probeVer: string
  problems: string[]
}

/** Tool status before any check. */
export function emptyToolStatus(): ToolStatus {
  return { ok: false, path: '', probePath: '', ver: '', probeVer: '', problems: [] }
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : ''
}

/** The texts of a list; anything else gives none. */
export function textList(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x !== '') : []
}

/** Tool status from a CheckFFmpeg answer; the tools count as ready when ffmpeg told its version. */
export function toolStatusFrom(answer: unknown): ToolStatus {
  const a = (answer !== null && typeof answer === 'object' ? answer : {}) as Record<string, unknown>
  const ver = text(a.ffmpegVer)
  return {
    ok: ver !== '',
    path: text(a.ffmpegPath),
    probePath: text(a.ffprobePath),
    ver,
    probeVer: text(a.ffprobeVer),
    problems: textList(a.problems),
  }
}

/** Naming rules offered, with fixed example names. */
export const NAMING_RULE_OPTIONS: readonly Choice[] = [
  { value: '{name}_{codec}', text: '{name}_{codec} — video_x264.mp4' },
  { value: '{name}_encoded', text: '{name}_encoded — video_encoded.mp4' },
  { value: '{name}_{date}', text: '{name}_{date} — video_YYYYMMDD.mp4' },
]

/**
 * The number of tasks run at once: the kept one while the back end's bounds allow it, else their
 * default; before the bounds are known, the kept one as it is (null: none kept).
 */
export function runningLimit(kept: number | null, bounds: RunningBounds | undefined): number | null {
  if (!bounds) return kept
  return kept !== null && Number.isInteger(kept) && kept >= bounds.min && kept <= bounds.max
    ? kept
    : bounds.default
}

/** The numbers offered: the back end's bounds, or only the one in force while they are not known. */
export function runningOptions(bounds: RunningBounds | undefined, current: number | null): number[] {
  if (!bounds) return current === null ? [] : [current]
  return Array.from({ length: bounds.max - bounds.min + 1 }, (_, i) => bounds.min + i)
}
