// Conversion of the detector's encoder catalogue into adapter-shaped entries, for when the
// adapter inventory is not available.
import type { GPUInfo, HWEncoder } from './types'

/** Groups encoders by vendor type (in order of first appearance) and appends the CPU entry. */
export function encodersToGpuInfo(encoders: readonly HWEncoder[] | null | undefined): GPUInfo[] {
  const groups = new Map<string, GPUInfo>()
  for (const e of encoders ?? []) {
    let g = groups.get(e.type)
    if (!g) {
      g = { name: e.type, vendor: e.type, encoders: [] }
      groups.set(e.type, g)
    }
    g.encoders!.push({ name: e.name, codec: e.codec, label: e.label, available: e.available })
  }
  return [
    ...groups.values(),
    {
      name: 'CPU',
      vendor: 'cpu',
      encoders: [
        { name: 'libx264', codec: 'h264', label: 'H.264 (libx264)', available: true },
        { name: 'libx265', codec: 'hevc', label: 'H.265/HEVC (libx265)', available: true },
      ],
    },
  ]
}
