// Where a batch's tasks write, what its list shows against what the tasks get, the one-by-one
// forms, what the check only tells, and an output that would be the input itself.
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import RemuxPage from './RemuxPage.vue'
import { JOB_PAGES } from '../testing/jobPages'
import type { FakeBridge } from '../testing/fakeBridge'
import {
  addedTasks,
  byId,
  chooseInput,
  clip as clipOf,
  disabled,
  has,
  jobPageTests,
  submit,
  value,
} from '../testing/page'
import type { MediaInfo } from '../types'
import { setLocale } from '../i18n'

const clip = clipOf('65.0')
const withAudio: MediaInfo = {
  streams: [...(clip.streams ?? []), { index: 2, codec_type: 'audio', codec_name: 'aac' }],
  format: { duration: '3.0' },
}

const setup = jobPageTests(clip, {
  SelectInputFile: '/v/one.mp4',
  SelectInputFiles: { paths: ['/v/a.mp4', '/v/b.mp4', '/v/c.mp4'], refused: [] },
  GetConfig: { outputDir: '', namingRule: '{name}_{codec}' },
  FreeOutputPath: (p: unknown) => p,
  CheckTask: [],
  SelectOutputDir: '/out',
  AddTask: (t: { inputFile: string }) => `id-${t.inputFile}`,
})

const rows = (w: VueWrapper) => w.findAll('[data-testid^="batch-row-"]').map((r) => r.text())
const added = (f: FakeBridge) =>
  addedTasks<{ inputFile: string; outputFile: string }>(f).map((t) => [t.inputFile, t.outputFile])

describe.each(JOB_PAGES)('$name page with several inputs', ({ page, output, fill }) => {
  it('takes a folder as the custom output, says so, and writes every file in it by the naming rule', async () => {
    const { wrapper, fake } = setup(page)
    await chooseInput(wrapper)
    await fill?.(wrapper)
    expect(value(wrapper, 'input-path')).toBe('3 个文件')
    expect(byId(wrapper, 'batch-output-note').text()).toBe('每个文件按命名规则各自命名，见上方列表')
    await byId(wrapper, 'mode-custom').setValue()
    expect(byId(wrapper, 'batch-output-note').text()).toBe(
      '自定义路径为输出文件夹：每个文件按命名规则在该文件夹中各自命名',
    )
    expect(byId(wrapper, 'output-path').attributes('data-placeholder')).toBe('选择输出文件夹...')
    expect(byId(wrapper, 'output-path').attributes('aria-label')).toBe('输出文件夹')
    // No folder yet: nothing to write to.
    expect(disabled(wrapper)).toBe(true)

    await byId(wrapper, 'output-browse').trigger('click')
    await flushPromises()
    expect(fake.callsOf('SelectOutputFile')).toEqual([])
    expect(fake.callsOf('SelectOutputDir')).toHaveLength(1)
    expect(value(wrapper, 'output-path')).toBe('/out')
    const mine = (b: string) => output(b).replace('/v/', '/out/')
    expect(rows(wrapper)[1]).toContain(`→ ${mine('b').slice(5)}`)
    expect(disabled(wrapper)).toBe(false)

    await submit(wrapper)
    expect(added(fake)).toEqual(['a', 'b', 'c'].map((b) => [`/v/${b}.mp4`, mine(b)]))
  })

  it('lists the names the tasks get, and keeps a refused file in the list with its reason', async () => {
    const taken = output('a')
    const { wrapper, fake } = setup(page, {
      FreeOutputPath: (p: unknown) => (p === taken ? taken.replace('.mp4', ' (1).mp4') : p),
      AddTask: (t: { inputFile: string }) =>
        t.inputFile === '/v/b.mp4' ? new Error('task manager not initialized') : `id-${t.inputFile}`,
    })
    await chooseInput(wrapper)
    await fill?.(wrapper)
    await flushPromises()
    expect(rows(wrapper)[0]).toContain(`→ ${taken.slice(3).replace('.mp4', ' (1).mp4')}`)

    await submit(wrapper)
    expect(added(fake).map(([, o]) => o)).toEqual([
      taken.replace('.mp4', ' (1).mp4'),
      output('b'),
      output('c'),
    ])
    expect(fake.callsOf('StartTask')).toEqual([['id-/v/a.mp4'], ['id-/v/c.mp4']])
    expect(wrapper.emitted('taskAdded')).toHaveLength(1)
    // Only the refused file is left, named, with its reason; the notice tells it too.
    expect(rows(wrapper)).toHaveLength(1)
    expect(rows(wrapper)[0]).toContain('b.mp4')
    expect(byId(wrapper, 'batch-refused').text()).toBe('未添加：task manager not initialized')
    expect(byId(wrapper, 'page-notice').text()).toBe('以下文件未添加:\nb.mp4: task manager not initialized')

    // Another try with the back end willing adds just that file.
    fake.answers.AddTask = (t: { inputFile: string }) => `id-${t.inputFile}`
    await submit(wrapper)
    expect(added(fake).at(-1)).toEqual(['/v/b.mp4', output('b')])
    expect(has(wrapper, 'batch-list')).toBe(false)
  })

  it('holds back an output the naming rule makes the input itself, and says why', async () => {
    const ext = output('x').split('.').pop()
    const { wrapper } = setup(page, {
      SelectInputFiles: undefined,
      SelectInputFile: `/v/one.${ext}`,
      GetConfig: { outputDir: '', namingRule: '{name}' },
    })
    await chooseInput(wrapper)
    await fill?.(wrapper)
    expect(value(wrapper, 'output-path')).toBe(`/v/one.${ext}`)
    expect(disabled(wrapper)).toBe(true)
    expect(byId(wrapper, 'submit-hint').text()).toBe('输出文件与输入文件相同，请更改命名规则或输出位置')
  })
})

describe('what the check only tells', () => {
  const replaced = { text: '输出文件已存在，完成后将被替换: x', blocking: false, stream: -1, file: '' }
  it.each([
    ['one file', undefined],
    ['several files', { paths: ['/v/a.mp4', '/v/c.mp4'], refused: [] }],
  ])('is shown in the page notice once %s are added', async (_, several) => {
    const { wrapper, fake } = setup(JOB_PAGES[0].page, { SelectInputFiles: several, CheckTask: [replaced] })
    await chooseInput(wrapper)
    await new Promise((r) => setTimeout(r, 200))
    await flushPromises()
    await submit(wrapper)
    expect(fake.callsOf('AddTask').length).toBeGreaterThan(0)
    expect(byId(wrapper, 'page-notice').text()).toBe(replaced.text)
  })
})

describe('the one-by-one forms', () => {
  it.each([
    ['zh', '第 1 个，共 2 个', '第 2 个，共 2 个', '跳过此文件'],
    ['en', 'File 1 of 2', 'File 2 of 2', 'Skip this file'],
  ])('count the files (%s) and skip the current one', async (lang, first, second, skip) => {
    setLocale(lang as 'zh' | 'en')
    const { wrapper, fake } = setup(RemuxPage, {
      SelectInputFiles: { paths: ['/v/a.mp4', '/v/b.mkv'], refused: [] },
      GetMediaInfo: (p: unknown) => (p === '/v/b.mkv' ? withAudio : clip),
    })
    await chooseInput(wrapper)
    expect(has(wrapper, 'per-file')).toBe(false)
    await byId(wrapper, 'batch-per-file').trigger('click')
    expect(byId(wrapper, 'per-file-count').text()).toBe(first)
    expect(byId(wrapper, 'per-file-skip').text()).toBe(skip)
    await byId(wrapper, 'per-file-skip').trigger('click')
    await flushPromises()
    expect(value(wrapper, 'input-path')).toBe('/v/b.mkv')
    expect(byId(wrapper, 'per-file-count').text()).toBe(second)
    await submit(wrapper)
    expect(added(fake).map(([i]) => i)).toEqual(['/v/b.mkv'])
    expect(has(wrapper, 'per-file')).toBe(false)
  })
})
