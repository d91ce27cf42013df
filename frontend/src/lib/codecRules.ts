import type { Platform } from '../bridge'
import { t } from '../i18n'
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

// Texts are read at each access, so a language switch shows at once.
const choice = <V>(value: V, text: () => string): Choice<V> => ({
  value,
  get text() {
    return text()
  },
})

/** A choice whose text is the message `key`, in the language shown when it is read. */
export const keyed = <V = string>(value: V, key: string): Choice<V> => choice(value, () => t(key))
const plain = (value: string, text = value): Choice => ({ value, text })
const remarked = (value: string, shown: string, remark: string) =>
  choice(value, () => `${shown} — ${t(`codec.${remark}`)}`)

const named = (values: string[]): Choice[] =>
  values.map((v) => (v === 'medium' ? remarked(v, v, 'medium') : plain(v)))

const NVENC: Choice[] = [
  remarked('p1', 'P1', 'fastest'),
  plain('p2', 'P2'),
  plain('p3', 'P3'),
  remarked('p4', 'P4', 'medium'),
  plain('p5', 'P5'),
  plain('p6', 'P6'),
  remarked('p7', 'P7', 'slowest'),
]

const SVTAV1_REMARKS: Readonly<Record<string, string>> = { '13': 'fastest', '7': 'medium', '0': 'slowest' }
const SVTAV1: Choice[] = Array.from({ length: 14 }, (_, i) => {
  const v = String(13 - i)
  return Object.hasOwn(SVTAV1_REMARKS, v) ? remarked(v, v, SVTAV1_REMARKS[v]) : plain(v)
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
  remarked('speed', 'Speed', 'fastest'),
  remarked('balanced', 'Balanced', 'medium'),
  remarked('quality', 'Quality', 'slowest'),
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
export const CRF_GUIDE: ReadonlyArray<{ range: string; readonly remark: string }> = [
  ['1–10', 'crfLossless'],
  ['15–17', 'crfVeryClear'],
  ['18–20', 'crfExcellent'],
  ['21–23', 'crfGood'],
  ['24–28', 'crfAcceptable'],
  ['30+', 'crfLoss'],
].map(([range, key]) => ({
  range,
  get remark() {
    return t(`codec.${key}`)
  },
}))

/** Note under the CRF guide. */
export const crfNote = () => t('codec.crfNote')

/** Bit rate text from the bit-rate box and its unit; "" while the box holds no positive number. */
export function videoBitrateText(amount: unknown, unit: string): string {
  return typeof amount === 'number' && Number.isFinite(amount) && amount > 0 ? `${amount}${unit}` : ''
}
