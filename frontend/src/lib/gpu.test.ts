import { expect, it } from 'vitest'
import { encodersToGpuInfo } from './gpu'
import type { HWEncoder } from '../types'

const cpu = {
  name: 'CPU',
  vendor: 'cpu',
  encoders: [
    { name: 'libx264', codec: 'h264', label: 'H.264 (libx264)', available: true },
    { name: 'libx265', codec: 'hevc', label: 'H.265/HEVC (libx265)', available: true },
  ],
}

it('groups by type in order of first appearance and appends the CPU entry', () => {
  const list: HWEncoder[] = [
    { name: 'h264_qsv', label: 'Intel QSV H.264', type: 'intel', codec: 'h264', available: true, reason: '' },
    {
      name: 'h264_nvenc',
      label: 'NVIDIA NVENC H.264',
      type: 'nvidia',
      codec: 'h264',
      available: false,
      reason: 'Cannot load libcuda.so.1',
    },
    { name: 'hevc_qsv', label: 'Intel QSV HEVC', type: 'intel', codec: 'hevc', available: false },
  ]
  expect(encodersToGpuInfo(list)).toEqual([
    {
      name: 'intel',
      vendor: 'intel',
      encoders: [
        { name: 'h264_qsv', codec: 'h264', label: 'Intel QSV H.264', available: true, reason: '' },
        { name: 'hevc_qsv', codec: 'hevc', label: 'Intel QSV HEVC', available: false, reason: '' },
      ],
    },
    {
      name: 'nvidia',
      vendor: 'nvidia',
      encoders: [
        {
          name: 'h264_nvenc',
          codec: 'h264',
          label: 'NVIDIA NVENC H.264',
          available: false,
          reason: 'Cannot load libcuda.so.1',
        },
      ],
    },
    cpu,
  ])
})

it.each([[[]], [null], [undefined]])('an empty catalogue (%j) gives only the CPU entry', (list) => {
  expect(encodersToGpuInfo(list)).toEqual([cpu])
})
