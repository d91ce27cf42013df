import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import StreamInfo from './StreamInfo.vue'
import type { MediaInfo } from '../types'

/** The texts of an element's parts, one space apart, as a reader sees them. */
const words = (w: { element: Element }) =>
  Array.from(w.element.children)
    .map((c) => (c.textContent ?? '').trim())
    .filter((t) => t !== '')
    .join(' ')

const movie: MediaInfo = {
  streams: [
    {
      index: 0,
      codec_type: 'video',
      codec_name: 'h264',
      width: 1920,
      height: 1080,
      r_frame_rate: '30000/1001',
      bit_rate: '4500000',
      duration: '125.5',
      tags: { language: 'und', title: '' },
    },
    {
      index: 1,
      codec_type: 'audio',
      codec_name: 'aac',
      bit_rate: '128000',
      tags: { language: 'jpn', title: 'Commentary' },
    },
    { index: 2, codec_type: 'audio', codec_name: '', tags: { language: 'eng', title: '' } },
    { index: 3, codec_type: 'subtitle', codec_name: 'subrip', tags: { language: 'chi', title: '' } },
    { index: 4, codec_type: 'data', codec_name: 'bin_data', tags: {} },
    { index: 5, codec_type: 'attachment', codec_name: 'ttf', tags: {} },
    {
      index: 6,
      codec_type: 'video',
      codec_name: 'mjpeg',
      width: 0,
      height: 0,
      r_frame_rate: '0/0',
      bit_rate: '0',
      tags: {},
    },
  ],
  format: { duration: '3725.4', size: '1503238554', bit_rate: '3200000' },
}

/** A plain video stream to add scan and rotation to. */
const scan = {
  index: 0,
  codec_type: 'video',
  codec_name: 'h264',
  width: 720,
  height: 576,
  r_frame_rate: '25/1',
}

describe('summary', () => {
  it.each([
    ['a movie', movie, 'V h264 · 1920×1080 · 29.97 fps · 4.5 Mbps | 2 视频轨 2 音轨 1 字幕轨'],
    [
      'a pure audio file',
      { streams: [{ index: 0, codec_type: 'audio', codec_name: 'mp3', tags: {} }], format: {} },
      '无视频轨 | 0 视频轨 1 音轨 0 字幕轨',
    ],
    [
      'a 0/0 frame rate and no bit rate',
      {
        streams: [
          {
            index: 0,
            codec_type: 'video',
            codec_name: 'png',
            width: 64,
            height: 48,
            r_frame_rate: '0/0',
            tags: {},
          },
        ],
      },
      'V png · 64×48 · 0.00 fps | 1 视频轨 0 音轨 0 字幕轨',
    ],
    ['no stream list', { streams: null, format: { duration: '1' } }, '无视频轨 | 0 视频轨 0 音轨 0 字幕轨'],
    [
      'a turned, interlaced first video',
      {
        streams: [
          { ...scan, rotation: -90, field_order: 'tt' },
          { ...scan, index: 1, rotation: 180 },
        ],
      },
      'V h264 · 720×576 · 25.00 fps · 旋转 90° · 隔行 | 2 视频轨 0 音轨 0 字幕轨',
    ],
    [
      'an upright, progressive first video after which a turned one follows',
      {
        streams: [
          { ...scan, rotation: 0, field_order: 'progressive' },
          { ...scan, index: 1, rotation: 90, field_order: 'bb' },
        ],
      },
      'V h264 · 720×576 · 25.00 fps | 2 视频轨 0 音轨 0 字幕轨',
    ],
  ])('%s', (_, info, want) => {
    const w = mount(StreamInfo, { props: { info: info as MediaInfo } })
    expect(words(w.get('.si-summary'))).toBe(want)
    expect(w.find('.si-details').exists()).toBe(false)
  })

  it('shows nothing without a probe result', () => {
    expect(
      mount(StreamInfo, { props: { info: null } })
        .find('.stream-info')
        .exists(),
    ).toBe(false)
  })
})

describe('expanded list', () => {
  it('lists video, audio and subtitle rows, title over language, other types left out', async () => {
    const w = mount(StreamInfo, { props: { info: movie } })
    await w.get('.si-summary').trigger('click')
    expect(w.get('.si-arrow').classes()).toContain('turned')
    expect(w.get('.si-duration').text()).toBe('时长 1时2分5秒 · 1.4 GB · 3.2 Mbps')
    const rows = (group: string) => w.findAll(`.si-group-${group} .si-row`).map(words)
    expect(w.get('.si-group-video .si-group-head').text()).toBe('视频')
    expect(rows('video')).toEqual(['#0 h264 1920×1080 29.97 fps 4.5 Mbps 2分5秒 und', '#6 mjpeg'])
    expect(rows('audio')).toEqual(['#1 aac 128 kbps Commentary', '#2 ? eng'])
    expect(rows('subtitle')).toEqual(['#3 subrip chi'])
    expect(w.findAll('.si-name').map((e) => e.text())).toEqual(['und', 'Commentary', 'eng', 'chi'])
    expect(w.text()).not.toContain('bin_data')
    expect(w.text()).not.toContain('ttf')

    await w.get('.si-summary').trigger('click')
    expect(w.find('.si-details').exists()).toBe(false)
  })

  it.each([
    ['no duration', { size: '1024', bit_rate: '1000' }, null],
    ['duration only', { duration: '59.99' }, '时长 59秒'],
    ['duration and bit rate', { duration: '60', bit_rate: '999' }, '时长 1分0秒 · 999 bps'],
  ])('the duration line with %s', async (_, format, want) => {
    const w = mount(StreamInfo, { props: { info: { streams: [], format } } })
    await w.get('.si-summary').trigger('click')
    const line = w.find('.si-duration')
    expect(line.exists() ? line.text() : null).toBe(want)
    expect(w.findAll('.si-group')).toHaveLength(0)
  })

  it('stays expanded for a new probe result', async () => {
    const w = mount(StreamInfo, { props: { info: movie } })
    await w.get('.si-summary').trigger('click')
    await w.setProps({ info: { streams: [], format: {} } })
    expect(w.find('.si-details').exists()).toBe(true)
  })
})

describe('picture facts', () => {
  it.each([
    [{ rotation: 90 }, ['旋转 90°']],
    [{ rotation: -90, field_order: 'progressive' }, ['旋转 90°']],
    [{ rotation: 180, field_order: 'tt' }, ['旋转 180°', '隔行扫描 (上场优先)']],
    [{ field_order: 'tb' }, ['隔行扫描 (上场优先)']],
    [{ field_order: 'bb' }, ['隔行扫描 (下场优先)']],
    [{ field_order: 'bt' }, ['隔行扫描 (下场优先)']],
    [{ rotation: 0, field_order: 'progressive' }, []],
    [{ field_order: 'unknown' }, []],
  ])('the expanded row of a video %o carries %o', async (facts, want) => {
    const w = mount(StreamInfo, { props: { info: { streams: [{ ...scan, ...facts }] } } })
    await w.get('.si-summary').trigger('click')
    const tags = w.findAll('.si-group-video .si-tag').map((t) => t.text())
    expect(tags).toEqual(['720×576', '25.00 fps', ...want])
  })
})

describe('warnings', () => {
  const cut = '文件可能不完整: 标称 10.0 秒, 结尾的数据读不到'

  it('shows every warning as its own line, as text, without expanding', () => {
    const info: MediaInfo = { streams: [scan], warnings: [cut, '<b>x</b>'] }
    const w = mount(StreamInfo, { props: { info } })
    const box = w.get('[data-testid="input-warnings"]')
    expect(box.attributes('role')).toBe('alert')
    expect(box.findAll('.si-warning').map((l) => l.text())).toEqual([cut, '<b>x</b>'])
    expect(box.find('b').exists()).toBe(false)
    expect(w.get('.si-summary').text()).not.toContain(cut)
    expect(w.find('.si-details').exists()).toBe(false)
  })

  it.each([
    ['absent', undefined],
    ['null', null],
    ['empty', []],
    ['only empty texts', ['']],
  ])('shows no warning box when the list is %s', (_, warnings) => {
    const w = mount(StreamInfo, { props: { info: { streams: [scan], warnings } } })
    expect(w.find('[data-testid="input-warnings"]').exists()).toBe(false)
    expect(w.find('[role="alert"]').exists()).toBe(false)
  })
})
