import type { Choice } from './codecRules'

/** The fields of an encoder entry that the choices read. */
export interface EncoderLike {
  name: string
  label: string
  available: boolean
}

/** The fields of an adapter entry that the choices read; encoders is null for the placeholder adapter. */
export interface AdapterLike {
  name: string
  vendor: string
  encoders?: EncoderLike[] | null
}

/** One group of the video encoder select. */
export interface EncoderGroup {
  label: string
  options: Choice[]
}

/** Video encoder choices: one group per adapter that has encoders, unavailable ones disabled. */
export function encoderGroups(gpuInfo: readonly AdapterLike[]): EncoderGroup[] {
  return gpuInfo
    .filter((g) => (g.encoders ?? []).length > 0)
    .map((g) => ({
      label: g.vendor === 'cpu' ? '软件编码' : g.name,
      options: (g.encoders ?? []).map((e) => ({
        value: e.name,
        text: e.available ? e.label : `${e.label} (不可用)`,
        disabled: !e.available,
      })),
    }))
}

/** Whether an adapter has at least one encoder this machine's ffmpeg offers. */
export function hasAvailableEncoder(g: AdapterLike): boolean {
  return (g.encoders ?? []).some((e) => e.available)
}

/** The page whose wording of the decode accelerator choices applies. */
export type AccelVariant = 'encode' | 'remux' | 'burn'

const VARIANT_TEXTS: Readonly<Record<AccelVariant, { none: string; d3d11: string }>> = {
  encode: { none: 'CPU 软件编码', d3d11: 'Direct3D 11 (DXVA)' },
  remux: { none: '不使用硬件加速', d3d11: 'Direct3D 11' },
  burn: { none: 'CPU 软件编码', d3d11: 'Direct3D 11' },
}

const VENDOR_ACCEL: Readonly<Record<string, { value: string; suffix: string }>> = {
  nvidia: { value: 'cuda', suffix: ' (CUDA)' },
  intel: { value: 'qsv', suffix: ' (QSV)' },
  amd: { value: 'd3d11va', suffix: ' (DXVA)' },
}

/** Decode accelerator choices from the adapters that can encode, with generic entries when none can. */
export function decodeAccelOptions(gpuInfo: readonly AdapterLike[], variant: AccelVariant): Choice[] {
  const texts = VARIANT_TEXTS[variant]
  const out: Choice[] = [{ value: '', text: texts.none }]
  for (const g of gpuInfo) {
    if (g.vendor === 'cpu' || !hasAvailableEncoder(g)) continue
    const a = Object.hasOwn(VENDOR_ACCEL, g.vendor) ? VENDOR_ACCEL[g.vendor] : undefined
    if (a) out.push({ value: a.value, text: g.name + a.suffix })
  }
  if (out.length === 1) {
    out.push({ value: 'd3d11va', text: texts.d3d11 }, { value: 'dxva2', text: 'DirectX VA2' })
  }
  return out
}

/** Audio encoder choices of the encode page. */
export const AUDIO_CODEC_OPTIONS: readonly Choice[] = [
  { value: 'aac', text: 'AAC' },
  // ffmpeg's native "opus" encoder is experimental and refused without -strict; libopus is the usable one.
  { value: 'libopus', text: 'Opus' },
  { value: 'mp3', text: 'MP3' },
  { value: 'copy', text: '复制（不重新编码）' },
]

/** Rate-control modes. */
export const RATE_MODE_OPTIONS: readonly Choice[] = [
  { value: 'crf', text: 'CRF / CQ (质量优先)' },
  { value: 'bitrate', text: '固定码率' },
]

/** Audio bit rates. */
export const AUDIO_BITRATE_OPTIONS: readonly Choice[] = [
  { value: '128k', text: '128 kbps' },
  { value: '192k', text: '192 kbps' },
  { value: '256k', text: '256 kbps' },
  { value: '320k', text: '320 kbps' },
]

/** Output frame rates; 0 keeps the source rate. */
export const FPS_OPTIONS: readonly Choice<number>[] = [
  { value: 0, text: '保持原始' },
  { value: 23.976, text: '23.976' },
  { value: 24, text: '24' },
  { value: 25, text: '25' },
  { value: 30, text: '30' },
  { value: 60, text: '60' },
]

/** Output containers of the encode page. */
export const FORMAT_OPTIONS: readonly Choice[] = [
  { value: 'mp4', text: 'MP4' },
  { value: 'mkv', text: 'MKV' },
  { value: 'webm', text: 'WebM' },
]

/** Units of the bit-rate box. */
export const BITRATE_UNIT_OPTIONS: readonly Choice[] = [
  { value: 'k', text: 'kbps' },
  { value: 'M', text: 'Mbps' },
]
