// What the three job pages share: one input choice at a time, a failed reading shown where the user
// looks, and a retry after a failed start that adds no second task.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import type { Component } from 'vue'
import EncodePage from './EncodePage.vue'
import RemuxPage from './RemuxPage.vue'
import BurnPage from './BurnPage.vue'
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge'
import { byId, chooseInput, value } from '../testing/page'
import type { MediaInfo } from '../types'

const clip: MediaInfo = {
  streams: [
    { index: 0, codec_type: 'video', codec_name: 'h264', width: 320, height: 240, r_frame_rate: '25/1' },
    { index: 1, codec_type: 'subtitle', codec_name: 'subrip' },
  ],
  format: { duration: '2.0' },
}

interface PageCase {
  name: string
  page: Component
  /** Output proposed for /v/<base>.mp4. */
  output: (base: string) => string
  /** What the page needs besides an input to be ready. */
  fill?: (w: VueWrapper) => Promise<void>
}

const pages: PageCase[] = [
  { name: 'encode', page: EncodePage, output: (b) => `/v/${b}_H264.mp4` },
  { name: 'remux', page: RemuxPage, output: (b) => `/v/${b}_copy.mp4` },
  {
    name: 'burn',
    page: BurnPage,
    output: (b) => `/v/${b}_burn.mp4`,
    fill: async (w) => {
      await byId(w, 'add-row').trigger('click')
    },
  },
]

let fake: FakeBridge | undefined
afterEach(() => {
  fake?.uninstall()
  fake = undefined
  vi.unstubAllGlobals()
})

function setup(page: Component, answers: Record<string, unknown> = {}) {
  fake = installFakeBridge({
    SelectInputFile: '/v/first.mp4',
    GetConfig: { outputDir: '', namingRule: '{name}_{codec}' },
    GetMediaInfo: clip,
    AddTask: 'id-1',
    SetHWAccel: null,
    StartTask: null,
    ...answers,
  })
  return { wrapper: mount(page), fake }
}

const disabled = (w: VueWrapper) => byId(w, 'submit').attributes('disabled') !== undefined

describe.each(pages)('$name page', ({ page, output, fill }) => {
  it('takes no submission while an input is read, and proposes the output of that input', async () => {
    let release: (v: MediaInfo) => void = () => {}
    const { wrapper, fake } = setup(page, {
      GetMediaInfo: (path: unknown) =>
        path === '/v/second.mp4' ? new Promise<MediaInfo>((r) => (release = r)) : clip,
    })
    await chooseInput(wrapper)
    await fill?.(wrapper)
    expect(value(wrapper, 'output-path')).toBe(output('first'))
    expect(disabled(wrapper)).toBe(false)

    fake.answers.SelectInputFile = '/v/second.mp4'
    await chooseInput(wrapper)
    expect(value(wrapper, 'input-path')).toBe('/v/second.mp4')
    expect(value(wrapper, 'output-path')).toBe('')
    expect(byId(wrapper, 'input-reading').text()).toBe('正在读取文件信息...')
    expect(byId(wrapper, 'submit-hint').text()).toBe('正在读取文件信息...')
    expect(disabled(wrapper)).toBe(true)
    await byId(wrapper, 'submit').trigger('click')
    await flushPromises()
    expect(fake.callsOf('AddTask')).toEqual([])

    release(clip)
    await flushPromises()
    expect(value(wrapper, 'output-path')).toBe(output('second'))
    expect(wrapper.find('[data-testid="input-reading"]').exists()).toBe(false)
    await byId(wrapper, 'submit').trigger('click')
    await flushPromises()
    const [[task]] = fake.callsOf('AddTask') as [[{ inputFile: string; outputFile: string }]]
    expect([task.inputFile, task.outputFile]).toEqual(['/v/second.mp4', output('second')])
  })

  it('shows why an input cannot be read, clears what came from the last one, and holds submit back', async () => {
    const { wrapper, fake } = setup(page)
    await chooseInput(wrapper)
    await fill?.(wrapper)
    fake.answers.SelectInputFile = '/v/broken.mp4'
    fake.answers.GetMediaInfo = new Error('ffprobe: exit status 1 (output: )')
    await chooseInput(wrapper)
    expect(byId(wrapper, 'input-error').text()).toBe('读取文件信息失败: ffprobe: exit status 1 (output: )')
    expect(byId(wrapper, 'input-error').attributes('role')).toBe('alert')
    expect(wrapper.find('.stream-info').exists()).toBe(false)
    expect(value(wrapper, 'output-path')).toBe('')
    expect(disabled(wrapper)).toBe(true)
    expect(byId(wrapper, 'submit-hint').text()).toBe('输入文件无法读取，请选择其他文件')

    // A custom output stays, but the unreadable input still holds submit back.
    await byId(wrapper, 'mode-custom').setValue()
    fake.answers.SelectOutputFile = '/o/mine.mp4'
    await byId(wrapper, 'output-browse').trigger('click')
    await flushPromises()
    expect(value(wrapper, 'output-path')).toBe('/o/mine.mp4')
    expect(disabled(wrapper)).toBe(true)

    fake.answers.SelectInputFile = '/v/good.mp4'
    fake.answers.GetMediaInfo = clip
    await chooseInput(wrapper)
    expect(wrapper.find('[data-testid="input-error"]').exists()).toBe(false)
    expect(disabled(wrapper)).toBe(false)
    await byId(wrapper, 'mode-default').setValue()
    expect(value(wrapper, 'output-path')).toBe(output('good'))
  })

  it('starts the task it added again after a failed start, and adds one for a changed form', async () => {
    const alert = vi.fn()
    vi.stubGlobal('alert', alert)
    let ids = 0
    const { wrapper, fake } = setup(page, {
      AddTask: () => `id-${++ids}`,
      StartTask: new Error('task manager not initialized'),
    })
    await chooseInput(wrapper)
    await fill?.(wrapper)
    for (let i = 0; i < 3; i++) {
      await byId(wrapper, 'submit').trigger('click')
      await flushPromises()
    }
    expect(alert).toHaveBeenCalledTimes(3)
    expect(alert).toHaveBeenLastCalledWith('添加失败: task manager not initialized')
    expect(fake.callsOf('AddTask')).toHaveLength(1)
    expect(fake.callsOf('StartTask')).toEqual([['id-1'], ['id-1'], ['id-1']])
    expect(wrapper.emitted('submitFailed')).toHaveLength(3)
    expect(value(wrapper, 'input-path')).toBe('/v/first.mp4')

    // Another input is another job: the record kept no longer stands for it.
    fake.answers.SelectInputFile = '/v/other.mp4'
    await chooseInput(wrapper)
    await byId(wrapper, 'submit').trigger('click')
    await flushPromises()
    expect(fake.callsOf('AddTask')).toHaveLength(2)

    fake.answers.StartTask = null
    await byId(wrapper, 'submit').trigger('click')
    await flushPromises()
    expect(fake.callsOf('AddTask')).toHaveLength(2)
    expect(fake.callsOf('StartTask').at(-1)).toEqual(['id-2'])
    expect(wrapper.emitted('taskAdded')).toHaveLength(1)
    expect(value(wrapper, 'input-path')).toBe('')
  })
})
