import { describe, expect, it } from 'vitest'
import { formatFps } from './format'
import {
  isSubtitleCapable,
  mapStreams,
  remuxReady,
  remuxRecord,
  selectionAfterProbe,
  streamDescription,
  subtitleWarning,
  typeLetter,
  type RemuxStream,
} from './remux'

const streams: RemuxStream[] = [
  {
    index: 0,
    codec_type: 'video',
    codec_name: 'h264',
    width: 1920,
    height: 1080,
    r_frame_rate: '30000/1001',
  },
  {
    index: 1,
    codec_type: 'audio',
    codec_name: 'aac',
    bit_rate: '128000',
    tags: { language: 'jpn', title: '' },
  },
  { index: 2, codec_type: 'subtitle', codec_name: 'subrip', tags: { language: 'eng', title: 'Full' } },
  { index: 3, codec_type: 'data', codec_name: 'bin_data' },
  { index: 4, codec_type: 'attachment', codec_name: 'ttf' },
]

describe('selection', () => {
  it('new streams start on, except data and attachments', () => {
    expect(selectionAfterProbe({}, streams)).toEqual({ 0: true, 1: true, 2: true, 3: false, 4: false })
  })

  it('indexes seen before keep their switch; non-media streams are off on every probe', () => {
    const earlier = { 1: false, 3: true, 7: true }
    expect(selectionAfterProbe(earlier, streams)).toEqual({
      0: true,
      1: false,
      2: true,
      3: false,
      4: false,
      7: true,
    })
  })

  it.each([
    ['all on', { 0: true, 1: true, 2: true, 3: true, 4: true }, [0, 1, 2, 3, 4]],
    ['some off', { 1: false, 3: false, 4: false }, [0, 2]],
    ['indexes absent from the map count as on', {}, [0, 1, 2, 3, 4]],
    ['all off gives []', { 0: false, 1: false, 2: false, 3: false, 4: false }, []],
  ])('mapStreams: %s', (_, selection, want) => {
    expect(mapStreams(streams, selection)).toEqual(want)
  })

  it('mapStreams without a probe result is []', () => {
    expect(mapStreams(null, { 0: true })).toEqual([])
  })
})

describe('stream description', () => {
  it.each([
    [streams[0]!, 'h264  1920×1080  29.97 fps'],
    [{ index: 0, codec_type: 'video', codec_name: '' }, '?  ?×?  '],
    [streams[1]!, 'aac  jpn'],
    [{ index: 1, codec_type: 'audio', codec_name: 'aac', bit_rate: '128000' }, 'aac  128000'],
    [
      { index: 1, codec_type: 'audio', codec_name: 'aac', tags: { language: 'eng', title: 'Commentary' } },
      'aac  eng / Commentary',
    ],
    [streams[2]!, 'subrip  eng / Full'],
    [{ index: 2, codec_type: 'subtitle', codec_name: 'ass' }, 'ass  '],
    [streams[3]!, 'bin_data'],
  ] as Array<[RemuxStream, string]>)('%o', (s, want) => {
    expect(streamDescription(s, formatFps)).toBe(want)
  })

  it.each([
    ['video', 'V'],
    ['audio', 'A'],
    ['subtitle', 'S'],
    ['data', 'D'],
    ['', '?'],
  ])('type letter of %j', (type, letter) => {
    expect(typeLetter(type)).toBe(letter)
  })
})

describe('containers', () => {
  it.each([
    ['mkv', true],
    ['ts', false],
    ['mp4', false],
    ['mov', false],
  ])('%s carries subtitle files: %s', (c, yes) => {
    expect(isSubtitleCapable(c)).toBe(yes)
  })

  it('warning names the container in capitals', () => {
    expect(subtitleWarning('mov')).toBe('MOV 容器不支持外挂字幕轨道')
    expect(subtitleWarning('mp4')).toBe('MP4 容器不支持外挂字幕轨道')
  })

  it.each([
    ['mkv with a subtitle file', 'mkv', [{ kind: 'sub', path: '/s/a.srt' }], true],
    ['mp4 with a subtitle file (converted to mov_text)', 'mp4', [{ kind: 'sub', path: '/s/a.srt' }], true],
    ['ts with a subtitle file', 'ts', [{ kind: 'sub', path: '/s/a.srt' }], false],
    ['ts with an unchosen subtitle row', 'ts', [{ kind: 'sub', path: '' }], true],
    ['ts with an audio file', 'ts', [{ kind: 'audio', path: '/a/dub.m4a' }], true],
  ] as const)('ready: %s', (_, container, extras, want) => {
    expect(remuxReady('/v/in.mkv', '/v/out.x', container, extras)).toBe(want)
    expect(remuxReady('', '/v/out.x', container, extras)).toBe(false)
    expect(remuxReady('/v/in.mkv', '', container, extras)).toBe(false)
  })
})

it('remux record leaves out rows without a file, in row order', () => {
  const extras = [
    { kind: 'sub', path: '/s/en.srt' },
    { kind: 'audio', path: '' },
    { kind: 'audio', path: '/a/dub.m4a' },
    { kind: 'sub', path: '' },
    { kind: 'sub', path: '/s/fr.ass' },
  ] as const
  expect(remuxRecord('mkv', streams, { 1: false }, extras)).toEqual({
    outputFormat: 'mkv',
    mapStreams: [0, 2, 3, 4],
    subFiles: ['/s/en.srt', '/s/fr.ass'],
    audioFiles: ['/a/dub.m4a'],
  })
})
