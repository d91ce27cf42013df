// Which decode accelerator goes with an adapter or an encoder, by platform, among those whose try
// worked. An accelerator that was not verified is never offered or set.
import type { Platform } from '../bridge'

/** Accelerators that exist only on Windows. */
const WINDOWS_ONLY: readonly string[] = ['d3d11va', 'dxva2']

/** Accelerators for each vendor, in order of preference. */
const VENDOR_ACCELS: Readonly<Record<Platform, Readonly<Record<string, readonly string[]>>>> = {
  linux: { nvidia: ['cuda'], intel: ['qsv', 'vaapi'], amd: ['vaapi'] },
  windows: { nvidia: ['cuda'], intel: ['qsv'], amd: ['d3d11va'] },
}

/** Whether the accelerator can exist on the platform at all. */
export function allowedOn(accel: string, platform: Platform): boolean {
  return accel !== '' && (platform === 'windows' || !WINDOWS_ONLY.includes(accel))
}

function firstVerified(
  candidates: readonly string[],
  platform: Platform,
  verified: readonly string[],
): string {
  return candidates.find((a) => allowedOn(a, platform) && verified.includes(a)) ?? ''
}

/** The verified accelerator that goes with an adapter vendor on the platform; "" when none does. */
export function accelForVendor(vendor: string, platform: Platform, verified: readonly string[]): string {
  const table = VENDOR_ACCELS[platform]
  return firstVerified(Object.hasOwn(table, vendor) ? table[vendor] : [], platform, verified)
}

/** The verified accelerator that goes with a hardware encoder on the platform; "" for any other encoder. */
export function accelForEncoder(codec: string, platform: Platform, verified: readonly string[]): string {
  let candidates: readonly string[] = []
  if (codec.includes('nvenc')) candidates = ['cuda']
  else if (codec.includes('qsv')) candidates = ['qsv']
  else if (codec.includes('vaapi')) candidates = ['vaapi']
  else if (codec.includes('amf')) candidates = platform === 'windows' ? ['d3d11va'] : ['vaapi']
  return firstVerified(candidates, platform, verified)
}

/** The names of the accelerators reported available, from an answer of GetAccelerators. */
export function verifiedNames(answer: unknown): string[] {
  if (!Array.isArray(answer)) return []
  const out: string[] = []
  for (const a of answer) {
    if (a === null || typeof a !== 'object') continue
    const { name, available } = a as { name?: unknown; available?: unknown }
    if (typeof name === 'string' && name !== '' && available === true && !out.includes(name)) out.push(name)
  }
  return out
}
