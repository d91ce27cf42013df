import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import EncodePage from './EncodePage.vue'
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge'
import { EVERY_ACCEL, byId, chooseInput, createdAtStamp, jobCallOrder, value } from '../testing/page'
import { verifiedAccels } from '../gpu'
import type { GPUInfo, MediaInfo } from '../types'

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

let fake: FakeBridge | undefined
beforeEach(() => {
  verifiedAccels.value = EVERY_ACCEL
})
afterEach(() => {
  verifiedAccels.value = []
  fake?.uninstall()
  fake = undefined
  vi.unstubAllGlobals()
})

function setup(answers: Record<string, unknown> = {}, platform = 'linux') {
  fake = installFakeBridge(
    {
      SelectInputFile: '/media/in/clip.mov',
      GetConfig: { theme: '', preferredAccel: '', outputDir: '', namingRule: '' },
      GetMediaInfo: clip,
      SelectOutputFile: '/elsewhere/picked.mp4',
      AddTask: 'a1b2c3d4',
      SetHWAccel: null,
      StartTask: null,
      ...answers,
    },
    { platform },
  )
  const wrapper = mount(EncodePage, { props: { gpuInfo: gpus } })
  return { wrapper, fake }
}

describe('EncodePage', () => {
  it('shows its texts', () => {
    const { wrapper } = setup()
    const text = wrapper.text()
    for (const t of [
      '视频转码',
      '重新编码视频和音频流，可调整编码器、质量、分辨率等参数',
      '输入文件',
      '选择文件',
      '编码硬件与编码器',
      '硬件加速',
      '视频编码器',
      '音频编码器',
      'Preset',
      '编码参数',
      '码率控制',
      'CRF / CQ (越小质量越高)',
      '高质量',
      '低质量',
      '音频码率',
      '宽度 (0=保持原始)',
      '高度 (0=保持原始)',
      '帧率 (0=保持原始)',
      '输出位置',
      '默认目录',
      '自定义路径',
      '输出格式',
      '请先选择输入和输出文件',
      '开始任务',
    ]) {
      expect(text, t).toContain(t)
    }
    expect(byId(wrapper, 'input-path').attributes('data-placeholder')).toBe('选择要转码的视频文件...')
    expect(byId(wrapper, 'output-path').attributes('data-placeholder')).toBe('自动生成')
    expect(byId(wrapper, 'width').attributes('placeholder')).toBe('1920')
    expect(byId(wrapper, 'height').attributes('placeholder')).toBe('1080')
    expect(
      byId(wrapper, 'hw-accel')
        .findAll('option')
        .map((o) => o.text()),
    ).toEqual(['CPU 软件编码', 'RTX 4060 (CUDA)'])
    expect(
      byId(wrapper, 'video-codec')
        .findAll('optgroup')
        .map((g) => g.attributes('label')),
    ).toEqual(['RTX 4060', '软件编码'])
    expect(
      byId(wrapper, 'audio-codec')
        .findAll('option')
        .map((o) => o.text()),
    ).toEqual(['AAC', 'Opus', 'MP3', '复制（不重新编码）'])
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
    expect(byId(wrapper, 'webm-hint').text()).toBe('WebM 仅支持 VP9/AV1 + Opus，请确认编码器兼容')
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
    await byId(wrapper, 'submit').trigger('click')
    await flushPromises()

    expect(jobCallOrder(fake)).toEqual(['AddTask', 'SetHWAccel', 'StartTask'])
    const [task] = fake.callsOf('AddTask')[0] as [Record<string, unknown>]
    expect(task).toEqual({
      id: '',
      type: 'encode',
      inputFile: '/media/in/clip.mov',
      outputFile: '/media/in/clip_H264-NV.mkv',
      status: 'pending',
      progress: {},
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
      },
      remux: {},
      subtitle: {},
      createdAt: createdAtStamp(),
    })
    expect(fake.callsOf('SetHWAccel')).toEqual([['cuda']])
    expect(fake.callsOf('StartTask')).toEqual([['a1b2c3d4']])
    expect(wrapper.emitted('taskAdded')).toHaveLength(1)

    // reset: input, output, summary, accelerator, rate mode and settings; format, mode and bit rate stay
    expect(value(wrapper, 'input-path')).toBe('')
    expect(value(wrapper, 'output-path')).toBe('')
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
    await byId(wrapper, 'submit').trigger('click')
    await flushPromises()
    const [task] = fake.callsOf('AddTask')[0] as [{ encode: Record<string, unknown> }]
    expect(task.encode).toMatchObject({ videoBitrate: '5000k', crf: 0 })
  })

  it('back to CRF: the bit rate is dropped and crf stays 0 until the slider moves', async () => {
    const { wrapper, fake } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'rate-mode').setValue('bitrate')
    await byId(wrapper, 'rate-mode').setValue('crf')
    expect(byId(wrapper, 'crf-value').text()).toBe('0')
    await byId(wrapper, 'submit').trigger('click')
    await flushPromises()
    const [task] = fake.callsOf('AddTask')[0] as [{ encode: Record<string, unknown> }]
    expect(task.encode).toMatchObject({ videoBitrate: '', crf: 0 })
  })

  it.each([
    [
      'AddTask',
      { AddTask: new Error('json: cannot unmarshal string into width') },
      'json: cannot unmarshal string into width',
    ],
    ['SetHWAccel', { SetHWAccel: new Error('task manager not initialized') }, 'task manager not initialized'],
    ['StartTask', { StartTask: new Error('task not found') }, 'task not found'],
  ])('a refused %s alerts and keeps the form', async (_, answers, reason) => {
    const alert = vi.fn()
    vi.stubGlobal('alert', alert)
    const { wrapper } = setup(answers)
    await chooseInput(wrapper)
    await byId(wrapper, 'width').setValue('')
    await byId(wrapper, 'submit').trigger('click')
    await flushPromises()
    expect(alert).toHaveBeenCalledWith(`添加失败: ${reason}`)
    expect(wrapper.emitted('taskAdded')).toBeUndefined()
    expect(value(wrapper, 'input-path')).toBe('/media/in/clip.mov')
    expect(value(wrapper, 'output-path')).toBe('/media/in/clip_H264.mp4')
    expect(byId(wrapper, 'submit').attributes('disabled')).toBeUndefined()
  })

  it('cancelled or failed dialogs change nothing; a failure says why', async () => {
    const alert = vi.fn()
    vi.stubGlobal('alert', alert)
    const refused = '文件路径含有非 UTF-8 字符，界面无法使用，请重命名后再选择: /media/caf\ufffd.mov'
    for (const answer of ['', new Error(refused)]) {
      const { wrapper } = setup({ SelectInputFile: answer })
      await chooseInput(wrapper)
      expect(value(wrapper, 'input-path')).toBe('')
      expect(fake!.callsOf('GetMediaInfo')).toEqual([])
      fake!.uninstall()
    }
    expect(alert.mock.calls).toEqual([[refused]])
    const { wrapper, fake: f } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'mode-custom').setValue()
    f.answers.SelectOutputFile = ''
    await byId(wrapper, 'output-browse').trigger('click')
    await flushPromises()
    expect(value(wrapper, 'output-path')).toBe('/media/in/clip_H264.mp4')
  })

  it('custom output: box and button open the save dialog, the default mode box does not', async () => {
    const { wrapper, fake } = setup()
    await chooseInput(wrapper)
    await byId(wrapper, 'output-path').trigger('click')
    expect(fake.callsOf('SelectOutputFile')).toEqual([])
    await byId(wrapper, 'mode-custom').setValue()
    expect(value(wrapper, 'output-path')).toBe('/media/in/clip_H264.mp4')
    expect(byId(wrapper, 'output-path').attributes('data-placeholder')).toBe('选择输出文件...')
    await byId(wrapper, 'output-path').trigger('click')
    await flushPromises()
    expect(fake.callsOf('SelectOutputFile')).toEqual([['output.mp4']])
    expect(value(wrapper, 'output-path')).toBe('/elsewhere/picked.mp4')
    // a custom path survives codec and format changes; "默认目录" brings the rule back
    await byId(wrapper, 'output-format').setValue('mkv')
    expect(value(wrapper, 'output-path')).toBe('/elsewhere/picked.mp4')
    await byId(wrapper, 'mode-default').setValue()
    expect(value(wrapper, 'output-path')).toBe('/media/in/clip_H264.mkv')
  })

  it('a second press while the first submission runs adds no second task', async () => {
    let release: (id: string) => void = () => {}
    const { wrapper, fake } = setup({ AddTask: () => new Promise<string>((r) => (release = r)) })
    await chooseInput(wrapper)
    await byId(wrapper, 'submit').trigger('click')
    await byId(wrapper, 'submit').trigger('click')
    release('a1b2c3d4')
    await flushPromises()
    expect(fake.callsOf('AddTask')).toHaveLength(1)
    expect(wrapper.emitted('taskAdded')).toHaveLength(1)
  })

  it('a slow probe of an earlier choice does not replace the newer one', async () => {
    let releaseFirst: (v: MediaInfo) => void = () => {}
    const { wrapper, fake } = setup({
      GetMediaInfo: (path: unknown) =>
        path === '/media/in/first.mp4' ? new Promise<MediaInfo>((r) => (releaseFirst = r)) : clip,
    })
    fake.answers.SelectInputFile = '/media/in/first.mp4'
    await chooseInput(wrapper)
    fake.answers.SelectInputFile = '/media/in/second.mp4'
    await chooseInput(wrapper)
    releaseFirst({ streams: [], format: {} })
    await flushPromises()
    expect(value(wrapper, 'output-path')).toBe('/media/in/second_H264.mp4')
    expect(wrapper.text()).toContain('1 视频轨')
  })

  it('moves a taken output name on to the free one the back end finds, and says so', async () => {
    const { wrapper } = setup({ FreeOutputPath: (p: unknown) => String(p).replace('.mp4', ' (2).mp4') })
    await chooseInput(wrapper)
    await flushPromises()
    expect(value(wrapper, 'output-path')).toBe('/media/in/clip_H264 (2).mp4')
    expect(byId(wrapper, 'output-notice').text()).toBe('同名文件已存在，已改用新的文件名')
  })

  it('keeps submit off with the blocking problems beside it, and on again once they are gone', async () => {
    vi.useFakeTimers()
    let problems = [
      { text: 'WebM 只支持 VP8/VP9/AV1 视频编码，不支持 libx264', blocking: true, stream: -1, file: '' },
      { text: '输出文件已存在，完成后将被替换: x', blocking: false, stream: -1, file: '' },
    ]
    const { wrapper, fake } = setup({ CheckTask: () => problems })
    await chooseInput(wrapper)
    await vi.advanceTimersByTimeAsync(200)
    await flushPromises()
    expect(byId(wrapper, 'submit').attributes('disabled')).toBeDefined()
    expect(byId(wrapper, 'submit-hint').text()).toBe('WebM 只支持 VP8/VP9/AV1 视频编码，不支持 libx264')
    const checked = fake.callsOf('CheckTask').at(-1)![0] as {
      outputFile: string
      encode: { videoCodec: string }
    }
    expect(checked.outputFile).toBe('/media/in/clip_H264.mp4')

    problems = []
    await byId(wrapper, 'crf-slider').setValue(30)
    await vi.advanceTimersByTimeAsync(200)
    await flushPromises()
    expect(byId(wrapper, 'submit').attributes('disabled')).toBeUndefined()
    vi.useRealTimers()
  })
})
