import type { Choice } from './codecRules'
import { hasAvailableEncoder, type AdapterLike } from './encoders'

/** Decode accelerator that goes with an adapter vendor; "" when none does. */
export function accelForVendor(vendor: string): string {
  switch (vendor) {
    case 'nvidia':
      return 'cuda'
    case 'intel':
      return 'qsv'
    case 'amd':
      return 'd3d11va'
    default:
      return ''
  }
}

/** Preferred accelerator choices, one per adapter; adapters that cannot encode are disabled. */
export function accelChoices(adapters: readonly AdapterLike[]): Choice[] {
  return adapters.map((g) => {
    const accel = accelForVendor(g.vendor)
    const usable = hasAvailableEncoder(g)
    let text = g.name
    if (accel !== '') text += ` (${accel.toUpperCase()})`
    if (!usable) text += ' (不可用)'
    return { value: accel !== '' ? accel : g.vendor, text, disabled: !usable }
  })
}

/**
 * The accelerator in force after a detection: the saved one while some adapter goes with it, otherwise
 * that of the first adapter that can encode, otherwise "".
 */
export function preferredAccel(saved: string, adapters: readonly AdapterLike[]): string {
  if (saved !== '' && adapters.some((g) => accelForVendor(g.vendor) === saved)) return saved
  const first = adapters.find((g) => g.vendor !== 'cpu' && hasAvailableEncoder(g))
  return first ? accelForVendor(first.vendor) : ''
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
