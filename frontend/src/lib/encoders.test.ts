import { execFileSync } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import {
  AUDIO_CODEC_OPTIONS,
  decodeAccelOptions,
  encoderGroups,
  type AdapterLike,
  type AccelVariant,
} from './encoders'

const enc = (name: string, available: boolean) => ({ name, label: name.toUpperCase(), available })
const nvidia: AdapterLike = {
  name: 'RTX 4060',
  vendor: 'nvidia',
  encoders: [enc('h264_nvenc', true), enc('av1_nvenc', false)],
}
const intelOff: AdapterLike = {
  name: 'Iris Xe',
  vendor: 'intel',
  encoders: [enc('h264_qsv', false), enc('hevc_qsv', false)],
}
const intelOn: AdapterLike = { name: 'Arc A380', vendor: 'intel', encoders: [enc('h264_qsv', true)] }
const amd: AdapterLike = { name: 'RX 7600', vendor: 'amd', encoders: [enc('h264_amf', true)] }
const cpu: AdapterLike = {
  name: 'Ryzen 5',
  vendor: 'cpu',
  encoders: [enc('libx264', true), enc('libsvtav1', false)],
}
const placeholder: AdapterLike = { name: 'Unknown GPU', vendor: 'unknown', encoders: null }
const oddVendor: AdapterLike = { name: 'Matrox', vendor: 'matrox', encoders: [enc('h264_foo', true)] }

describe('encoderGroups', () => {
  it('one group per adapter with encoders; the processor is the software group', () => {
    const groups = encoderGroups([
      nvidia,
      intelOff,
      placeholder,
      { name: 'Empty', vendor: 'amd', encoders: [] },
      cpu,
    ])
    expect(groups.map((g) => g.label)).toEqual(['RTX 4060', 'Iris Xe', '软件编码'])
    expect(groups[0]!.options).toEqual([
      { value: 'h264_nvenc', text: 'H264_NVENC', disabled: false },
      { value: 'av1_nvenc', text: 'AV1_NVENC (不可用)', disabled: true },
    ])
    // an adapter whose encoders are all unavailable still forms its group, every entry disabled
    expect(groups[1]!.options.every((o) => o.disabled && o.text.endsWith(' (不可用)'))).toBe(true)
  })

  it('no adapters, no groups', () => {
    expect(encoderGroups([])).toEqual([])
  })
})

describe('decodeAccelOptions', () => {
  const allWindows = ['cuda', 'd3d11va', 'dxva2', 'qsv', 'vulkan']
  const variants: Array<[AccelVariant, string, string]> = [
    ['encode', 'CPU 软件编码', 'Direct3D 11 (DXVA)'],
    ['remux', '不使用硬件加速', 'Direct3D 11'],
    ['burn', 'CPU 软件编码', 'Direct3D 11'],
  ]
  it.each(variants)('%s variant on Windows, everything verified', (variant, first, d3d) => {
    const generic = [
      { value: '', text: first },
      { value: 'd3d11va', text: d3d },
      { value: 'dxva2', text: 'DirectX VA2' },
      { value: 'cuda', text: 'CUDA' },
      { value: 'qsv', text: 'QSV' },
      { value: 'vulkan', text: 'Vulkan' },
    ]
    // nothing usable: the verified accelerators on their own
    expect(decodeAccelOptions([], variant, 'windows', allWindows)).toEqual(generic)
    expect(
      decodeAccelOptions([intelOff, placeholder, cpu, oddVendor], variant, 'windows', allWindows),
    ).toEqual(generic)
    // usable adapters, in order; the processor, unusable and unknown vendors add nothing
    expect(
      decodeAccelOptions([cpu, nvidia, intelOff, oddVendor, amd, intelOn], variant, 'windows', allWindows),
    ).toEqual([
      { value: '', text: first },
      { value: 'cuda', text: 'RTX 4060 (CUDA)' },
      { value: 'd3d11va', text: 'RX 7600 (DXVA)' },
      { value: 'qsv', text: 'Arc A380 (QSV)' },
    ])
  })

  it.each([
    ['nothing verified: software alone', 'windows', [], [nvidia, amd], ['']],
    ['linux never offers the Windows ones, even reported', 'linux', ['d3d11va', 'dxva2'], [amd], ['']],
    ['linux: AMD goes through VAAPI', 'linux', ['vaapi', 'd3d11va'], [amd, cpu], ['', 'vaapi']],
    ['linux: Intel without QSV falls back to VAAPI', 'linux', ['vaapi'], [intelOn], ['', 'vaapi']],
    ['an unverified adapter accelerator is left out', 'linux', ['vaapi'], [nvidia, amd], ['', 'vaapi']],
    [
      'linux, no usable adapter: verified ones alone',
      'linux',
      ['vdpau', 'cuda', 'dxva2'],
      [],
      ['', 'cuda', 'vdpau'],
    ],
  ] as const)('%s', (_, platform, verified, adapters, want) => {
    expect(decodeAccelOptions(adapters, 'encode', platform, verified).map((o) => o.value)).toEqual(want)
  })

  it('a vendor named like an object member adds nothing', () => {
    const odd: AdapterLike = { name: 'X', vendor: 'constructor', encoders: [enc('x', true)] }
    expect(decodeAccelOptions([odd], 'encode', 'windows', ['dxva2']).map((o) => o.value)).toEqual([
      '',
      'dxva2',
    ])
  })
})

// Every audio choice must be an encoder the real ffmpeg runs without extra flags.
describe('audio encoder choices against the real ffmpeg', () => {
  const dir = mkdtempSync(join(tmpdir(), 'cw-audio-'))
  afterAll(() => rmSync(dir, { recursive: true, force: true }))
  const run = (args: string[]) =>
    execFileSync('ffmpeg', ['-v', 'error', '-nostdin', '-y', ...args], { encoding: 'utf8', stdio: 'pipe' })
  const input = join(dir, 'in.wav')

  beforeAll(() => {
    try {
      run(['-f', 'lavfi', '-i', 'sine=d=0.2', input])
    } catch (e) {
      throw new Error(
        `ffmpeg could not make the test input (install the Debian package ffmpeg): ${String(e)}`,
        { cause: e },
      )
    }
  })

  it.each(AUDIO_CODEC_OPTIONS.map((o) => [o.text, o.value]))('%s (%s)', (_, value) => {
    expect(() => run(['-i', input, '-c:a', value, join(dir, `out-${value}.mkv`)])).not.toThrow()
  })
})
