import { describe, expect, it } from 'vitest'
import { accelForEncoder, accelForVendor, allowedOn, verifiedNames } from './accel'
import { accelChoices, preferredAccel } from './settings'
import { decodeAccelOptions } from './encoders'

// What every accelerator ffmpeg may report looks like once verified: the platform alone decides.
const everything = ['cuda', 'vaapi', 'qsv', 'vulkan', 'vdpau', 'd3d11va', 'dxva2']

describe('platform × vendor × encoder → accelerator, all verified', () => {
  it.each([
    ['linux', 'nvidia', 'h264_nvenc', 'cuda'],
    ['linux', 'intel', 'h264_qsv', 'qsv'],
    ['linux', 'amd', 'h264_amf', 'vaapi'],
    ['linux', 'amd', 'hevc_vaapi', 'vaapi'],
    ['linux', 'amd', 'av1_vaapi', 'vaapi'],
    ['linux', 'cpu', 'libx264', ''],
    ['linux', 'unknown', 'libx265', ''],
    ['windows', 'nvidia', 'hevc_nvenc', 'cuda'],
    ['windows', 'intel', 'av1_qsv', 'qsv'],
    ['windows', 'amd', 'h264_amf', 'd3d11va'],
    ['windows', 'cpu', 'libsvtav1', ''],
  ] as const)('%s, %s adapter, %s', (platform, vendor, encoder, want) => {
    expect(accelForVendor(vendor, platform, everything)).toBe(want)
    expect(accelForEncoder(encoder, platform, everything)).toBe(want)
    const adapter = { name: 'G', vendor, encoders: [{ name: encoder, label: encoder, available: true }] }
    const offered = decodeAccelOptions([adapter], 'encode', platform, everything).map((o) => o.value)
    if (want !== '') expect(offered).toContain(want)
    if (vendor !== 'cpu') expect(accelChoices([adapter], platform, everything)[0]!.value).toBe(want || vendor)
  })

  it('Linux never offers or sets d3d11va or dxva2, whatever was reported', () => {
    const windowsOnly = ['d3d11va', 'dxva2']
    for (const vendor of ['nvidia', 'intel', 'amd', 'cpu', 'unknown']) {
      const adapter = { name: 'G', vendor, encoders: [{ name: 'h264_amf', label: 'A', available: true }] }
      const values = [
        ...decodeAccelOptions([adapter], 'encode', 'linux', everything).map((o) => o.value),
        ...decodeAccelOptions([], 'remux', 'linux', everything).map((o) => o.value),
        ...accelChoices([adapter], 'linux', everything).map((o) => o.value),
        preferredAccel('d3d11va', [adapter], 'linux', everything),
        accelForVendor(vendor, 'linux', windowsOnly),
      ]
      for (const a of windowsOnly) expect(values, vendor).not.toContain(a)
    }
    for (const codec of ['h264_amf', 'hevc_amf', 'av1_amf'])
      expect(accelForEncoder(codec, 'linux', everything)).toBe('vaapi')
  })
})

it.each([
  ['d3d11va', 'linux', false],
  ['dxva2', 'linux', false],
  ['d3d11va', 'windows', true],
  ['vaapi', 'linux', true],
  ['', 'windows', false],
] as const)('allowedOn(%j, %s) is %j', (accel, platform, want) => {
  expect(allowedOn(accel, platform)).toBe(want)
})

it('verifiedNames keeps the names reported available, each once', () => {
  expect(
    verifiedNames([
      { name: 'cuda', available: false, reason: 'Cannot load libcuda.so.1' },
      { name: 'vaapi', available: true, reason: '' },
      { name: 'vaapi', available: true },
      { name: 'qsv', available: 'yes' },
      { name: 7, available: true },
      null,
      'vulkan',
    ]),
  ).toEqual(['vaapi'])
  expect(verifiedNames(null)).toEqual([])
  expect(verifiedNames({ name: 'cuda', available: true })).toEqual([])
})
