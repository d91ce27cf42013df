import { execFileSync } from 'node:child_process'
import { describe, expect, it } from 'vitest'
import {
  applyCodecChange,
  isHardwareCodec,
  presetFamily,
  presetOptions,
  videoBitrateText,
} from './codecRules'

describe('applyCodecChange', () => {
  const allWindows = ['cuda', 'd3d11va', 'dxva2', 'qsv', 'vulkan']
  // codec, preset before, accelerator before, preset after, accelerator after
  it.each([
    ['h264_nvenc', 'medium', '', 'p4', 'cuda'],
    ['hevc_nvenc', 'p7', 'qsv', 'p7', 'cuda'],
    ['av1_nvenc', '10', '', 'p4', 'cuda'],
    ['h264_qsv', 'medium', '', 'medium', 'qsv'],
    ['hevc_qsv', 'slow', 'cuda', 'slow', 'qsv'],
    ['h264_qsv', 'p4', '', 'medium', 'qsv'],
    ['h264_qsv', 'ultrafast', '', 'medium', 'qsv'],
    ['h264_amf', 'medium', '', 'balanced', 'd3d11va'],
    ['hevc_amf', 'p4', 'cuda', 'balanced', 'd3d11va'],
    ['av1_amf', 'quality', '', 'quality', 'd3d11va'],
    ['libsvtav1', 'medium', 'cuda', '10', 'cuda'],
    ['libsvtav1', '4', '', '4', ''],
    ['libsvtav1', 'p4', '', '10', ''],
    ['libx264', 'p4', 'cuda', 'medium', 'cuda'],
    ['libx264', '10', '', 'medium', ''],
    ['libx265', 'slow', 'qsv', 'slow', 'qsv'],
    ['libx264', 'balanced', 'd3d11va', 'medium', 'd3d11va'],
  ])('%s from preset %j, accel %j (Windows, all verified)', (codec, preset, accel, wantPreset, wantAccel) => {
    expect(applyCodecChange(codec, preset, accel, 'windows', allWindows)).toEqual({
      preset: wantPreset,
      accel: wantAccel,
    })
  })

  it('NVENC then libx264: the preset comes back, the accelerator stays', () => {
    let s = applyCodecChange('h264_nvenc', 'medium', '', 'windows', allWindows)
    s = applyCodecChange('libx264', s.preset, s.accel, 'windows', allWindows)
    expect(s).toEqual({ preset: 'medium', accel: 'cuda' })
  })

  it.each([
    ['h264_amf', 'linux', ['vaapi', 'd3d11va'], '', 'vaapi'],
    ['h264_amf', 'linux', ['d3d11va'], '', ''],
    ['hevc_vaapi', 'linux', ['vaapi'], 'cuda', 'vaapi'],
    ['h264_nvenc', 'linux', [], 'vaapi', 'vaapi'],
    ['h264_qsv', 'windows', ['cuda'], '', ''],
  ] as const)('%s on %s with %j verified: from %j to %j', (codec, platform, verified, accel, want) => {
    expect(applyCodecChange(codec, 'medium', accel, platform, verified).accel).toBe(want)
  })

  it('every family falls back to a preset of its own list', () => {
    for (const codec of ['h264_nvenc', 'h264_qsv', 'h264_amf', 'libsvtav1', 'libx264']) {
      const { preset } = applyCodecChange(codec, 'no-such-preset', '', 'linux', [])
      expect(
        presetOptions(codec).map((c) => c.value),
        codec,
      ).toContain(preset)
    }
  })
})

describe('preset lists', () => {
  it.each([
    ['h264_nvenc', 'nvenc', 7, ['p1', 'P1 — 最快（低画质）'], ['p7', 'P7 — 最慢（高画质）']],
    ['hevc_qsv', 'qsv', 7, ['veryfast', 'veryfast'], ['veryslow', 'veryslow']],
    ['av1_amf', 'amf', 3, ['speed', 'Speed — 最快（低画质）'], ['quality', 'Quality — 最慢（高画质）']],
    ['libsvtav1', 'svtav1', 14, ['13', '13 — 最快（低画质）'], ['0', '0 — 最慢（高画质）']],
    ['libx264', 'software', 9, ['ultrafast', 'ultrafast'], ['veryslow', 'veryslow']],
    ['', 'software', 9, ['ultrafast', 'ultrafast'], ['veryslow', 'veryslow']],
  ])('%j: %s list', (codec, family, length, first, last) => {
    const list = presetOptions(codec)
    expect(presetFamily(codec)).toBe(family)
    expect(list).toHaveLength(length)
    expect([list[0]!.value, list[0]!.text]).toEqual(first)
    expect([list.at(-1)!.value, list.at(-1)!.text]).toEqual(last)
  })

  it.each([
    ['h264_nvenc', 'p4', 'P4 — 中等'],
    ['h264_qsv', 'medium', 'medium — 中等'],
    ['h264_amf', 'balanced', 'Balanced — 中等'],
    ['libsvtav1', '7', '7 — 中等'],
    ['libsvtav1', '8', '8'],
    ['libx265', 'medium', 'medium — 中等'],
  ])('%s %s reads %j', (codec, value, text) => {
    expect(presetOptions(codec).find((c) => c.value === value)?.text).toBe(text)
  })

  it.each([
    ['h264_nvenc', true],
    ['hevc_qsv', true],
    ['av1_amf', true],
    ['libsvtav1', false],
    ['libx264', false],
  ])('%s is hardware: %s', (codec, hw) => {
    expect(isHardwareCodec(codec)).toBe(hw)
  })
})

describe('videoBitrateText', () => {
  it.each([
    [5000, 'k', '5000k'],
    [5000, 'M', '5000M'],
    [8, 'M', '8M'],
    [2.5, 'M', '2.5M'],
    [0, 'k', ''],
    [-1, 'k', ''],
    ['', 'k', ''], // an emptied number box
    [Number.NaN, 'k', ''],
    [Number.POSITIVE_INFINITY, 'k', ''],
  ])('%j %s gives %j', (amount, unit, want) => {
    expect(videoBitrateText(amount, unit)).toBe(want)
  })
})

// The lists must hold only names this machine's ffmpeg accepts for the encoder's -preset option.
describe('preset names against the real ffmpeg', () => {
  function presetHelp(encoder: string): string {
    try {
      return execFileSync('ffmpeg', ['-hide_banner', '-h', `encoder=${encoder}`], { encoding: 'utf8' })
    } catch (e) {
      throw new Error(`running ffmpeg failed (install the Debian package ffmpeg): ${String(e)}`, { cause: e })
    }
  }
  // Named constants listed under "-preset" in the encoder's option table.
  function presetConstants(help: string): string[] {
    const lines = help.split('\n')
    const start = lines.findIndex((l) => /^\s+-preset\s/.test(l))
    const names: string[] = []
    for (const l of lines.slice(start + 1)) {
      const m = /^ {5}(\S+)\s+-?\d+\s/.exec(l)
      if (!m) break
      names.push(m[1]!)
    }
    return names
  }

  it.each(['h264_nvenc', 'hevc_nvenc', 'h264_qsv', 'hevc_qsv'])('%s', (encoder) => {
    const accepted = presetConstants(presetHelp(encoder))
    expect(accepted.length).toBeGreaterThan(0)
    for (const p of presetOptions(encoder)) expect(accepted, p.value).toContain(p.value)
  })

  it('libsvtav1 takes every number of its list', () => {
    const m = /-preset\s+<int>.*\(from (-?\d+) to (-?\d+)\)/.exec(presetHelp('libsvtav1'))
    expect(m).not.toBeNull()
    for (const p of presetOptions('libsvtav1')) {
      expect(Number(p.value)).toBeGreaterThanOrEqual(Number(m![1]))
      expect(Number(p.value)).toBeLessThanOrEqual(Number(m![2]))
    }
  })
})
