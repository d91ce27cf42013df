// The part of the input kept, on the three job pages: what the record carries, what holds submit
// back, and on the remux page where a copy really begins.
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import RemuxPage from './RemuxPage.vue'
import { JOB_PAGES } from '../testing/jobPages'
import { addedTasks, byId, chooseInput, clip, disabled, has, jobPageTests, submit } from '../testing/page'
import type { Task } from '../types'

const start = jobPageTests(clip('60.0'), {
  SelectInputFile: '/v/first.mp4',
  GetConfig: { outputDir: '', namingRule: '{name}_{codec}' },
  CheckTask: [],
})

async function typeCut(w: VueWrapper, from: string, to: string, byLength = false) {
  if (byLength) await byId(w, 'cut-by-length').trigger('click')
  await byId(w, 'cut-start').setValue(from)
  await byId(w, 'cut-end').setValue(to)
}

const sentCut = (fake: Parameters<typeof addedTasks>[0]) => addedTasks<Task>(fake).map((t) => t.cut)

describe.each(JOB_PAGES)('$name page', ({ page, fill }) => {
  it.each([
    ['nothing entered', '', '', false, undefined],
    ['start and end', '0:10', '25.5', false, { start: 10, end: 25.5, mode: 'fast' }],
    ['start and length', '00:00:10.000', '15.5', true, { start: 10, end: 25.5, mode: 'fast' }],
    ['a start alone', '0:50.25', '', false, { start: 50.25, end: 0, mode: 'fast' }],
  ])('sends %s as the cut', async (_, from, to, byLength, want) => {
    const { wrapper, fake } = start(page)
    await chooseInput(wrapper)
    await fill?.(wrapper)
    await typeCut(wrapper, from, to, byLength)
    await submit(wrapper)
    expect(sentCut(fake)).toEqual([want])
    if (!want) expect(addedTasks(fake)[0]).not.toHaveProperty('cut')
    // The form clears for the next job, the cut with it.
    expect((byId(wrapper, 'cut-start').element as HTMLInputElement).value).toBe('')
  })

  it('holds submit back with the fault beside it, and checks the record with its cut', async () => {
    vi.useFakeTimers()
    const { wrapper, fake } = start(page)
    await chooseInput(wrapper)
    await fill?.(wrapper)
    await typeCut(wrapper, '30', '20')
    await vi.advanceTimersByTimeAsync(200)
    expect(byId(wrapper, 'cut-error').text()).toBe('开始时间须早于结束时间')
    expect(byId(wrapper, 'submit-hint').text()).toBe('开始时间须早于结束时间')
    expect(disabled(wrapper)).toBe(true)
    await submit(wrapper)
    expect(fake.callsOf('AddTask')).toEqual([])

    await byId(wrapper, 'cut-end').setValue('45')
    await vi.advanceTimersByTimeAsync(200)
    expect(disabled(wrapper)).toBe(false)
    expect(byId(wrapper, 'cut-kept').text()).toBe('保留 00:00:15.000')
    const checked = fake.callsOf('CheckTask').map(([t]) => (t as Task).cut)
    expect(checked.at(-1)).toEqual({ start: 30, end: 45, mode: 'fast' })
    expect(checked.some((c) => c?.end === 20)).toBe(false)
  })
})

describe('several inputs', () => {
  it('puts one cut into every file’s record, and shows no kept length that differs by file', async () => {
    const { wrapper, fake } = start(RemuxPage, {
      SelectInputFiles: { paths: ['/v/a.mp4', '/v/b.mp4'], refused: [] },
      FreeOutputPath: (p: unknown) => p,
      AddTask: (t: { inputFile: string }) => `id-${t.inputFile}`,
      GetKeyFrames: { keyFrame: 1, nextKeyFrame: 20, headFrames: 10 },
    })
    await chooseInput(wrapper)
    await typeCut(wrapper, '5', '')
    expect(has(wrapper, 'cut-kept')).toBe(false)
    await submit(wrapper)
    expect(addedTasks<Task>(fake).map((t) => [t.inputFile, t.cut])).toEqual([
      ['/v/a.mp4', { start: 5, end: 0, mode: 'fast' }],
      ['/v/b.mp4', { start: 5, end: 0, mode: 'fast' }],
    ])
    // Key frames differ from file to file: none is asked for.
    expect(fake.callsOf('GetKeyFrames')).toEqual([])
  })
})

describe('remux page', () => {
  it('sends the smart mode', async () => {
    const { wrapper, fake } = start(RemuxPage)
    await chooseInput(wrapper)
    await typeCut(wrapper, '10', '20')
    await byId(wrapper, 'cut-mode').setValue('smart')
    await submit(wrapper)
    expect(sentCut(fake)).toEqual([{ start: 10, end: 20, mode: 'smart' }])
  })

  it('tells where a fast copy really begins, by the newest question only', async () => {
    vi.useFakeTimers()
    const answers = new Map<number, (v: unknown) => void>()
    const { wrapper, fake } = start(RemuxPage, {
      GetKeyFrames: (_: unknown, s: unknown) => new Promise((r) => answers.set(s as number, r)),
    })
    await chooseInput(wrapper)
    await byId(wrapper, 'cut-start').setValue('1')
    await vi.advanceTimersByTimeAsync(100)
    await byId(wrapper, 'cut-start').setValue('0:32.5')
    await vi.advanceTimersByTimeAsync(300)
    // Typing that rests for less than the delay asks nothing.
    expect(fake.callsOf('GetKeyFrames')).toEqual([['/v/first.mp4', 32.5]])
    await byId(wrapper, 'cut-start').setValue('40')
    await vi.advanceTimersByTimeAsync(300)
    answers.get(40)!({ keyFrame: 38, nextKeyFrame: 42, headFrames: 50 })
    await flushPromises()
    const note = '实际从 00:00:38.000 开始 (此前最近的关键帧)'
    expect(byId(wrapper, 'cut-key-frame').text()).toBe(note)
    answers.get(32.5)!({ keyFrame: 32.34, nextKeyFrame: 34, headFrames: 40 })
    await flushPromises()
    expect(byId(wrapper, 'cut-key-frame').text()).toBe(note)

    // The smart mode begins where asked.
    await byId(wrapper, 'cut-mode').setValue('smart')
    expect(has(wrapper, 'cut-key-frame')).toBe(false)
  })

  it.each([
    ['a key frame at the start', { keyFrame: 9.9995, nextKeyFrame: 12, headFrames: 0 }, 'none'],
    ['no key frame before it', { keyFrame: -1, nextKeyFrame: 3, headFrames: 0 }, 'none'],
    ['a failed question', new Error('no video stream'), 'unknown'],
  ])('shows no start note for %s', async (_, answer, shown) => {
    vi.useFakeTimers()
    const { wrapper } = start(RemuxPage, { GetKeyFrames: answer })
    await chooseInput(wrapper)
    await byId(wrapper, 'cut-start').setValue('10')
    await vi.advanceTimersByTimeAsync(300)
    await flushPromises()
    expect(has(wrapper, 'cut-key-frame')).toBe(false)
    expect(has(wrapper, 'cut-key-unknown')).toBe(shown === 'unknown')
    expect(disabled(wrapper)).toBe(false)
  })
})
