// The texts the job helpers make, in each language; read at call time, so a switch shows at once.
import { describe, expect, it } from 'vitest'
import { setLocale } from '../i18n'
import { CRF_GUIDE, crfNote, presetOptions } from './codecRules'
import {
  AUDIO_CODEC_OPTIONS,
  FPS_OPTIONS,
  RATE_MODE_OPTIONS,
  decodeAccelOptions,
  encoderGroups,
} from './encoders'
import { ALIGNMENT_OPTIONS, SOURCE_OPTIONS, rowSummary, streamChoiceText, type SubRow } from './burn'
import { CONTAINER_GROUPS, mkvNotice, subtitleWarning } from './remux'
import { carryReason, supportHint } from './containers'
import { fieldOrderText, rotationText } from './picture'
import { submitHint } from './jobForm'
import { failureText } from './submit'
import { submitBatch, type BatchFile } from './batch'
import type { StreamInfo } from '../types'

const textOf = <V>(list: readonly { value: V; text: string }[], value: V) =>
  list.find((c) => c.value === value)?.text
const row = (over: Partial<SubRow>): SubRow => ({
  source: 'internal',
  index: 2,
  filePath: '',
  language: '',
  alignment: 0,
  marginV: 0,
  ...over,
})
const sub = { index: 2, codec_type: 'subtitle', codec_name: 'ass', tags: { language: 'jpn', title: 'Signs' } }
const video = (over: Partial<StreamInfo>) => ({ index: 0, codec_type: 'video', ...over }) as StreamInfo
const adapters = [
  {
    name: 'RTX 4060',
    vendor: 'nvidia',
    encoders: [{ name: 'av1_nvenc', label: 'AV1 NVENC', available: false }],
  },
  { name: 'CPU', vendor: 'cpu', encoders: [{ name: 'libx264', label: 'H.264', available: true }] },
]
const webm = {
  webm: [
    { type: 'video', label: 'VP9' },
    { type: 'audio', label: 'Opus' },
  ],
  mp4: [{ carried: false }],
}

describe('job helper texts', () => {
  it.each<[string, () => unknown, unknown, unknown]>([
    [
      'an NVENC preset',
      () => textOf(presetOptions('h264_nvenc'), 'p1'),
      'P1 — 最快（低画质）',
      'P1 — fastest (lower quality)',
    ],
    [
      'an SVT-AV1 preset',
      () => textOf(presetOptions('libsvtav1'), '0'),
      '0 — 最慢（高画质）',
      '0 — slowest (higher quality)',
    ],
    [
      'an AMF preset',
      () => textOf(presetOptions('h264_amf'), 'balanced'),
      'Balanced — 中等',
      'Balanced — balanced',
    ],
    ['a plain preset', () => textOf(presetOptions('libx264'), 'fast'), 'fast', 'fast'],
    ['a CRF guide row', () => CRF_GUIDE[2].remark, '优秀（推荐）', 'Excellent (recommended)'],
    [
      'the CRF note',
      crfNote,
      'H.265/HEVC 同 CQ 约省 30–50% 体积',
      'H.265/HEVC saves about 30–50% at the same CQ',
    ],
    [
      'the software group',
      () => encoderGroups(adapters).map((g) => g.label),
      ['RTX 4060', '软件编码'],
      ['RTX 4060', 'Software'],
    ],
    [
      'an unavailable encoder',
      () => encoderGroups(adapters)[0].options[0].text,
      'AV1 NVENC (不可用)',
      'AV1 NVENC (unavailable)',
    ],
    [
      'no accelerator, encoding',
      () => decodeAccelOptions([], 'encode', 'linux', [])[0].text,
      'CPU 软件编码',
      'CPU (software)',
    ],
    [
      'no accelerator, remuxing',
      () => decodeAccelOptions([], 'remux', 'linux', [])[0].text,
      '不使用硬件加速',
      'No hardware acceleration',
    ],
    ['audio copied', () => textOf(AUDIO_CODEC_OPTIONS, 'copy'), '复制（不重新编码）', 'Copy (no re-encode)'],
    ['a rate mode', () => textOf(RATE_MODE_OPTIONS, 'bitrate'), '固定码率', 'Constant bitrate'],
    ['the source frame rate', () => textOf(FPS_OPTIONS, 0), '保持原始', 'Keep source'],
    [
      'a subtitle stream',
      () => streamChoiceText(sub),
      '内嵌 #2: ass (jpn / Signs)',
      'Embedded #2: ass (jpn / Signs)',
    ],
    [
      'a row on a missing stream',
      () => rowSummary(row({ index: 7 }), [sub], 'linux'),
      '内嵌 #7',
      'Embedded #7',
    ],
    [
      'a row with a file',
      () => rowSummary(row({ source: 'external', filePath: '/s/a.srt' }), [], 'linux'),
      '外部: a.srt',
      'File: a.srt',
    ],
    [
      'a row without a file',
      () => rowSummary(row({ source: 'external' }), [], 'linux'),
      '未选择',
      'Not chosen',
    ],
    ['a position', () => textOf(ALIGNMENT_OPTIONS, 2), '底部居中（默认）', 'Bottom center (default)'],
    [
      'a row source',
      () => textOf(SOURCE_OPTIONS, 'external'),
      '外部文件 (.srt / .ass)',
      'File (.srt / .ass)',
    ],
    [
      'a container group',
      () => CONTAINER_GROUPS[1].heading,
      '通用（字幕支持有限）',
      'Common (limited subtitles)',
    ],
    [
      'the subtitle warning',
      () => subtitleWarning('mov'),
      'MOV 容器不支持外挂字幕轨道',
      "MOV can't hold added subtitle tracks",
    ],
    [
      'the switch to MKV',
      mkvNotice,
      '已自动切换为 MKV 以支持字幕轨道',
      'Switched to MKV to hold the subtitles',
    ],
    [
      'a stream left out',
      () => carryReason(webm, 'mp4', 'data', 'tmcd'),
      'MP4 无法容纳此流',
      "MP4 can't hold this stream",
    ],
    [
      'what WebM takes',
      () => supportHint(webm, 'webm', 'WebM'),
      'WebM 仅支持 VP9 + Opus，请确认编码器兼容',
      'WebM only supports VP9 + Opus; check the encoders',
    ],
    [
      'top field first',
      () => fieldOrderText(video({ field_order: 'tt' })),
      '隔行扫描 (上场优先)',
      'Interlaced (top field first)',
    ],
    [
      'bottom field first',
      () => fieldOrderText(video({ field_order: 'bt' })),
      '隔行扫描 (下场优先)',
      'Interlaced (bottom field first)',
    ],
    ['a turned picture', () => rotationText(video({ rotation: -90 })), '旋转 90°', 'Rotated 90°'],
    ['an input being read', () => submitHint(true, ''), '正在读取文件信息...', 'Reading file info...'],
    [
      'an unreadable input',
      () => submitHint(false, 'x'),
      '输入文件无法读取，请选择其他文件',
      "Can't read the input file; choose another",
    ],
    [
      'what the page misses',
      () => submitHint(false, '', 'job.missing'),
      '请先选择输入和输出文件',
      'Choose the input and output first',
    ],
    ['nothing missing', () => submitHint(false, ''), '', ''],
    [
      'a refusal',
      () => failureText(new Error('disk full')),
      '添加失败: disk full',
      "Couldn't add: disk full",
    ],
  ])('%s', (_, make, zh, en) => {
    expect(make()).toEqual(zh)
    setLocale('en')
    expect(make()).toEqual(en)
  })

  const file: BatchFile = { path: '/v/a.mp4', info: { streams: [] }, error: '', reading: false }
  it.each([
    ['zh', '太长；太大'],
    ['en', 'too long; too big'],
  ] as const)('a batch file the check blocks gives its reasons joined (%s)', async (locale, reason) => {
    setLocale(locale)
    const texts = locale === 'zh' ? ['太长', '太大'] : ['too long', 'too big']
    const outcomes = await submitBatch(
      [file],
      () => '/o/a.mp4',
      (i, o) => ({ i, o }),
      {
        freeOutputPath: async (p) => p,
        checkTask: async () => texts.map((text) => ({ text, blocking: true, stream: -1, file: '' })),
        submit: async () => 'id',
      },
    )
    expect(outcomes).toEqual([{ path: '/v/a.mp4', id: '', reason }])
  })
})
