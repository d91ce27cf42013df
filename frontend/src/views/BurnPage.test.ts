import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import BurnPage from './BurnPage.vue'
import {
  addedTasks,
  byId,
  chooseInput,
  disabled,
  optionTexts,
  jobPageTests,
  submit,
  value,
} from '../testing/page'
import { expectSent } from '../testing/expect'
import type { GPUInfo, MediaInfo } from '../types'
import { setLocale } from '../i18n'

const gpus: GPUInfo[] = [
  {
    name: 'RX 7600',
    vendor: 'amd',
    encoders: [{ name: 'h264_amf', codec: 'h264', label: 'H.264 AMF', available: true }],
  },
  {
    name: 'CPU',
    vendor: 'cpu',
    encoders: [{ name: 'libx264', codec: 'h264', label: 'H.264 (libx264)', available: true }],
  },
]
const movie: MediaInfo = {
  streams: [
    { index: 0, codec_type: 'video', codec_name: 'h264', width: 320, height: 240, r_frame_rate: '25/1' },
    { index: 1, codec_type: 'subtitle', codec_name: 'hdmv_pgs_subtitle' },
    { index: 2, codec_type: 'subtitle', codec_name: 'subrip', tags: { language: 'eng', title: '' } },
    { index: 3, codec_type: 'subtitle', codec_name: 'ass', tags: { language: 'jpn', title: 'Signs' } },
  ],
  format: {},
}

const start = jobPageTests(movie, {
  SelectInputFile: '/v/movie.mkv',
  SelectSubtitleFile: '/s/signs.ass',
  GetConfig: { outputDir: '', namingRule: '{name}_{codec}' },
  SelectOutputFile: '/o/picked.mp4',
})
const setup = (answers: Record<string, unknown> = {}, platform = 'linux') =>
  start(BurnPage, answers, { platform, props: { gpuInfo: gpus } })

const all = (w: VueWrapper, id: string) => w.findAll(`[data-testid="${id}"]`)

describe('BurnPage', () => {
  it('shows its texts', async () => {
    const { wrapper } = setup()
    expect(optionTexts(wrapper, 'hw-accel')).toEqual(['CPU 软件编码', 'RX 7600 (VAAPI)'])

    await byId(wrapper, 'add-row').trigger('click')
    expect(wrapper.find('[data-testid="empty-hint"]').exists()).toBe(false)
    const row = byId(wrapper, 'row-0').text()
    for (const t of ['字幕 #1', '来源', '字幕轨道']) expect(row).toContain(t)
    expect(optionTexts(wrapper, 'row-source')).toEqual(['内部轨道', '外部文件 (.srt / .ass)'])
    await byId(wrapper, 'row-source').setValue('external')
    expect(byId(wrapper, 'row-0').text()).toContain('字幕文件')
    expect(byId(wrapper, 'row-file').attributes('data-placeholder')).toBe('选择 .srt/.ass 文件')
    expect(byId(wrapper, 'row-advanced').attributes('title')).toBe('高级设置')
    await byId(wrapper, 'row-advanced').trigger('click')
    expect(byId(wrapper, 'row-advanced').attributes('title')).toBe('收起高级设置')
    expect(byId(wrapper, 'row-advanced-fields').text()).toContain('屏幕位置')
    expect(byId(wrapper, 'row-advanced-fields').text()).toContain('垂直偏移 (px)')
    expect(optionTexts(wrapper, 'row-alignment')).toEqual([
      '不指定',
      '底部居中（默认）',
      '顶部居中',
      '中部居中',
    ])
  })

  it('offers only text subtitle streams and starts a row on the first', async () => {
    const { wrapper } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'add-row').trigger('click')
    expect(optionTexts(wrapper, 'row-stream')).toEqual([
      '内嵌 #2: subrip (eng)',
      '内嵌 #3: ass (jpn / Signs)',
    ])
    expect(value(wrapper, 'row-stream')).toBe('2')
    expect(byId(wrapper, 'row-summary').text()).toBe('内嵌 #2: subrip (eng)')
    expect(value(wrapper, 'output-path')).toBe('/v/movie_burn.mp4')
  })

  it('an input without subtitle streams: index 0, empty select, not ready', async () => {
    const { wrapper } = setup({ GetMediaInfo: { streams: movie.streams!.slice(0, 2), format: {} } })
    await chooseInput(wrapper)
    await byId(wrapper, 'add-row').trigger('click')
    expect(byId(wrapper, 'row-stream').findAll('option')).toHaveLength(0)
    expect(byId(wrapper, 'row-summary').text()).toBe('内嵌 #0')
    expect(disabled(wrapper)).toBe(true)
  })

  it('an external row without a file keeps the button disabled; an internal row enables it', async () => {
    const { wrapper } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'add-row').trigger('click')
    await byId(wrapper, 'row-source').setValue('external')
    expect(byId(wrapper, 'row-summary').text()).toBe('未选择')
    expect(disabled(wrapper)).toBe(true)
    await byId(wrapper, 'add-row').trigger('click')
    expect(disabled(wrapper)).toBe(false)
  })

  it('advanced fields stay with their position when a row is deleted', async () => {
    const { wrapper } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'add-row').trigger('click')
    await byId(wrapper, 'add-row').trigger('click')
    await all(wrapper, 'row-advanced')[0]!.trigger('click')
    expect(all(wrapper, 'row-advanced-fields')).toHaveLength(1)
    await all(wrapper, 'row-source')[1]!.setValue('external')
    await all(wrapper, 'row-delete')[0]!.trigger('click')
    expect(all(wrapper, 'row-summary').map((s) => s.text())).toEqual(['未选择'])
    expect(all(wrapper, 'row-advanced-fields')).toHaveLength(1)
    expect(byId(wrapper, 'row-0').text()).toContain('字幕 #1')
  })

  it.each([
    ['linux', 'vaapi'],
    ['windows', 'd3d11va'],
  ])('%s: AMF sets preset and accelerator (%s) but not the output path', async (platform, accel) => {
    const { wrapper } = setup({}, platform)
    await chooseInput(wrapper)
    await byId(wrapper, 'video-codec').setValue('h264_amf')
    expect(value(wrapper, 'preset')).toBe('balanced')
    expect(value(wrapper, 'hw-accel')).toBe(accel)
    expect(value(wrapper, 'output-path')).not.toBe('')
  })

  it.each([
    ['linux', '/v/movie.mkv', '/v/movie_burn.mp4', 'vaapi'],
    ['windows', 'D:\\v\\movie.mkv', 'D:\\v\\movie_burn.mp4', 'd3d11va'],
  ])('%s: sends the exact record, add first, then resets', async (platform, input, output, accel) => {
    const { wrapper, fake } = setup({ SelectInputFile: input }, platform)
    await chooseInput(wrapper)
    await byId(wrapper, 'add-row').trigger('click')
    await byId(wrapper, 'add-row').trigger('click')
    await all(wrapper, 'row-stream')[0]!.setValue('3')
    await all(wrapper, 'row-source')[1]!.setValue('external')
    await byId(wrapper, 'row-browse').trigger('click')
    await flushPromises()
    for (const i of [0, 1]) await all(wrapper, 'row-advanced')[i]!.trigger('click')
    await all(wrapper, 'row-alignment')[0]!.setValue('6')
    await all(wrapper, 'row-margin')[0]!.setValue('40')
    await all(wrapper, 'row-alignment')[1]!.setValue('2')
    await byId(wrapper, 'crf-slider').setValue('20')
    await byId(wrapper, 'preset').setValue('slow')
    await byId(wrapper, 'hw-accel').setValue(accel)
    await submit(wrapper)

    expectSent(wrapper, fake, {
      type: 'burn_subtitle',
      inputFile: input,
      outputFile: output,
      parts: {
        encode: {
          videoCodec: 'libx264',
          audioCodec: 'copy',
          hwEncoder: '',
          width: 0,
          height: 0,
          fps: 0,
          videoBitrate: '',
          audioBitrate: '',
          crf: 20,
          preset: 'slow',
          pixelFormat: '',
          deinterlace: false,
          mapStreams: null,
        },
        subtitle: {
          subtitles: [
            { source: 'internal', index: 3, filePath: '', language: '', alignment: 6, marginV: 40 },
            {
              source: 'external',
              index: 2,
              filePath: '/s/signs.ass',
              language: '',
              alignment: 2,
              marginV: 0,
            },
          ],
        },
      },
      order: ['AddTask', 'SetHWAccel', 'StartTask'],
      accel: accel,
      id: 'id-1',
    })

    // reset: rows, paths, summary and settings; the accelerator stays
    expect(wrapper.text()).toContain('点击"+ 添加字幕"选择内嵌字幕轨道或外部字幕文件')
    expect(byId(wrapper, 'crf-value').text()).toBe('23')
    expect(value(wrapper, 'preset')).toBe('medium')
    expect(value(wrapper, 'hw-accel')).toBe(accel)
  })

  it('an emptied offset box is sent as it is; the refusal keeps the rows', async () => {
    const { wrapper, fake } = setup({ AddTask: new Error('json: cannot unmarshal string into marginV') })
    await chooseInput(wrapper)
    await byId(wrapper, 'add-row').trigger('click')
    await byId(wrapper, 'row-advanced').trigger('click')
    await byId(wrapper, 'row-margin').setValue('')
    await submit(wrapper)
    expect(byId(wrapper, 'page-notice').text()).toBe('添加失败: json: cannot unmarshal string into marginV')
    const [task] = addedTasks<{ subtitle: { subtitles: Array<{ marginV: unknown }> } }>(fake)
    expect(task.subtitle.subtitles[0]!.marginV).toBe('')
    expect(fake.callsOf('StartTask')).toEqual([])
    expect(all(wrapper, 'row-summary')).toHaveLength(1)
    expect(value(wrapper, 'input-path')).toBe('/v/movie.mkv')
  })

  it('a failed probe clears the summary and the output; internal rows keep their index', async () => {
    const { wrapper, fake } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'add-row').trigger('click')
    fake.answers.GetMediaInfo = new Error('exit status 1')
    fake.answers.SelectInputFile = '/v/broken.mkv'
    await chooseInput(wrapper)
    expect(byId(wrapper, 'row-stream').findAll('option')).toHaveLength(0)
    expect(byId(wrapper, 'row-summary').text()).toBe('内嵌 #2')
    expect(value(wrapper, 'output-path')).toBe('')
    expect(disabled(wrapper)).toBe(true)
  })
})

describe('BurnPage reasons', () => {
  it.each([
    [
      'only a PGS subtitle',
      [movie.streams![0], movie.streams![1]],
      '输入没有可烧录的文本字幕轨道（PGS 等图形字幕无法烧录），请改用外部字幕文件',
    ],
    [
      'no subtitle at all',
      [movie.streams![0]],
      '输入没有可烧录的文本字幕轨道（PGS 等图形字幕无法烧录），请改用外部字幕文件',
    ],
  ])('an input with %s holds submit back and says why', async (_, streams, reason) => {
    const { wrapper } = setup({ GetMediaInfo: { streams, format: {} } })
    await chooseInput(wrapper)
    await byId(wrapper, 'add-row').trigger('click')
    expect(disabled(wrapper)).toBe(true)
    expect(byId(wrapper, 'submit-hint').text()).toBe(reason)
    await byId(wrapper, 'row-source').setValue('external')
    await byId(wrapper, 'row-browse').trigger('click')
    await flushPromises()
    expect(disabled(wrapper)).toBe(false)
  })
})

describe('BurnPage in English', () => {
  it('names its rows, their choices and their summaries', async () => {
    setLocale('en')
    const { wrapper } = setup()
    expect(wrapper.get('.view-title').text()).toBe('Burn subtitles')
    expect(byId(wrapper, 'empty-hint').text()).toBe(
      'Click "+ Add subtitle" to pick an embedded track or a subtitle file',
    )
    expect(optionTexts(wrapper, 'hw-accel')).toEqual(['CPU (software)', 'RX 7600 (VAAPI)'])
    await chooseInput(wrapper)
    await byId(wrapper, 'add-row').trigger('click')
    expect(byId(wrapper, 'row-0').text()).toContain('Subtitle #1')
    expect(optionTexts(wrapper, 'row-stream')).toEqual([
      'Embedded #2: subrip (eng)',
      'Embedded #3: ass (jpn / Signs)',
    ])
    expect(byId(wrapper, 'row-summary').text()).toBe('Embedded #2: subrip (eng)')
    expect(byId(wrapper, 'row-delete').attributes('aria-label')).toBe('Delete subtitle #1')
    expect(optionTexts(wrapper, 'row-source')).toEqual(['Embedded track', 'File (.srt / .ass)'])
    await byId(wrapper, 'row-source').setValue('external')
    expect(byId(wrapper, 'row-summary').text()).toBe('Not chosen')
    await byId(wrapper, 'row-browse').trigger('click')
    await flushPromises()
    expect(byId(wrapper, 'row-summary').text()).toBe('File: signs.ass')
    await byId(wrapper, 'row-advanced').trigger('click')
    expect(byId(wrapper, 'row-advanced').attributes('title')).toBe('Hide advanced')
    expect(optionTexts(wrapper, 'row-alignment')[2]).toBe('Top center')
    expect(wrapper.text()).toContain('Quality / CRF (lower is better)')
  })

  it('counts the tracks with their plural and tells a refusal', async () => {
    setLocale('en')
    const { wrapper } = setup({ AddTask: new Error('json: bad marginV') })
    await chooseInput(wrapper)
    expect(wrapper.findAll('.si-count').map((c) => c.text())).toEqual(['1 video', '0 audio', '3 subtitles'])
    await byId(wrapper, 'add-row').trigger('click')
    await submit(wrapper)
    expect(byId(wrapper, 'page-notice').text()).toBe("Couldn't add: json: bad marginV")
  })
})
