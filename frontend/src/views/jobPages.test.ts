// What the three job pages share, tested once over all three: one input choice at a time, a failed
// reading shown where the user looks, the output proposed, checked and chosen, one submission at a
// time, and failures told in the page's notice.
import { flushPromises } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import { JOB_PAGES } from '../testing/jobPages'
import {
  addedTasks,
  byId,
  chooseInput,
  clip,
  disabled,
  has,
  jobCallOrder,
  jobPageTests,
  submit,
  value,
} from '../testing/page'
import { expectTexts } from '../testing/expect'
import type { MediaInfo } from '../types'

const start = jobPageTests(clip(), {
  SelectInputFile: '/v/first.mp4',
  GetConfig: { outputDir: '', namingRule: '{name}_{codec}' },
})

// Probes `path` only when `release` gives its answer; any other input reads as the clip at once.
function held(path: string) {
  let release: (v: MediaInfo) => void = () => {}
  const probe = (p: unknown) => (p === path ? new Promise<MediaInfo>((r) => (release = r)) : clip())
  return { probe, release: (v: MediaInfo) => release(v) }
}

describe.each(JOB_PAGES)('$name page', (job) => {
  const { page, output, fill, touch, own, dialogName } = job

  it('shows its texts', () => {
    const { wrapper } = start(page)
    const [title, desc, placeholder] = job.heading
    const shared = ['输入文件', '选择文件', '输出位置', '默认目录', '自定义路径', '开始任务']
    expectTexts(wrapper, [title, desc, ...shared, ...job.texts], job.absent)
    expect(byId(wrapper, 'input-path').attributes('data-placeholder')).toBe(placeholder)
    expect(byId(wrapper, 'output-path').attributes('data-placeholder')).toBe('自动生成')
    expect(disabled(wrapper)).toBe(true)
  })

  it('takes no submission while an input is read, and proposes the output of that input', async () => {
    const second = held('/v/second.mp4')
    const { wrapper, fake } = start(page, { GetMediaInfo: second.probe })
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
    await submit(wrapper)
    expect(fake.callsOf('AddTask')).toEqual([])

    second.release(clip())
    await flushPromises()
    expect(value(wrapper, 'output-path')).toBe(output('second'))
    expect(has(wrapper, 'input-reading')).toBe(false)
    await submit(wrapper)
    const [task] = addedTasks<{ inputFile: string; outputFile: string }>(fake)
    expect([task.inputFile, task.outputFile]).toEqual(['/v/second.mp4', output('second')])
  })

  it('a slow probe of an earlier choice does not replace the newer one', async () => {
    const first = held('/v/first.mp4')
    const { wrapper, fake } = start(page, { GetMediaInfo: first.probe })
    await chooseInput(wrapper)
    fake.answers.SelectInputFile = '/v/second.mp4'
    await chooseInput(wrapper)
    first.release({ streams: [], format: {} })
    await flushPromises()
    expect(value(wrapper, 'output-path')).toBe(output('second'))
    expect(wrapper.get('.stream-info').text()).toContain('1 视频轨')
  })

  it('shows why an input cannot be read, clears what came from the last one, and holds submit back', async () => {
    const { wrapper, fake } = start(page)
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
    fake.answers.GetMediaInfo = clip()
    await chooseInput(wrapper)
    expect(has(wrapper, 'input-error')).toBe(false)
    expect(disabled(wrapper)).toBe(false)
    await byId(wrapper, 'mode-default').setValue()
    expect(value(wrapper, 'output-path')).toBe(output('good'))
  })

  it('cancelled dialogs change nothing; a failed one says why in the page', async () => {
    const refused = '文件路径含有非 UTF-8 字符，界面无法使用，请重命名后再选择: /media/caf\ufffd.mov'
    for (const answer of ['', new Error(refused)]) {
      const { wrapper, fake } = start(page, { SelectInputFile: answer })
      await chooseInput(wrapper)
      expect(value(wrapper, 'input-path')).toBe('')
      expect(fake.callsOf('GetMediaInfo')).toEqual([])
      expect(has(wrapper, 'page-notice') ? byId(wrapper, 'page-notice').text() : '').toBe(
        answer === '' ? '' : refused,
      )
    }
    const { wrapper, fake } = start(page, { SelectOutputFile: '' })
    await chooseInput(wrapper)
    await byId(wrapper, 'mode-custom').setValue()
    await byId(wrapper, 'output-browse').trigger('click')
    await flushPromises()
    expect(fake.callsOf('SelectOutputFile')).toEqual([[dialogName]])
    expect(value(wrapper, 'output-path')).toBe(output('first'))
  })

  it('custom output: only that mode opens the save dialog, and the path picked is kept', async () => {
    const { wrapper, fake } = start(page, { SelectOutputFile: '/o/picked.mp4' })
    await chooseInput(wrapper)
    await byId(wrapper, 'output-path').trigger('click')
    expect(fake.callsOf('SelectOutputFile')).toEqual([])
    await byId(wrapper, 'mode-custom').setValue()
    expect(value(wrapper, 'output-path')).toBe(output('first'))
    expect(byId(wrapper, 'output-path').attributes('data-placeholder')).toBe('选择输出文件...')
    await byId(wrapper, 'output-path').trigger('click')
    await flushPromises()
    expect(fake.callsOf('SelectOutputFile')).toEqual([[dialogName]])
    expect(value(wrapper, 'output-path')).toBe('/o/picked.mp4')
  })

  it('moves a taken output name on to the free one the back end finds, and says so', async () => {
    const { wrapper } = start(page, {
      FreeOutputPath: (p: unknown) => String(p).replace('.mp4', ' (2).mp4'),
    })
    await chooseInput(wrapper)
    expect(value(wrapper, 'output-path')).toBe(output('first').replace('.mp4', ' (2).mp4'))
    expect(byId(wrapper, 'output-notice').text()).toBe('同名文件已存在，已改用新的文件名')
  })

  it('keeps submit off with the blocking problems beside it, and on again once they are gone', async () => {
    vi.useFakeTimers()
    let problems = [
      { text: 'WebM 只支持 VP8/VP9/AV1 视频编码，不支持 libx264', blocking: true, stream: -1, file: '' },
      { text: '输出文件已存在，完成后将被替换: x', blocking: false, stream: -1, file: '' },
    ]
    const { wrapper, fake } = start(page, { CheckTask: () => problems })
    await chooseInput(wrapper)
    await fill?.(wrapper)
    await vi.advanceTimersByTimeAsync(200)
    expect(disabled(wrapper)).toBe(true)
    expect(byId(wrapper, 'submit-hint').text()).toBe('WebM 只支持 VP8/VP9/AV1 视频编码，不支持 libx264')
    const checked = fake.callsOf('CheckTask').at(-1)![0] as { inputFile: string; outputFile: string }
    expect([checked.inputFile, checked.outputFile]).toEqual(['/v/first.mp4', value(wrapper, 'output-path')])

    problems = []
    await touch(wrapper)
    await vi.advanceTimersByTimeAsync(200)
    expect(disabled(wrapper)).toBe(false)
  })

  it('a second press while the first submission runs adds no second task', async () => {
    let release: (id: string) => void = () => {}
    const { wrapper, fake } = start(page, { AddTask: () => new Promise<string>((r) => (release = r)) })
    await chooseInput(wrapper)
    await fill?.(wrapper)
    await byId(wrapper, 'submit').trigger('click')
    await byId(wrapper, 'submit').trigger('click')
    release('id-1')
    await flushPromises()
    expect(fake.callsOf('AddTask')).toHaveLength(1)
    expect(wrapper.emitted('taskAdded')).toHaveLength(1)
  })

  it.each([
    ['AddTask', 'json: cannot unmarshal string into width'],
    ['SetHWAccel', 'task manager not initialized'],
    ['StartTask', 'task not found'],
  ])(
    'a refused %s is told in a notice that can be copied and dismissed; the form stays',
    async (step, reason) => {
      const writeText = vi.fn(() => Promise.resolve())
      vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } })
      const { wrapper, fake } = start(page, { [step]: new Error(reason) })
      await chooseInput(wrapper)
      await fill?.(wrapper)
      await touch(wrapper)
      const [ownBefore, outputBefore] = [own(wrapper), value(wrapper, 'output-path')]
      await submit(wrapper)

      const text = `添加失败: ${reason}`
      expect(byId(wrapper, 'page-notice').text()).toBe(text)
      expect(byId(wrapper, 'page-notice').attributes('role')).toBe('alert')
      expect(wrapper.emitted('submitFailed')).toHaveLength(1)
      expect(wrapper.emitted('taskAdded')).toBeUndefined()
      expect(jobCallOrder(fake).at(-1)).toBe(step)
      expect([value(wrapper, 'input-path'), value(wrapper, 'output-path')]).toEqual([
        '/v/first.mp4',
        outputBefore,
      ])
      expect(own(wrapper)).toBe(ownBefore)
      expect(disabled(wrapper)).toBe(false)

      await byId(wrapper, 'page-notice-copy').trigger('click')
      await flushPromises()
      expect(writeText).toHaveBeenCalledWith(text)
      expect(byId(wrapper, 'page-notice-copy').text()).toBe('已复制 ✓')
      expect(byId(wrapper, 'page-notice-close').attributes('aria-label')).toBe('关闭提示')
      await byId(wrapper, 'page-notice-close').trigger('click')
      expect(has(wrapper, 'page-notice')).toBe(false)
    },
  )

  it('starts the task it added again after a failed start, and adds one for a changed form', async () => {
    let ids = 0
    const { wrapper, fake } = start(page, {
      AddTask: () => `id-${++ids}`,
      StartTask: new Error('task manager not initialized'),
    })
    await chooseInput(wrapper)
    await fill?.(wrapper)
    for (let i = 0; i < 3; i++) await submit(wrapper)
    expect(byId(wrapper, 'page-notice').text()).toBe('添加失败: task manager not initialized')
    expect(fake.callsOf('AddTask')).toHaveLength(1)
    expect(fake.callsOf('StartTask')).toEqual([['id-1'], ['id-1'], ['id-1']])
    expect(wrapper.emitted('submitFailed')).toHaveLength(3)
    expect(value(wrapper, 'input-path')).toBe('/v/first.mp4')

    // Another input is another job: the record kept no longer stands for it.
    fake.answers.SelectInputFile = '/v/other.mp4'
    await chooseInput(wrapper)
    await submit(wrapper)
    expect(fake.callsOf('AddTask')).toHaveLength(2)

    // Once a submission works the notice goes and the form is cleared.
    fake.answers.StartTask = null
    await submit(wrapper)
    expect(fake.callsOf('AddTask')).toHaveLength(2)
    expect(fake.callsOf('StartTask').at(-1)).toEqual(['id-2'])
    expect(wrapper.emitted('taskAdded')).toHaveLength(1)
    expect(value(wrapper, 'input-path')).toBe('')
    expect(has(wrapper, 'page-notice')).toBe(false)
  })
})
