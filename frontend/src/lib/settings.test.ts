import { describe, expect, it } from 'vitest'
import type { AdapterLike } from './encoders'
import { accelChoices, preferredAccel, toolStatusFrom } from './settings'
import { setLocale } from '../i18n'

const enc = (available: boolean) => [{ name: 'x', label: 'X', available }]
const nvidia: AdapterLike = { name: 'RTX 4060', vendor: 'nvidia', encoders: enc(true) }
const intelOff: AdapterLike = { name: 'UHD 630', vendor: 'intel', encoders: enc(false) }
const amd: AdapterLike = { name: 'RX 7600', vendor: 'amd', encoders: enc(true) }
const cpu: AdapterLike = { name: 'Ryzen 5 7600', vendor: 'cpu', encoders: enc(true) }
const unknown: AdapterLike = { name: 'Unknown GPU', vendor: 'unknown', encoders: null }
const allWindows = ['cuda', 'd3d11va', 'dxva2', 'qsv', 'vulkan']
const allLinux = ['cuda', 'vaapi', 'qsv', 'vulkan', 'vdpau']
const software = { value: 'cpu', text: 'CPU 软件编码', disabled: false }

describe('accelChoices', () => {
  it('one per adapter, unusable ones disabled, the software choice last', () => {
    expect(accelChoices([nvidia, intelOff, unknown, cpu], 'windows', allWindows)).toEqual([
      { value: 'cuda', text: 'RTX 4060 (CUDA)', disabled: false },
      { value: 'qsv', text: 'UHD 630 (QSV) (不可用)', disabled: true },
      { value: 'unknown', text: 'Unknown GPU (不可用)', disabled: true },
      software,
    ])
  })

  it('an adapter whose accelerator was not verified cannot be chosen', () => {
    expect(accelChoices([nvidia, amd, cpu], 'linux', ['vaapi'])).toEqual([
      { value: 'nvidia', text: 'RTX 4060 (不可用)', disabled: true },
      { value: 'vaapi', text: 'RX 7600 (VAAPI)', disabled: false },
      software,
    ])
  })

  it('no adapters at all: the software choice alone', () => {
    expect(accelChoices([], 'linux', [])).toEqual([software])
  })

  it('reads in English when the page does', () => {
    setLocale('en')
    expect(accelChoices([nvidia, intelOff, cpu], 'windows', allWindows)).toEqual([
      { value: 'cuda', text: 'RTX 4060 (CUDA)', disabled: false },
      { value: 'qsv', text: 'UHD 630 (QSV) (unavailable)', disabled: true },
      { value: 'cpu', text: 'CPU (software)', disabled: false },
    ])
  })
})

describe('preferredAccel', () => {
  it.each([
    [
      'a saved qsv gives way when its adapter cannot encode',
      'qsv',
      [nvidia, intelOff, cpu],
      'windows',
      allWindows,
      'cuda',
    ],
    [
      'a saved cpu is replaced by the first usable adapter',
      'cpu',
      [cpu, intelOff, amd, nvidia],
      'windows',
      allWindows,
      'd3d11va',
    ],
    [
      'a saved cpu without a usable adapter stays cpu',
      'cpu',
      [intelOff, unknown, cpu],
      'windows',
      allWindows,
      'cpu',
    ],
    [
      'nothing saved: the first usable adapter',
      '',
      [intelOff, nvidia, amd, cpu],
      'windows',
      allWindows,
      'cuda',
    ],
    ['saved for an adapter no longer listed', 'cuda', [amd, cpu], 'windows', allWindows, 'd3d11va'],
    ['a saved usable one stays', 'd3d11va', [nvidia, amd, cpu], 'windows', allWindows, 'd3d11va'],
    ['the placeholder adapter is passed over', '', [unknown, cpu], 'linux', allLinux, 'cpu'],
    ['no adapters at all', 'cuda', [], 'linux', allLinux, 'cpu'],
    ['a saved vendor word of no accelerator', 'unknown', [unknown], 'linux', allLinux, 'cpu'],
    ['AMD on Linux is vaapi', '', [amd, cpu], 'linux', allLinux, 'vaapi'],
    ['a saved d3d11va on Linux is never kept', 'd3d11va', [amd, cpu], 'linux', ['d3d11va'], 'cpu'],
    ['nothing verified: cpu even with encoders', 'cuda', [nvidia, amd, cpu], 'linux', [], 'cpu'],
  ] as const)('%s', (_, saved, adapters, platform, verified, want) => {
    expect(preferredAccel(saved, adapters, platform, verified)).toBe(want)
  })
})

describe('toolStatusFrom', () => {
  it.each([
    [
      'both found',
      {
        ffmpegPath: '/usr/bin/ffmpeg',
        ffprobePath: '/usr/bin/ffprobe',
        ffmpegVer: 'ffmpeg version 5.1',
        ffprobeVer: 'ffprobe version 5.1',
      },
      {
        ok: true,
        path: '/usr/bin/ffmpeg',
        probePath: '/usr/bin/ffprobe',
        ver: 'ffmpeg version 5.1',
        probeVer: 'ffprobe version 5.1',
      },
    ],
    [
      'paths without versions are not ready',
      { ffmpegPath: '/usr/bin/ffmpeg', ffprobePath: '/usr/bin/ffprobe', ffmpegVer: '', ffprobeVer: '' },
      { ok: false, path: '/usr/bin/ffmpeg', probePath: '/usr/bin/ffprobe', ver: '', probeVer: '' },
    ],
    [
      'ffmpeg found, ffprobe not: still ready',
      { ffmpegPath: '/b/ffmpeg', ffprobePath: '', ffmpegVer: 'ffmpeg version 5.1', ffprobeVer: '' },
      { ok: true, path: '/b/ffmpeg', probePath: '', ver: 'ffmpeg version 5.1', probeVer: '' },
    ],
    ['keys absent', {}, { ok: false, path: '', probePath: '', ver: '', probeVer: '' }],
    ['no answer', null, { ok: false, path: '', probePath: '', ver: '', probeVer: '' }],
    [
      'values of the wrong kind',
      { ffmpegVer: 5, ffmpegPath: null },
      { ok: false, path: '', probePath: '', ver: '', probeVer: '' },
    ],
    [
      'start-up problems: the texts of the list',
      { ffmpegVer: '', problems: ['无法解压 ffmpeg: no space left on device', 3, '', null] },
      {
        ok: false,
        path: '',
        probePath: '',
        ver: '',
        probeVer: '',
        problems: ['无法解压 ffmpeg: no space left on device'],
      },
    ],
    [
      'problems of the wrong kind',
      { problems: 'x' },
      { ok: false, path: '', probePath: '', ver: '', probeVer: '' },
    ],
  ])('%s', (_, answer, want) => {
    expect(toolStatusFrom(answer)).toEqual({ problems: [], ...want })
  })
})
