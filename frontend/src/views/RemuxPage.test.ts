import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import RemuxPage from './RemuxPage.vue'
import type { FakeBridge } from '../testing/fakeBridge'
import {
  addedTasks,
  byId,
  chooseInput,
  has,
  optionTexts,
  jobPageTests,
  submit as press,
  value,
} from '../testing/page'
import { expectSent } from '../testing/expect'
import type { MediaInfo } from '../types'
import { dateStamp } from '../lib/outputPath'
import answer from '../testing/rules.json'
import { setLocale } from '../i18n'

const movie: MediaInfo = {
  streams: [
    { index: 0, codec_type: 'video', codec_name: 'h264', width: 320, height: 240, r_frame_rate: '25/1' },
    { index: 1, codec_type: 'audio', codec_name: 'aac', tags: { language: 'jpn' } },
    { index: 2, codec_type: 'subtitle', codec_name: 'subrip' },
    { index: 3, codec_type: 'data', codec_name: 'tmcd' },
  ],
  format: { duration: '2.0' },
}

const start = jobPageTests(movie, {
  SelectInputFile: '/v/movie.mkv',
  SelectSubtitleFile: '/s/movie.en.srt',
  GetConfig: { outputDir: '', namingRule: '' },
  SelectOutputFile: '/o/picked.mkv',
})
const setup = (answers: Record<string, unknown> = {}) => start(RemuxPage, answers)

async function submit(w: VueWrapper, f: FakeBridge) {
  await press(w)
  return addedTasks(f)[0]!
}

describe('RemuxPage', () => {
  it('shows its texts; the stream card only with a probe result', async () => {
    const { wrapper } = setup()
    expect(optionTexts(wrapper, 'hw-accel')).toEqual([
      '不使用硬件加速',
      'CUDA',
      'QSV',
      'VAAPI',
      'Vulkan',
      'VDPAU',
    ])
    await chooseInput(wrapper)
    expect(wrapper.text()).toContain('轨道选择')
    expect(byId(wrapper, 'stream-0').text()).toContain('h264  320×240  25.00 fps')
  })

  it.each([
    ['mkv', true],
    ['ts', false],
    // The back end converts text subtitles to mov_text for these.
    ['mp4', true],
    ['mov', true],
  ])('"+ 字幕" and the warning with %s, as the container rules say', async (container, capable) => {
    const { wrapper } = setup()
    await flushPromises()
    await byId(wrapper, `container-${container}`).trigger('click')
    expect(has(wrapper, 'add-sub')).toBe(capable)
    expect(has(wrapper, 'sub-warning')).toBe(!capable)
    if (!capable)
      expect(byId(wrapper, 'sub-warning').text()).toBe(`${container.toUpperCase()} 容器不支持外挂字幕轨道`)
    expect(byId(wrapper, `container-${container}`).classes()).toContain('chosen')
  })

  it.each([
    ['ts', '/s/movie.en.srt'],
    ['mp4', '/s/movie.sup'],
    ['mov', '/s/movie.sup'],
  ])(
    'a subtitle file chosen with %s that it cannot hold (%s) switches to MKV with the notice',
    async (container, file) => {
      vi.useFakeTimers()
      const { wrapper } = setup({ SelectSubtitleFile: file })
      await byId(wrapper, 'container-mkv').trigger('click')
      await byId(wrapper, 'add-sub').trigger('click')
      await byId(wrapper, `container-${container}`).trigger('click')
      await chooseInput(wrapper)
      expect(value(wrapper, 'output-path')).toBe(`/v/movie_remux.${container}`)
      await byId(wrapper, 'extra-browse').trigger('click')
      await flushPromises()
      expect(byId(wrapper, 'notice').text()).toBe('已自动切换为 MKV 以支持字幕轨道')
      expect(byId(wrapper, 'container-mkv').classes()).toContain('chosen')
      expect(value(wrapper, 'output-path')).toBe('/v/movie_remux.mkv')
      vi.advanceTimersByTime(2499)
      await flushPromises()
      expect(has(wrapper, 'notice')).toBe(true)
      vi.advanceTimersByTime(1)
      await flushPromises()
      expect(has(wrapper, 'notice')).toBe(false)
    },
  )

  it('sends the exact record, accelerator first, then resets', async () => {
    const { wrapper, fake } = setup({ GetConfig: { outputDir: '/out', namingRule: '{name}_{codec}_{date}' } })
    await chooseInput(wrapper)
    await byId(wrapper, 'stream-1').trigger('click') // audio off
    await byId(wrapper, 'switch-3').trigger('click') // a data stream: no container here carries it
    await byId(wrapper, 'container-mkv').trigger('click')
    await byId(wrapper, 'add-sub').trigger('click')
    await byId(wrapper, 'add-audio').trigger('click')
    await byId(wrapper, 'add-sub').trigger('click')
    await wrapper.findAll('[data-testid="extra-browse"]')[0]!.trigger('click')
    await flushPromises()
    await byId(wrapper, 'hw-accel').setValue('vaapi')
    await press(wrapper)

    expectSent(wrapper, fake, {
      type: 'remux',
      inputFile: '/v/movie.mkv',
      outputFile: `/out/movie_copy_${dateStamp(new Date())}.mkv`,
      parts: {
        remux: { outputFormat: 'mkv', mapStreams: [0, 2], subFiles: ['/s/movie.en.srt'], audioFiles: [] },
      },
      order: ['SetHWAccel', 'AddTask', 'StartTask'],
      accel: 'vaapi',
      id: 'id-1',
    })

    // reset: container back to mp4, rows, streams and accelerator gone; the output mode stays
    expect(byId(wrapper, 'container-mp4').classes()).toContain('chosen')
    expect(wrapper.text()).toContain('可选：添加外部字幕或音频轨道一并封装')
    expect(wrapper.text()).not.toContain('轨道选择')
    expect(value(wrapper, 'hw-accel')).toBe('')
  })

  it('data streams start off; every stream off sends an empty map', async () => {
    const { wrapper, fake } = setup()
    await chooseInput(wrapper)
    expect(byId(wrapper, 'switch-3').attributes('aria-checked')).toBe('false')
    expect(byId(wrapper, 'switch-0').attributes('aria-checked')).toBe('true')
    for (const i of [0, 1, 2]) await byId(wrapper, `stream-${i}`).trigger('click')
    const task = await submit(wrapper, fake)
    expect((task.remux as { mapStreams: number[] }).mapStreams).toEqual([])
  })

  it('the switches start afresh for each new input', async () => {
    const { wrapper, fake } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'stream-2').trigger('click')
    await byId(wrapper, 'stream-3').trigger('click')
    expect(byId(wrapper, 'switch-2').attributes('aria-checked')).toBe('false')
    fake.answers.SelectInputFile = '/v/other.mkv'
    await chooseInput(wrapper)
    expect(byId(wrapper, 'switch-2').attributes('aria-checked')).toBe('true')
    expect(byId(wrapper, 'switch-3').attributes('aria-checked')).toBe('false')
  })

  it('holds back a TS output with a subtitle file', async () => {
    const { wrapper } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'container-mkv').trigger('click')
    await byId(wrapper, 'add-sub').trigger('click')
    await byId(wrapper, 'extra-browse').trigger('click')
    await flushPromises()
    expect(byId(wrapper, 'submit').attributes('disabled')).toBeUndefined()
    await byId(wrapper, 'container-ts').trigger('click')
    expect(byId(wrapper, 'submit').attributes('disabled')).toBeDefined()
    expect(byId(wrapper, 'sub-warning').text()).toBe('TS 容器不支持外挂字幕轨道')
    await byId(wrapper, 'extra-remove').trigger('click')
    expect(byId(wrapper, 'submit').attributes('disabled')).toBeUndefined()
  })

  it('an audio row uses the input dialog; rows without a file are left out', async () => {
    const { wrapper, fake } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'add-audio').trigger('click')
    await byId(wrapper, 'add-audio').trigger('click')
    fake.answers.SelectInputFile = '/a/dub.m4a'
    await wrapper.findAll('[data-testid="extra-browse"]')[1]!.trigger('click')
    await flushPromises()
    expect(fake.callsOf('SelectSubtitleFile')).toEqual([])
    const task = await submit(wrapper, fake)
    expect(task.remux).toMatchObject({ subFiles: [], audioFiles: ['/a/dub.m4a'] })
  })

  it('custom output proposes "output." with the container', async () => {
    const { wrapper, fake } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'container-mov').trigger('click')
    await byId(wrapper, 'mode-custom').setValue()
    await byId(wrapper, 'output-browse').trigger('click')
    await flushPromises()
    expect(fake.callsOf('SelectOutputFile')).toEqual([['output.mov']])
    expect(value(wrapper, 'output-path')).toBe('/o/picked.mkv')
  })

  it('switches off what the container cannot carry once the back end told its rules', async () => {
    let tell: (v: unknown) => void = () => {}
    const { wrapper } = setup({ GetRules: () => new Promise((r) => (tell = r)) })
    await chooseInput(wrapper)
    // Not told yet: nothing is held back here, the back end's check of the task still refuses.
    await byId(wrapper, 'switch-3').trigger('click')
    expect(byId(wrapper, 'switch-3').attributes('aria-checked')).toBe('true')
    expect(has(wrapper, 'carry-3')).toBe(false)
    tell(answer)
    await flushPromises()
    expect(byId(wrapper, 'switch-3').attributes('aria-checked')).toBe('false')
    expect(byId(wrapper, 'carry-3').text()).toBe('MP4 无法容纳此流')
  })

  it('a failed probe hides the streams and sends nothing', async () => {
    const { wrapper, fake } = setup()
    await chooseInput(wrapper)
    fake.answers.GetMediaInfo = new Error('exit status 1')
    fake.answers.SelectInputFile = '/v/broken.mkv'
    await chooseInput(wrapper)
    expect(wrapper.text()).not.toContain('轨道选择')
    expect(value(wrapper, 'output-path')).toBe('')
    await press(wrapper)
    expect(fake.callsOf('AddTask')).toEqual([])
  })
})

describe('RemuxPage switches and the container rules', () => {
  it.each([
    ['TS', 'ts'],
    ['MP4 with a bitmap subtitle', 'mp4'],
  ])('a switch a rule turned off (%s) says why, and is on again in MKV', async (_, container) => {
    const pgs: MediaInfo = {
      streams: [
        ...movie.streams!.slice(0, 3),
        { index: 4, codec_type: 'subtitle', codec_name: 'hdmv_pgs_subtitle' },
      ],
      format: movie.format,
    }
    const { wrapper } = setup({ GetMediaInfo: container === 'ts' ? movie : pgs })
    await chooseInput(wrapper)
    const sub = container === 'ts' ? 2 : 4
    await byId(wrapper, `container-${container}`).trigger('click')
    await flushPromises()
    expect(byId(wrapper, `switch-${sub}`).attributes('aria-checked')).toBe('false')
    expect(byId(wrapper, `carry-${sub}`).text()).toBe(`${container.toUpperCase()} 无法容纳此流`)
    await byId(wrapper, 'container-mkv').trigger('click')
    await flushPromises()
    expect(byId(wrapper, `switch-${sub}`).attributes('aria-checked')).toBe('true')
    expect(has(wrapper, `carry-${sub}`)).toBe(false)
  })

  it('a stream the user turned off stays off when the container changes', async () => {
    const { wrapper } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'container-mkv').trigger('click')
    await byId(wrapper, 'stream-2').trigger('click')
    await byId(wrapper, 'container-ts').trigger('click')
    await byId(wrapper, 'container-mkv').trigger('click')
    await flushPromises()
    expect(byId(wrapper, 'switch-2').attributes('aria-checked')).toBe('false')
  })

  it('a stream off by default says so; turned on it says nothing', async () => {
    const { wrapper } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'container-mkv').trigger('click')
    await flushPromises()
    // MKV's rules leave data streams out; an attachment is carried but not copied unless asked for.
    expect(byId(wrapper, 'carry-3').text()).toBe('MKV 无法容纳此流')
    const withFont = setup({
      GetMediaInfo: {
        streams: [...movie.streams!.slice(0, 3), { index: 3, codec_type: 'attachment', codec_name: 'ttf' }],
        format: movie.format,
      },
    }).wrapper
    await chooseInput(withFont)
    await byId(withFont, 'container-mkv').trigger('click')
    await flushPromises()
    expect(byId(withFont, 'carry-3').text()).toBe('此类流默认不复制')
    await byId(withFont, 'stream-3').trigger('click')
    expect(byId(withFont, 'switch-3').attributes('aria-checked')).toBe('true')
    expect(has(withFont, 'carry-3')).toBe(false)
  })

  it.each([
    ['mp4', '/s/movie.ass', ''],
    ['mov', '/s/movie.srt', ''],
    ['ts', '/s/movie.ass', 'TS 无法容纳字幕文件 movie.ass'],
    ['mp4', '/s/movie.sup', 'MP4 无法容纳字幕文件 movie.sup'],
  ])(
    '%s with the subtitle file %s: submit held back with the reason "%s"',
    async (container, file, reason) => {
      const { wrapper, fake } = setup({ SelectSubtitleFile: file })
      await chooseInput(wrapper)
      await byId(wrapper, 'container-mkv').trigger('click')
      await byId(wrapper, 'add-sub').trigger('click')
      await byId(wrapper, 'extra-browse').trigger('click')
      await flushPromises()
      await byId(wrapper, `container-${container}`).trigger('click')
      await flushPromises()
      expect(has(wrapper, 'sub-warning')).toBe(container === 'ts')
      expect(byId(wrapper, 'submit').attributes('disabled') !== undefined).toBe(reason !== '')
      if (reason !== '') expect(byId(wrapper, 'submit-hint').text()).toBe(reason)
      else {
        const task = await submit(wrapper, fake)
        expect(task.remux).toMatchObject({ outputFormat: container, subFiles: [file] })
      }
    },
  )
})

describe('RemuxPage in English', () => {
  it('names its cards, containers and added tracks', async () => {
    setLocale('en')
    const { wrapper } = setup()
    expect(wrapper.get('.view-title').text()).toBe('Remux')
    for (const text of ['Hardware decoding (faster input)', 'Subtitles / multiple audio', 'Extra tracks'])
      expect(wrapper.text()).toContain(text)
    expect(optionTexts(wrapper, 'hw-accel')[0]).toBe('No hardware acceleration')
    expect(byId(wrapper, 'sub-warning').text()).toBe("MP4 can't hold added subtitle tracks")
    await byId(wrapper, 'add-audio').trigger('click')
    expect(byId(wrapper, 'extra-path').attributes('aria-label')).toBe('Extra audio #1')
    expect(byId(wrapper, 'extra-path').attributes('data-placeholder')).toBe('Choose audio file...')
  })

  it('tells the switch to MKV and what a container cannot carry', async () => {
    setLocale('en')
    const { wrapper } = setup({
      GetRules: {
        ...answer,
        containers: { mp4: [{ type: 'data', carried: false }], ts: [{ type: 'video' }, { type: 'audio' }] },
      },
    })
    await chooseInput(wrapper)
    expect(byId(wrapper, 'carry-3').text()).toBe("MP4 can't hold this stream")
    await byId(wrapper, 'container-mkv').trigger('click')
    await byId(wrapper, 'add-sub').trigger('click')
    await byId(wrapper, 'container-ts').trigger('click')
    await byId(wrapper, 'extra-browse').trigger('click')
    await flushPromises()
    expect(byId(wrapper, 'notice').text()).toBe('Switched to MKV to hold the subtitles')
  })

  it('counts the files of a batch and names the one laid out differently', async () => {
    setLocale('en')
    const other: MediaInfo = { streams: movie.streams!.slice(0, 2), format: { duration: '1.0' } }
    const { wrapper } = setup({
      SelectInputFiles: { paths: ['/v/a.mkv', '/v/b.mkv'], refused: [] },
      GetMediaInfo: (p: unknown) => (p === '/v/a.mkv' ? movie : other),
    })
    await chooseInput(wrapper)
    expect(wrapper.get('.batch-head').text()).toBe('2 files chosen; one task each, added in list order')
    expect(byId(wrapper, 'batch-differs').text()).toContain(
      '"b.mkv" has other tracks than "a.mkv"; one track choice can\'t fit both.',
    )
    expect(byId(wrapper, 'submit-hint').text()).toBe("The files' tracks differ; set them up one by one")
  })
})
