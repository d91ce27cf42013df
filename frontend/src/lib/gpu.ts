// Conversion of the detector's encoder catalogue into adapter-shaped entries, for when the
// adapter inventory is not available; and the decode accelerators whose try worked.
import { ref } from 'vue'
import { bridge, hasMethod, invoke } from '../bridge'
import { verifiedNames } from './accel'
import type { GPUInfo, HWEncoder } from '../types'

/** Decode accelerators the back end verified at its last detection; empty until one answered. */
export const verifiedAccels = ref<readonly string[]>([])

/** Asks the back end which accelerators work; none count when it cannot answer. */
export async function loadVerifiedAccels(): Promise<readonly string[]> {
  let names: string[] = []
  if (hasMethod('GetAccelerators')) {
    try {
      names = verifiedNames(await invoke('GetAccelerators'))
    } catch {
      // none verified
    }
  }
  verifiedAccels.value = names
  return names
}

/** Groups encoders by vendor type (in order of first appearance) and appends the CPU entry. */
export function encodersToGpuInfo(encoders: readonly HWEncoder[] | null | undefined): GPUInfo[] {
  const groups = new Map<string, GPUInfo>()
  for (const e of encoders ?? []) {
    let g = groups.get(e.type)
    if (!g) {
      g = { name: e.type, vendor: e.type, encoders: [] }
      groups.set(e.type, g)
    }
    const reason = typeof e.reason === 'string' ? e.reason : ''
    g.encoders!.push({ name: e.name, codec: e.codec, label: e.label, available: e.available, reason })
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

/** The encoder catalogue as adapters, for a back end without the adapter inventory; none when it cannot tell. */
export async function catalogueAdapters(): Promise<GPUInfo[]> {
  try {
    const encoders = await bridge.getHardwareEncoders()
    return Array.isArray(encoders) ? encodersToGpuInfo(encoders) : []
  } catch {
    return []
  }
}

/** The adapters the back end found; without GetGPUInfo the encoder catalogue stands in. */
export async function loadAdapters(): Promise<GPUInfo[]> {
  if (!hasMethod('GetGPUInfo')) return catalogueAdapters()
  const list = await invoke<GPUInfo[] | null>('GetGPUInfo')
  return Array.isArray(list) ? list : []
}
