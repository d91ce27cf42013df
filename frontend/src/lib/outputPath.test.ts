import { describe, expect, it } from 'vitest'
import {
  codecTag,
  dateStamp,
  defaultOutputPath,
  fileNameOf,
  pageRule,
  type OutputPathParts,
} from './outputPath'

const march27 = new Date(2025, 2, 27, 23, 59)

describe('defaultOutputPath', () => {
  const base: OutputPathParts = {
    input: 'D:\\v\\clip.mov',
    outputDir: '',
    rule: '{name}_{codec}',
    codec: 'libx265',
    ext: 'mkv',
    platform: 'windows',
    now: march27,
  }
  const cases: Array<[string, Partial<OutputPathParts>, string]> = [
    ['beside the input', {}, 'D:\\v\\clip_HEVC.mkv'],
    ['last extension only', { input: 'D:\\clips\\a.b.mkv', codec: 'libx264' }, 'D:\\clips\\a.b_H264.mkv'],
    ['name without a dot stays whole', { input: 'D:\\clips\\clip' }, 'D:\\clips\\clip_HEVC.mkv'],
    ['configured folder', { outputDir: 'E:\\out' }, 'E:\\out\\clip_HEVC.mkv'],
    ['folder ending in a backslash', { outputDir: 'E:\\out\\' }, 'E:\\out\\clip_HEVC.mkv'],
    ['folder ending in a slash', { outputDir: 'E:/out/' }, 'E:/out\\clip_HEVC.mkv'],
    ['drive root as folder', { outputDir: 'E:\\' }, 'E:\\clip_HEVC.mkv'],
    ['slashes in the input', { input: 'C:/v/clip.mp4' }, 'C:/v\\clip_HEVC.mkv'],
    [
      'date on a fixed day',
      { input: 'D:\\v\\clip.mp4', rule: '{name}_{date}', ext: 'mp4' },
      'D:\\v\\clip_20250327.mp4',
    ],
    ['rule without placeholders', { rule: '{name}_encoded' }, 'D:\\v\\clip_encoded.mkv'],
    [
      'one occurrence each',
      { rule: '{name}-{name}-{codec}-{codec}' },
      'D:\\v\\clip-{name}-HEVC-{codec}'.concat('.mkv'),
    ],
    ['$ patterns inserted literally', { input: "D:\\v\\a$&b$1$'$$.mp4" }, "D:\\v\\a$&b$1$'$$_HEVC.mkv"],
    [
      'codec already resolved',
      { rule: '{name}_copy_{codec}', codec: undefined },
      'D:\\v\\clip_copy_{codec}.mkv',
    ],
    ['bare file name stays bare', { input: 'clip.mp4' }, 'clip_HEVC.mkv'],
    ['a leading dot starts the name', { input: 'D:\\v\\.hidden' }, 'D:\\v\\.hidden_HEVC.mkv'],
    ['a dotted name loses only its extension', { input: 'D:\\v\\.hidden.mp4' }, 'D:\\v\\.hidden_HEVC.mkv'],
  ]
  it.each(cases)('windows: %s', (_, over, want) => {
    expect(defaultOutputPath({ ...base, ...over })).toBe(want)
  })

  const linux: Array<[string, Partial<OutputPathParts>, string]> = [
    ['beside the input', { input: '/home/u/v/clip.mov' }, '/home/u/v/clip_HEVC.mkv'],
    ['backslash is part of the name', { input: '/home/u/a\\b.mp4' }, '/home/u/a\\b_HEVC.mkv'],
    ['backslash is part of the folder', { input: '/home/u/x\\y/clip.mp4' }, '/home/u/x\\y/clip_HEVC.mkv'],
    ['folder ending in a slash', { input: '/a/clip.mp4', outputDir: '/srv/out/' }, '/srv/out/clip_HEVC.mkv'],
    [
      'folder ending in a backslash is kept',
      { input: '/a/clip.mp4', outputDir: '/srv/out\\' },
      '/srv/out\\/clip_HEVC.mkv',
    ],
    ['root as folder', { input: '/a/clip.mp4', outputDir: '/' }, '/clip_HEVC.mkv'],
    ['input at the root', { input: '/clip.mp4' }, '/clip_HEVC.mkv'],
    ['dot in a folder only', { input: '/a.d/clip' }, '/a.d/clip_HEVC.mkv'],
  ]
  it.each(linux)('linux: %s', (_, over, want) => {
    expect(defaultOutputPath({ ...base, platform: 'linux', ...over })).toBe(want)
  })
})

describe('pageRule', () => {
  it.each([
    ['', '{name}_remux', 'copy', '{name}_remux'],
    ['{name}_{codec}', '{name}_remux', 'copy', '{name}_copy'],
    ['{name}_{codec}', '{name}_burn', 'burn', '{name}_burn'],
    ['{codec}{codec}', '{name}_burn', 'burn', 'burn{codec}'],
  ])('%j with fallback %j', (configured, fallback, word, want) => {
    expect(pageRule(configured, fallback, word)).toBe(want)
  })

  it('burn rule from "{name}_{codec}" proposes movie_burn.mp4 beside the input', () => {
    const rule = pageRule('{name}_{codec}', '{name}_burn', 'burn')
    const out = defaultOutputPath({
      input: 'D:\\v\\movie.mkv',
      outputDir: '',
      rule,
      ext: 'mp4',
      platform: 'windows',
      now: march27,
    })
    expect(out).toBe('D:\\v\\movie_burn.mp4')
  })
})

describe('codecTag', () => {
  it.each([
    ['libx264', 'H264'],
    ['libx265', 'HEVC'],
    ['libsvtav1', 'AV1'],
    ['h264_nvenc', 'H264-NV'],
    ['hevc_nvenc', 'HEVC-NV'],
    ['av1_nvenc', 'AV1-NV'],
    ['h264_qsv', 'H264-QSV'],
    ['hevc_qsv', 'HEVC-QSV'],
    ['av1_qsv', 'AV1-QSV'],
    ['h264_amf', 'H264-AMF'],
    ['hevc_amf', 'HEVC-AMF'],
    ['av1_amf', 'AV1-AMF'],
    ['libvpx', 'VP8'],
    ['libvpx_vp9', 'VP9'],
    ['mpeg4', 'MPEG4'],
    ['libaom_av1', 'AV1'],
    // fallback: one leading "lib" off, every "_" to "-"
    ['h264_mf', 'h264-mf'],
    ['libfoo_bar_baz', 'foo-bar-baz'],
    ['liblib', 'lib'],
    ['xlib_264', 'xlib-264'],
    ['', ''],
    // names of object members are encoders like any other
    ['constructor', 'constructor'],
    ['__proto__', '--proto--'],
  ])('%j gives %j', (encoder, tag) => {
    expect(codecTag(encoder)).toBe(tag)
  })
})

describe('dateStamp and fileNameOf', () => {
  it('pads month and day', () => {
    expect(dateStamp(new Date(2026, 0, 5))).toBe('20260105')
  })
  it.each([
    ['windows', 'C:\\a\\b.srt', 'b.srt'],
    ['windows', 'C:/a/b.srt', 'b.srt'],
    ['linux', '/a/b\\c.srt', 'b\\c.srt'],
    ['linux', '/a/', '/a/'],
    ['linux', 'b.srt', 'b.srt'],
  ] as const)('%s %j', (platform, path, want) => {
    expect(fileNameOf(path, platform)).toBe(want)
  })
})
