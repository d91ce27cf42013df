import type { Platform } from '../bridge'
import { accelForVendor, allowedOn } from './accel'
import { t } from '../i18n'
import { keyed, type Choice } from './codecRules'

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
      label: g.vendor === 'cpu' ? t('codec.software') : g.name,
      options: (g.encoders ?? []).map((e) => ({
        value: e.name,
        text: e.available ? e.label : t('codec.unavailable', { label: e.label }),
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

// `none` is a message key; the accelerator names read the same in every language.
const VARIANT_TEXTS: Readonly<Record<AccelVariant, { none: string; d3d11: string }>> = {
  encode: { none: 'codec.cpuEncode', d3d11: 'Direct3D 11 (DXVA)' },
  remux: { none: 'codec.noAccel', d3d11: 'Direct3D 11' },
  burn: { none: 'codec.cpuEncode', d3d11: 'Direct3D 11' },
}

const ACCEL_SUFFIX: Readonly<Record<string, string>> = {
  cuda: ' (CUDA)',
  qsv: ' (QSV)',
  d3d11va: ' (DXVA)',
  vaapi: ' (VAAPI)',
}

/** Accelerators offered on their own, in this order, when no adapter that can encode brings one. */
const GENERIC_ORDER: readonly string[] = ['d3d11va', 'dxva2', 'cuda', 'qsv', 'vaapi', 'vulkan', 'vdpau']

function genericText(accel: string, texts: { d3d11: string }): string {
  if (accel === 'd3d11va') return texts.d3d11
  if (accel === 'dxva2') return 'DirectX VA2'
  if (accel === 'vulkan') return 'Vulkan'
  return accel.toUpperCase()
}

/**
 * Decode accelerator choices: software first, then one per adapter that can encode and whose
 * accelerator was verified on this platform; when there is none of those, the verified
 * accelerators of the platform on their own.
 */
export function decodeAccelOptions(
  gpuInfo: readonly AdapterLike[],
  variant: AccelVariant,
  platform: Platform,
  verified: readonly string[],
): Choice[] {
  const texts = VARIANT_TEXTS[variant]
  const out: Choice[] = [{ value: '', text: t(texts.none) }]
  for (const g of gpuInfo) {
    if (g.vendor === 'cpu' || !hasAvailableEncoder(g)) continue
    const a = accelForVendor(g.vendor, platform, verified)
    if (a !== '') out.push({ value: a, text: g.name + (ACCEL_SUFFIX[a] ?? ` (${a.toUpperCase()})`) })
  }
  if (out.length === 1) {
    for (const a of GENERIC_ORDER) {
      if (allowedOn(a, platform) && verified.includes(a)) out.push({ value: a, text: genericText(a, texts) })
    }
  }
  return out
}

/** Audio encoder choices of the encode page. */
export const AUDIO_CODEC_OPTIONS: readonly Choice[] = [
  { value: 'aac', text: 'AAC' },
  // ffmpeg's native "opus" encoder is experimental and refused without -strict; libopus is the usable one.
  { value: 'libopus', text: 'Opus' },
  { value: 'mp3', text: 'MP3' },
  keyed('copy', 'codec.audioCopy'),
]

/** Rate-control modes. */
export const RATE_MODE_OPTIONS: readonly Choice[] = [
  keyed('crf', 'codec.rateCrf'),
  keyed('bitrate', 'codec.rateBitrate'),
  keyed('target', 'forecast.rateTarget'),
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
  keyed(0, 'codec.keepFps'),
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
