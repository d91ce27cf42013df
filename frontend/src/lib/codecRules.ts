import type { Platform } from '../bridge'
import { accelForEncoder } from './accel'

/** One entry of a select. */
export interface Choice<V = string> {
  value: V
  text: string
  disabled?: boolean
}

/** Which preset vocabulary an encoder understands. */
export type PresetFamily = 'nvenc' | 'qsv' | 'amf' | 'svtav1' | 'software'

/** Preset family of an encoder name; the first matching word decides. */
export function presetFamily(codec: string): PresetFamily {
  if (codec.includes('nvenc')) return 'nvenc'
  if (codec.includes('qsv')) return 'qsv'
  if (codec.includes('amf')) return 'amf'
  if (codec.includes('svtav1')) return 'svtav1'
  return 'software'
}

/** Whether an encoder runs on a graphics adapter. */
export function isHardwareCodec(codec: string): boolean {
  const f = presetFamily(codec)
  return f === 'nvenc' || f === 'qsv' || f === 'amf'
}

const named = (values: string[]): Choice[] =>
  values.map((v) => ({ value: v, text: v === 'medium' ? 'medium — 中等' : v }))

const NVENC: Choice[] = [
  { value: 'p1', text: 'P1 — 最快（低画质）' },
  { value: 'p2', text: 'P2' },
  { value: 'p3', text: 'P3' },
  { value: 'p4', text: 'P4 — 中等' },
  { value: 'p5', text: 'P5' },
  { value: 'p6', text: 'P6' },
  { value: 'p7', text: 'P7 — 最慢（高画质）' },
]

const SVTAV1: Choice[] = Array.from({ length: 14 }, (_, i) => {
  const v = String(13 - i)
  const text =
    v === '13' ? '13 — 最快（低画质）' : v === '7' ? '7 — 中等' : v === '0' ? '0 — 最慢（高画质）' : v
  return { value: v, text }
})

const SOFTWARE = named([
  'ultrafast',
  'superfast',
  'veryfast',
  'faster',
  'fast',
  'medium',
  'slow',
  'slower',
  'veryslow',
])

// The QSV encoders know only these names of the software list; ultrafast and superfast are refused.
const QSV = named(['veryfast', 'faster', 'fast', 'medium', 'slow', 'slower', 'veryslow'])

const AMF: Choice[] = [
  { value: 'speed', text: 'Speed — 最快（低画质）' },
  { value: 'balanced', text: 'Balanced — 中等' },
  { value: 'quality', text: 'Quality — 最慢（高画质）' },
]

const PRESETS: Readonly<Record<PresetFamily, { list: Choice[]; fallback: string }>> = {
  nvenc: { list: NVENC, fallback: 'p4' },
  qsv: { list: QSV, fallback: 'medium' },
  amf: { list: AMF, fallback: 'balanced' },
  svtav1: { list: SVTAV1, fallback: '10' },
  software: { list: SOFTWARE, fallback: 'medium' },
}

/** Presets offered for an encoder, in display order. */
export function presetOptions(codec: string): Choice[] {
  return PRESETS[presetFamily(codec)].list
}

/**
 * Preset and decode accelerator after the video encoder changed to codec: a hardware encoder brings
 * its own accelerator when that was verified on this platform; otherwise the accelerator stays.
 */
export function applyCodecChange(
  codec: string,
  preset: string,
  accel: string,
  platform: Platform,
  verified: readonly string[],
): { preset: string; accel: string } {
  const family = PRESETS[presetFamily(codec)]
  // A preset is kept only when the new encoder accepts it; any other would make the run fail.
  const kept = family.list.some((c) => c.value === preset)
  const own = accelForEncoder(codec, platform, verified)
  return {
    preset: kept ? preset : family.fallback,
    accel: own !== '' ? own : accel,
  }
}

/** Rows of the CRF guide: a range and its remark. */
export const CRF_GUIDE: ReadonlyArray<{ range: string; remark: string }> = [
  { range: '1–10', remark: '视觉无损，文件极大' },
  { range: '15–17', remark: '非常清晰' },
  { range: '18–20', remark: '优秀（推荐）' },
  { range: '21–23', remark: '良好（默认 23）' },
  { range: '24–28', remark: '可接受，体积小' },
  { range: '30+', remark: '明显损失' },
]

/** Note under the CRF guide. */
export const CRF_NOTE = 'H.265/HEVC 同 CQ 约省 30–50% 体积'

/** Bit rate text from the bit-rate box and its unit; "" while the box holds no positive number. */
export function videoBitrateText(amount: unknown, unit: string): string {
  return typeof amount === 'number' && Number.isFinite(amount) && amount > 0 ? `${amount}${unit}` : ''
}
