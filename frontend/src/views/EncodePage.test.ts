import { flushPromises } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import EncodePage from './EncodePage.vue'
import { addedTasks, byId, chooseInput, has, optionTexts, jobPageTests, submit, value } from '../testing/page'
import { expectSent } from '../testing/expect'
import answer from '../testing/rules.json'
import type { GPUInfo, MediaInfo } from '../types'
import { setLocale } from '../i18n'

const gpus: GPUInfo[] = [
  {
    name: 'RTX 4060',
    vendor: 'nvidia',
    encoders: [
      { name: 'h264_nvenc', codec: 'h264', label: 'H.264 NVENC', available: true },
      { name: 'av1_nvenc', codec: 'av1', label: 'AV1 NVENC', available: false },
    ],
  },
  {
    name: 'CPU',
    vendor: 'cpu',
    encoders: [
      { name: 'libx264', codec: 'h264', label: 'H.264 (libx264)', available: true },
      { name: 'libsvtav1', codec: 'av1', label: 'AV1 (libsvtav1)', available: true },
    ],
  },
]
const clip: MediaInfo = {
  streams: [
    { index: 0, codec_type: 'video', codec_name: 'h264', width: 320, height: 240, r_frame_rate: '25/1' },
  ],
  format: { duration: '2.0' },
}

const start = jobPageTests(clip, {
  SelectInputFile: '/media/in/clip.mov',
  GetConfig: { theme: '', preferredAccel: '', outputDir: '', namingRule: '' },
  SelectOutputFile: '/elsewhere/picked.mp4',
})
const setup = (answers: Record<string, unknown> = {}, platform = 'linux') =>
  start(EncodePage, answers, { platform, props: { gpuInfo: gpus } })

describe('EncodePage', () => {
  it('shows its texts', () => {
    const { wrapper } = setup()
    expect(byId(wrapper, 'width').attributes('placeholder')).toBe('1920')
    expect(byId(wrapper, 'height').attributes('placeholder')).toBe('1080')
    expect(optionTexts(wrapper, 'hw-accel')).toEqual(['CPU 软件编码', 'RTX 4060 (CUDA)'])
    expect(
      byId(wrapper, 'video-codec')
        .findAll('optgroup')
        .map((g) => g.attributes('label')),
    ).toEqual(['RTX 4060', '软件编码'])
    expect(optionTexts(wrapper, 'audio-codec')).toEqual(['AAC', 'Opus', 'MP3', '复制（不重新编码）'])
    expect(byId(wrapper, 'submit').attributes('disabled')).toBeDefined()
  })

  it('the CRF guide opens while the mark is hovered or focused; the slider is named', async () => {
    const { wrapper } = setup()
    expect(wrapper.find('[data-testid="crf-guide"]').exists()).toBe(false)
    await byId(wrapper, 'crf-mark').trigger('mouseenter')
    const guide = byId(wrapper, 'crf-guide').text()
    for (const t of [
      'CRF / CQ 参考',
      '1–10',
      '视觉无损，文件极大',
      '30+',
      '明显损失',
      'H.265/HEVC 同 CQ 约省 30–50% 体积',
    ]) {
      expect(guide).toContain(t)
    }
    await byId(wrapper, 'crf-mark').trigger('mouseleave')
    expect(wrapper.find('[data-testid="crf-guide"]').exists()).toBe(false)
    await byId(wrapper, 'crf-mark').trigger('focus')
    expect(wrapper.find('[data-testid="crf-guide"]').exists()).toBe(true)
    await byId(wrapper, 'crf-mark').trigger('blur')
    expect(wrapper.find('[data-testid="crf-guide"]').exists()).toBe(false)
    expect(byId(wrapper, 'crf-slider').attributes('aria-label')).toBe('CRF / CQ (越小质量越高)')
  })

  it.each([
    ['linux', '/media/in/clip.mov', '/media/in/clip_H264.mp4', '/media/in/clip_H264-NV.webm'],
    ['windows', 'D:\\v\\clip.mov', 'D:\\v\\clip_H264.mp4', 'D:\\v\\clip_H264-NV.webm'],
  ])('%s: proposes the output path and follows codec and format', async (platform, input, first, later) => {
    const { wrapper } = setup({ SelectInputFile: input }, platform)
    await chooseInput(wrapper)
    expect(value(wrapper, 'input-path')).toBe(input)
    expect(value(wrapper, 'output-path')).toBe(first)
    expect(wrapper.text()).toContain('1 视频轨')

    await byId(wrapper, 'video-codec').setValue('h264_nvenc')
    await byId(wrapper, 'output-format').setValue('webm')
    expect(value(wrapper, 'output-path')).toBe(later)
    expect(value(wrapper, 'preset')).toBe('p4')
    expect(value(wrapper, 'hw-accel')).toBe('cuda')
    expect(byId(wrapper, 'webm-hint').text()).toBe('WebM 仅支持 VP8/VP9/AV1 + Opus/Vorbis，请确认编码器兼容')
  })

  it('takes output folder and naming rule from the configuration before each probe', async () => {
    const { wrapper } = setup({ GetConfig: { outputDir: '/srv/out/', namingRule: '{name}_encoded' } })
    await chooseInput(wrapper)
    expect(value(wrapper, 'output-path')).toBe('/srv/out/clip_encoded.mp4')
  })

  it('sends the exact record, in the order add, accelerator, start, then resets', async () => {
    const { wrapper, fake } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'video-codec').setValue('h264_nvenc')
    await byId(wrapper, 'output-format').setValue('mkv')
    await byId(wrapper, 'mode-custom').setValue()
    await byId(wrapper, 'rate-mode').setValue('bitrate')
    await byId(wrapper, 'bitrate-unit').setValue('M')
    await byId(wrapper, 'width').setValue('1280')
    await byId(wrapper, 'fps').setValue('23.976')
    await byId(wrapper, 'audio-codec').setValue('libopus')
    await submit(wrapper)

    expectSent(wrapper, fake, {
      type: 'encode',
      inputFile: '/media/in/clip.mov',
      outputFile: '/media/in/clip_H264-NV.mkv',
      parts: {
        encode: {
          videoCodec: 'h264_nvenc',
          audioCodec: 'libopus',
          hwEncoder: '',
          width: 1280,
          height: 0,
          fps: 23.976,
          videoBitrate: '5000M',
          audioBitrate: '192k',
          crf: 0,
          preset: 'p4',
          pixelFormat: '',
          deinterlace: false,
          targetSize: 0,
          mapStreams: null,
        },
      },
      order: ['AddTask', 'SetHWAccel', 'StartTask'],
      accel: 'cuda',
      id: 'id-1',
    })

    // reset: input, output, summary, accelerator, rate mode and settings; format, mode and bit rate stay
    expect(wrapper.text()).not.toContain('1 视频轨')
    expect(value(wrapper, 'hw-accel')).toBe('')
    expect(value(wrapper, 'video-codec')).toBe('libx264')
    expect(value(wrapper, 'preset')).toBe('medium')
    expect(value(wrapper, 'rate-mode')).toBe('crf')
    expect(byId(wrapper, 'crf-value').text()).toBe('23')
    expect(value(wrapper, 'output-format')).toBe('mkv')
    expect((byId(wrapper, 'mode-custom').element as HTMLInputElement).checked).toBe(true)
    await byId(wrapper, 'rate-mode').setValue('bitrate')
    expect(value(wrapper, 'bitrate-unit')).toBe('M')
  })

  it('switching to a fixed bit rate without touching the box sends 5000k and crf 0', async () => {
    const { wrapper, fake } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'rate-mode').setValue('bitrate')
    await submit(wrapper)
    expect(addedTasks(fake)[0].encode).toMatchObject({ videoBitrate: '5000k', crf: 0 })
  })

  it.each([
    ['the default', null, 23],
    ['the last one set', '30', 30],
  ])('back to CRF: the bit rate is dropped and CRF is %s again', async (_, moved, crf) => {
    const { wrapper, fake } = setup()
    await chooseInput(wrapper)
    if (moved) await byId(wrapper, 'crf-slider').setValue(moved)
    await byId(wrapper, 'rate-mode').setValue('bitrate')
    await submit(wrapper)
    expect(addedTasks(fake)[0].encode).toMatchObject({ crf: 0 })
    await chooseInput(wrapper)
    if (moved) await byId(wrapper, 'crf-slider').setValue(moved)
    await byId(wrapper, 'rate-mode').setValue('bitrate')
    await byId(wrapper, 'rate-mode').setValue('crf')
    expect(byId(wrapper, 'crf-value').text()).toBe(String(crf))
    await submit(wrapper)
    expect(addedTasks(fake)[1].encode).toMatchObject({ videoBitrate: '', crf })
  })

  it('a custom path survives codec and format changes; "默认目录" brings the rule back', async () => {
    const { wrapper } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'mode-custom').setValue()
    await byId(wrapper, 'output-browse').trigger('click')
    await flushPromises()
    expect(value(wrapper, 'output-path')).toBe('/elsewhere/picked.mp4')
    await byId(wrapper, 'video-codec').setValue('h264_nvenc')
    await byId(wrapper, 'output-format').setValue('mkv')
    expect(value(wrapper, 'output-path')).toBe('/elsewhere/picked.mp4')
    await byId(wrapper, 'mode-default').setValue()
    expect(value(wrapper, 'output-path')).toBe('/media/in/clip_H264-NV.mkv')
  })

  it('names what WebM takes once the back end told its rules', async () => {
    let tell: (v: unknown) => void = () => {}
    const { wrapper } = setup({ GetRules: () => new Promise((r) => (tell = r)) })
    await byId(wrapper, 'output-format').setValue('webm')
    expect(has(wrapper, 'webm-hint')).toBe(false)
    tell({ ...answer, containers: { webm: [{ type: 'video', label: 'VP9' }] } })
    await flushPromises()
    expect(byId(wrapper, 'webm-hint').text()).toBe('WebM 仅支持 VP9，请确认编码器兼容')
  })
})

/** The clip with its video stream stored as `field_order` says (absent: unknown). */
const scanned = (field_order?: string): MediaInfo => ({
  ...clip,
  streams: [{ ...clip.streams![0], ...(field_order === undefined ? {} : { field_order }) }],
})
const box = (w: Parameters<typeof has>[0]) => byId(w, 'deinterlace').element as HTMLInputElement
const sentDeinterlace = (fake: Parameters<typeof addedTasks>[0]) =>
  addedTasks<{ encode: { deinterlace: unknown } }>(fake).map((t) => t.encode.deinterlace)

describe('EncodePage size boxes', () => {
  it.each([
    ['emptied', '', 0],
    ['set', '1280', 1280],
  ])('a width and height box %s sends a number, 0 keeping the size', async (_, typed, sent) => {
    const { wrapper, fake } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'width').setValue('640')
    await byId(wrapper, 'width').setValue(typed)
    await byId(wrapper, 'height').setValue(typed)
    await submit(wrapper)
    expect(addedTasks(fake)[0].encode).toMatchObject({ width: sent, height: sent })
  })
})

describe('EncodePage deinterlacing', () => {
  it.each([
    ['progressive', 'progressive', false],
    ['of unknown scan', undefined, false],
    ['top field first', 'tt', true],
    ['top field first, bottom coded first', 'tb', true],
    ['bottom field first', 'bb', true],
    ['bottom field first, top coded first', 'bt', true],
  ])('an input %s: the box shows only when interlaced, then on', async (_, order, shown) => {
    const { wrapper } = setup({ GetMediaInfo: scanned(order) })
    expect(has(wrapper, 'deinterlace')).toBe(false)
    await chooseInput(wrapper)
    expect(has(wrapper, 'deinterlace')).toBe(shown)
    if (shown) {
      expect(box(wrapper).checked).toBe(true)
      expect(byId(wrapper, 'deinterlace').element.parentElement?.textContent).toBe('去隔行 (yadif)')
    }
  })

  it.each([
    ['an interlaced input, box left on', 'tt', false, true],
    ['an interlaced input, box turned off', 'bb', true, false],
    ['a progressive input', 'progressive', false, false],
    ['an input of unknown scan', undefined, false, false],
  ])('%s sends deinterlace as the box says', async (_, order, turnOff, want) => {
    const { wrapper, fake } = setup({ GetMediaInfo: scanned(order) })
    await chooseInput(wrapper)
    if (turnOff) await byId(wrapper, 'deinterlace').setValue(false)
    await submit(wrapper)
    expect(sentDeinterlace(fake)).toEqual([want])
  })

  it('each new input sets the box anew; one turned off for an interlaced input is not sent for a progressive one', async () => {
    const probes: Record<string, MediaInfo> = {
      '/v/a.mov': scanned('tt'),
      '/v/b.mov': scanned('progressive'),
      '/v/c.mov': scanned('bt'),
    }
    const { wrapper, fake } = setup({ GetMediaInfo: (p: unknown) => probes[p as string] })
    const pick = async (path: string) => {
      fake.answers.SelectInputFile = path
      await chooseInput(wrapper)
    }
    await pick('/v/a.mov')
    await byId(wrapper, 'deinterlace').setValue(false)
    await pick('/v/b.mov')
    expect(has(wrapper, 'deinterlace')).toBe(false)
    await pick('/v/a.mov')
    expect(box(wrapper).checked).toBe(true)
    // left on, then a progressive input: the hidden box must not reach the record
    await pick('/v/b.mov')
    await submit(wrapper)
    expect(sentDeinterlace(fake)).toEqual([false])
    // after a submission the next interlaced input starts with the box on again
    await pick('/v/c.mov')
    expect(box(wrapper).checked).toBe(true)
    await submit(wrapper)
    expect(sentDeinterlace(fake)).toEqual([false, true])
  })

  it.each([
    ['the first file interlaced', ['tt', 'progressive'], true, [true, true]],
    ['only a later file interlaced', ['progressive', 'tt'], false, [false, false]],
  ])('several inputs, %s: the box follows the file the form stands on', async (_, orders, shown, want) => {
    const paths = ['/v/a.mov', '/v/b.mov']
    const { wrapper, fake } = setup({
      SelectInputFiles: { paths, refused: [] },
      GetMediaInfo: (p: unknown) => scanned(orders[paths.indexOf(p as string)]),
    })
    await chooseInput(wrapper)
    expect(has(wrapper, 'deinterlace')).toBe(shown)
    await submit(wrapper)
    expect(sentDeinterlace(fake)).toEqual(want)
  })
})

describe('EncodePage in English', () => {
  it('names its fields and choices, and follows a switch made while it is shown', async () => {
    const { wrapper } = setup()
    expect(wrapper.get('.view-title').text()).toBe('视频转码')
    setLocale('en')
    await flushPromises()
    expect(wrapper.get('.view-title').text()).toBe('Transcode')
    for (const text of ['Hardware & encoder', 'Audio encoder', 'Rate control', 'Width (0 = keep)', 'Format'])
      expect(wrapper.text()).toContain(text)
    expect(optionTexts(wrapper, 'hw-accel')).toEqual(['CPU (software)', 'RTX 4060 (CUDA)'])
    expect(
      byId(wrapper, 'video-codec')
        .findAll('optgroup')
        .map((g) => g.attributes('label')),
    ).toEqual(['RTX 4060', 'Software'])
    expect(optionTexts(wrapper, 'video-codec')).toContain('AV1 NVENC (unavailable)')
    expect(optionTexts(wrapper, 'audio-codec').at(-1)).toBe('Copy (no re-encode)')
    expect(optionTexts(wrapper, 'rate-mode')).toEqual([
      'CRF / CQ (quality first)',
      'Constant bitrate',
      'Target size',
    ])
    expect(optionTexts(wrapper, 'preset')).toContain('medium — balanced')
    expect(byId(wrapper, 'submit').text()).toBe('Start')
    expect(byId(wrapper, 'submit-hint').text()).toBe('Choose the input and output first')
  })

  it('joins the blocking problems with its own separator and counts the tracks', async () => {
    vi.useFakeTimers()
    setLocale('en')
    const problems = [
      { text: 'first', blocking: true, stream: -1, file: '' },
      { text: 'second', blocking: true, stream: -1, file: '' },
    ]
    const { wrapper } = setup({ CheckTask: problems })
    await chooseInput(wrapper)
    await vi.advanceTimersByTimeAsync(200)
    expect(byId(wrapper, 'submit-hint').text()).toBe('first; second')
    expect(wrapper.findAll('.si-count').map((c) => c.text())).toEqual(['1 video', '0 audio', '0 subtitles'])
  })

  it('tells a refused submission and a file that cannot be read', async () => {
    setLocale('en')
    const { wrapper } = setup({ AddTask: new Error('disk full') })
    await chooseInput(wrapper)
    await submit(wrapper)
    expect(byId(wrapper, 'page-notice').text()).toContain("Couldn't add: disk full")
    const broken = setup({ GetMediaInfo: new Error('exit status 1') }).wrapper
    await chooseInput(broken)
    expect(byId(broken, 'input-error').text()).toBe("Can't read file info: exit status 1")
    expect(byId(broken, 'submit-hint').text()).toBe("Can't read the input file; choose another")
  })
})
