import { describe, expect, it } from 'vitest'
import {
  burnReady,
  newRow,
  rowReady,
  rowSummary,
  streamChoiceText,
  textSubtitleStreams,
  type StreamLike,
  type SubRow,
} from './burn'

const streams: StreamLike[] = [
  { index: 0, codec_type: 'video', codec_name: 'h264' },
  { index: 1, codec_type: 'subtitle', codec_name: 'hdmv_pgs_subtitle', tags: { language: 'eng' } },
  { index: 2, codec_type: 'subtitle', codec_name: 'subrip', tags: { language: 'eng', title: 'Full' } },
  { index: 3, codec_type: 'subtitle', codec_name: 'ass', tags: { language: '', title: 'Signs' } },
  { index: 4, codec_type: 'subtitle', codec_name: 'dvd_subtitle' },
  { index: 5, codec_type: 'subtitle', codec_name: 'mov_text', tags: {} },
  { index: 6, codec_type: 'subtitle', codec_name: 'webvtt' },
  { index: 7, codec_type: 'subtitle', codec_name: '' },
]
const usable = textSubtitleStreams(streams)

const row = (over: Partial<SubRow>): SubRow => ({ ...newRow([]), ...over })

describe('subtitle streams', () => {
  it('only text subtitles are offered', () => {
    expect(usable.map((s) => s.index)).toEqual([2, 3, 5, 6])
    expect(textSubtitleStreams(null)).toEqual([])
  })

  it.each([
    [streams[2]!, '内嵌 #2: subrip (eng / Full)'],
    [streams[3]!, '内嵌 #3: ass (Signs)'],
    [streams[5]!, '内嵌 #5: mov_text'],
  ])('stream choice %#', (s, text) => {
    expect(streamChoiceText(s)).toBe(text)
  })

  it.each([
    ['the first text stream', streams, 2],
    ['no text stream: 0', streams.slice(0, 2), 0],
    ['no probe result: 0', [], 0],
  ])('a new row takes %s', (_, list, index) => {
    expect(newRow(textSubtitleStreams(list))).toEqual({
      source: 'internal',
      index,
      filePath: '',
      language: '',
      alignment: 0,
      marginV: 0,
    })
  })
})

describe('row summary and readiness', () => {
  it.each([
    ['internal text stream', row({ index: 2 }), 'linux', '内嵌 #2: subrip (eng / Full)', true],
    ['internal without codec name', row({ index: 9 }), 'linux', '内嵌 #9', false],
    ['internal naming a bitmap stream', row({ index: 1 }), 'linux', '内嵌 #1', false],
    ['internal naming the video', row({ index: 0 }), 'linux', '内嵌 #0', false],
    ['external file', row({ source: 'external', filePath: '/s/a b.ass' }), 'linux', '外部: a b.ass', true],
    [
      'external, backslash in a Linux name',
      row({ source: 'external', filePath: '/s/x\\y.srt' }),
      'linux',
      '外部: x\\y.srt',
      true,
    ],
    [
      'external on Windows',
      row({ source: 'external', filePath: 'C:\\s\\a.srt' }),
      'windows',
      '外部: a.srt',
      true,
    ],
    ['external without a file', row({ source: 'external' }), 'linux', '未选择', false],
    ['external keeps its index', row({ source: 'external', index: 2 }), 'linux', '未选择', false],
    [
      'internal keeps its file',
      row({ index: 3, filePath: '/s/old.srt' }),
      'linux',
      '内嵌 #3: ass (Signs)',
      true,
    ],
  ] as const)('%s', (_, r, platform, summary, ready) => {
    expect(rowSummary(r, usable, platform)).toBe(summary)
    expect(rowReady(r, usable)).toBe(ready)
  })

  it('a stream with an empty codec name reads "?"', () => {
    expect(rowSummary(row({ index: 7 }), streams, 'linux')).toBe('内嵌 #7: ?')
  })

  const ext = row({ source: 'external', filePath: '/s/a.srt' })
  it.each([
    ['no rows', [], false],
    ['one external row without a file', [row({ source: 'external' })], false],
    ['plus an internal row on a text stream', [row({ source: 'external' }), row({ index: 2 })], true],
    ['one external file', [ext], true],
    ['an internal row on no usable stream holds the form back', [ext, row({ index: 0 })], false],
  ] as const)('%s', (_, rows, want) => {
    expect(burnReady('/v/in.mkv', '/v/out.mp4', rows, usable)).toBe(want)
  })

  it('needs input and output', () => {
    expect(burnReady('', '/v/out.mp4', [ext], usable)).toBe(false)
    expect(burnReady('/v/in.mkv', '', [ext], usable)).toBe(false)
  })
})
