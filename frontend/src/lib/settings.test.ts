import { describe, expect, it } from 'vitest'
import type { AdapterLike } from './encoders'
import { accelChoices, accelForVendor, preferredAccel, toolStatusFrom } from './settings'

const enc = (available: boolean) => [{ name: 'x', label: 'X', available }]
const nvidia: AdapterLike = { name: 'RTX 4060', vendor: 'nvidia', encoders: enc(true) }
const intelOff: AdapterLike = { name: 'UHD 630', vendor: 'intel', encoders: enc(false) }
const amd: AdapterLike = { name: 'RX 7600', vendor: 'amd', encoders: enc(true) }
const cpu: AdapterLike = { name: 'Ryzen 5 7600', vendor: 'cpu', encoders: enc(true) }
const unknown: AdapterLike = { name: 'Unknown GPU', vendor: 'unknown', encoders: null }

it.each([
  ['nvidia', 'cuda'],
  ['intel', 'qsv'],
  ['amd', 'd3d11va'],
  ['cpu', ''],
  ['unknown', ''],
  ['', ''],
])('accelForVendor(%j) is %j', (vendor, accel) => {
  expect(accelForVendor(vendor)).toBe(accel)
})

it('accelerator choices: one per adapter, unusable ones disabled', () => {
  expect(accelChoices([nvidia, intelOff, unknown, cpu])).toEqual([
    { value: 'cuda', text: 'RTX 4060 (CUDA)', disabled: false },
    { value: 'qsv', text: 'UHD 630 (QSV) (不可用)', disabled: true },
    { value: 'unknown', text: 'Unknown GPU (不可用)', disabled: true },
    { value: 'cpu', text: 'Ryzen 5 7600', disabled: false },
  ])
})

describe('preferredAccel', () => {
  it.each([
    ['a saved qsv stays with an Intel adapter, even a disabled one', 'qsv', [nvidia, intelOff, cpu], 'qsv'],
    ['a saved cpu is replaced by the first usable adapter', 'cpu', [cpu, intelOff, amd, nvidia], 'd3d11va'],
    ['a saved cpu without a usable adapter gives ""', 'cpu', [intelOff, unknown, cpu], ''],
    ['nothing saved: the first usable adapter', '', [intelOff, nvidia, amd, cpu], 'cuda'],
    ['saved for an adapter no longer listed', 'cuda', [amd, cpu], 'd3d11va'],
    ['the placeholder adapter is passed over', '', [unknown, cpu], ''],
    ['no adapters at all', 'cuda', [], ''],
    ['a saved vendor word of no accelerator', 'unknown', [unknown], ''],
  ] as const)('%s', (_, saved, adapters, want) => {
    expect(preferredAccel(saved, adapters)).toBe(want)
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
