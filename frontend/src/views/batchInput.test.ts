// Several inputs chosen at once on the job pages, and the picture of a single input.
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import EncodePage from './EncodePage.vue'
import RemuxPage from './RemuxPage.vue'
import BurnPage from './BurnPage.vue'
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
import { submitBatch, type BatchFile } from '../lib/batch'

const clip = clipOf('65.0')
// The same file with one more audio track: the track choices of `clip` do not fit it.
const withAudio: MediaInfo = {
  streams: [...(clip.streams ?? []), { index: 2, codec_type: 'audio', codec_name: 'aac' }],
  format: { duration: '3.0' },
}

const setup = jobPageTests(
  (p: unknown) => (p === '/v/bad.mp4' ? new Error('ffprobe: Invalid data found') : clip),
  {
    SelectInputFile: '/v/one.mp4',
    SelectInputFiles: { paths: ['/v/a.mp4', '/v/bad.mp4', '/v/c.mp4'], refused: [] },
    GetConfig: { outputDir: '', namingRule: '{name}_{codec}' },
    FreeOutputPath: (p: unknown) => p,
    CheckTask: [],
    AddTask: (t: { inputFile: string }) => `id-${t.inputFile}`,
  },
)

const rows = (w: VueWrapper) => w.findAll('[data-testid^="batch-row-"]').map((r) => r.text())
const added = (f: FakeBridge) =>
  addedTasks<{ inputFile: string; outputFile: string }>(f).map((t) => [t.inputFile, t.outputFile])

describe.each(JOB_PAGES)('$name page with several inputs', ({ page, output, fill }) => {
  it('lists them, leaves out the one it cannot read, and adds and starts one task per file in order', async () => {
    const { wrapper, fake } = setup(page)
    await chooseInput(wrapper)
    await fill?.(wrapper)
    const list = rows(wrapper)
    expect(list).toHaveLength(3)
    expect(list[0]).toContain('a.mp4')
    expect(list[0]).toContain('1分5秒')
    expect(list[0]).toContain(`→ ${output('a').slice(3)}`)
    expect(list[1]).toContain('读取文件信息失败: ffprobe: Invalid data found（不会添加）')
    expect(disabled(wrapper)).toBe(false)

    await submit(wrapper)
    expect(added(fake)).toEqual([
      ['/v/a.mp4', output('a')],
      ['/v/c.mp4', output('c')],
    ])
    expect(fake.callsOf('StartTask')).toEqual([['id-/v/a.mp4'], ['id-/v/c.mp4']])
    expect(wrapper.emitted('taskAdded')).toHaveLength(1)
    expect(has(wrapper, 'batch-list')).toBe(false)
  })

  it('tells in the page what the dialog refused and which files were not added', async () => {
    const { wrapper, fake } = setup(page, {
      SelectInputFiles: {
        paths: ['/v/a.mp4', '/v/b.mp4', '/v/c.mp4'],
        refused: ['/v/caf\ufffd.mp4: 文件路径含有非 UTF-8 字符'],
      },
      AddTask: (t: { inputFile: string }) =>
        t.inputFile === '/v/b.mp4' ? new Error('task manager not initialized') : `id-${t.inputFile}`,
    })
    await chooseInput(wrapper)
    await fill?.(wrapper)
    expect(byId(wrapper, 'page-notice').text()).toBe(
      '以下文件无法使用:\n/v/caf\ufffd.mp4: 文件路径含有非 UTF-8 字符',
    )
    await submit(wrapper)
    expect(byId(wrapper, 'page-notice').text()).toBe('以下文件未添加:\nb.mp4: task manager not initialized')
    expect(fake.callsOf('StartTask')).toEqual([['id-/v/a.mp4'], ['id-/v/c.mp4']])
    expect(wrapper.emitted('taskAdded')).toHaveLength(1)

    // None added at all: the submission failed and the list stays for another try.
    fake.answers.AddTask = new Error('disk full')
    await chooseInput(wrapper)
    await fill?.(wrapper)
    await submit(wrapper)
    expect(byId(wrapper, 'page-notice').text()).toBe(
      '添加失败: a.mp4: disk full\nb.mp4: disk full\nc.mp4: disk full',
    )
    expect(wrapper.emitted('submitFailed')).toHaveLength(1)
    expect(rows(wrapper)).toHaveLength(3)
  })

  it('turns into the one-file form when removals leave one file', async () => {
    const { wrapper } = setup(page)
    await chooseInput(wrapper)
    await byId(wrapper, 'batch-remove-0').trigger('click')
    expect(rows(wrapper)).toHaveLength(2)
    await byId(wrapper, 'batch-remove-0').trigger('click')
    await flushPromises()
    expect(has(wrapper, 'batch-list')).toBe(false)
    expect(value(wrapper, 'input-path')).toBe('/v/c.mp4')
    expect(value(wrapper, 'output-path')).toBe(output('c'))
  })
})

describe('track layouts that differ', () => {
  it('the remux page names the file and offers the form for each file in turn', async () => {
    const { wrapper, fake } = setup(RemuxPage, {
      SelectInputFiles: { paths: ['/v/a.mp4', '/v/b.mkv'], refused: [] },
      GetMediaInfo: (p: unknown) => (p === '/v/b.mkv' ? withAudio : clip),
    })
    await chooseInput(wrapper)
    expect(byId(wrapper, 'batch-differs').text()).toContain('“b.mkv”的轨道结构与“a.mp4”不同')
    expect(disabled(wrapper)).toBe(true)
    expect(byId(wrapper, 'submit-hint').text()).toBe('所选文件的轨道结构不同，请逐个设置')

    await byId(wrapper, 'batch-per-file').trigger('click')
    expect(has(wrapper, 'batch-list')).toBe(false)
    expect(value(wrapper, 'input-path')).toBe('/v/a.mp4')
    await submit(wrapper)
    // The next file comes up in its own form, with its own tracks.
    expect(value(wrapper, 'input-path')).toBe('/v/b.mkv')
    expect(has(wrapper, 'stream-2')).toBe(true)
    await submit(wrapper)
    expect(added(fake).map(([i]) => i)).toEqual(['/v/a.mp4', '/v/b.mkv'])
  })

  it('does not matter on the encode page, nor on the burn page once the subtitle comes from an outside file', async () => {
    const answers = {
      SelectInputFiles: { paths: ['/v/a.mp4', '/v/b.mkv'], refused: [] },
      GetMediaInfo: (p: unknown) => (p === '/v/b.mkv' ? withAudio : clip),
    }
    const encode = setup(EncodePage, answers).wrapper
    await chooseInput(encode)
    expect(has(encode, 'batch-differs')).toBe(false)
    expect(disabled(encode)).toBe(false)
    const burn = setup(BurnPage, {
      ...answers,
      GetMediaInfo: (p: unknown) =>
        p === '/v/b.mkv' ? withAudio : { format: clip.format, streams: [clip.streams![0]] },
    }).wrapper
    await chooseInput(burn)
    await byId(burn, 'add-row').trigger('click')
    expect(has(burn, 'batch-differs')).toBe(true)
    await byId(burn, 'row-source').setValue('external')
    expect(has(burn, 'batch-differs')).toBe(false)
  })
})

describe('the picture of a single input', () => {
  const jpeg = 'data:image/jpeg;base64,/9j/AAAA'
  it.each([
    ['a JPEG data URL is shown', jpeg, jpeg],
    ['a path is never used as a picture', '/tmp/frame.jpg', null],
    ['no picture', null, null],
    ['a failed extraction', new Error('ffmpeg frame: exit status 1'), null],
  ])('%s', async (_, answer, shown) => {
    const { wrapper, fake } = setup(EncodePage, { SelectInputFiles: undefined, GetMediaFrame: answer })
    await chooseInput(wrapper)
    const img = wrapper.find('[data-testid="input-frame"]')
    expect(img.exists() ? img.attributes('src') : null).toBe(shown)
    // The text of the summary is there in every case, asked for before the picture.
    expect(wrapper.find('.stream-info').text()).toContain('h264')
    const order = fake.calls.map((c) => c.method).filter((m) => m.startsWith('GetMedia'))
    expect(order).toEqual(['GetMediaInfo', 'GetMediaFrame'])
  })

  it('shows the summary before the picture arrives, and drops a picture of an input no longer chosen', async () => {
    const pending = new Map<string, (v: string) => void>()
    const { wrapper, fake } = setup(EncodePage, {
      SelectInputFiles: undefined,
      GetMediaFrame: (p: unknown) => new Promise((r) => pending.set(String(p), r)),
    })
    await chooseInput(wrapper)
    expect(wrapper.find('.stream-info').exists()).toBe(true)
    expect(has(wrapper, 'input-frame')).toBe(false)
    fake.answers.SelectInputFile = '/v/two.mp4'
    await chooseInput(wrapper)
    pending.get('/v/one.mp4')!(jpeg)
    await flushPromises()
    expect(has(wrapper, 'input-frame')).toBe(false)
    pending.get('/v/two.mp4')!('data:image/jpeg;base64,/9j/BBBB')
    await flushPromises()
    expect(byId(wrapper, 'input-frame').attributes('src')).toBe('data:image/jpeg;base64,/9j/BBBB')
  })
})

describe('submitBatch', () => {
  it('asks each free name just before its own task, and goes on past a file it refuses', async () => {
    const log: string[] = []
    const files: BatchFile[] = ['/v/a.mp4', '/v/b.mp4', '/v/c.mp4', '/v/d.mp4'].map((path) => ({
      path,
      info: clip,
      error: '',
      reading: false,
    }))
    files[3].error = 'unreadable'
    const out = await submitBatch(
      files,
      (i) => i.replace('.mp4', '_x.mp4'),
      (i, o) => ({ i, o }),
      {
        freeOutputPath: async (p) => (log.push(`free ${p}`), p.replace('_x', '_x (1)')),
        checkTask: async (t) => {
          log.push(`check ${(t as { i: string }).i}`)
          return (t as { i: string }).i === '/v/b.mp4'
            ? [{ text: '输出与输入相同', blocking: true, stream: -1, file: '' }]
            : []
        },
        submit: async (t) => {
          const { i } = t as { i: string }
          log.push(`submit ${i}`)
          if (i === '/v/c.mp4') throw new Error('task manager not initialized')
          return `id-${i}`
        },
      },
    )
    expect(out).toEqual([
      { path: '/v/a.mp4', id: 'id-/v/a.mp4', reason: '' },
      { path: '/v/b.mp4', id: '', reason: '输出与输入相同' },
      { path: '/v/c.mp4', id: '', reason: 'task manager not initialized' },
    ])
    expect(log.slice(0, 3)).toEqual(['free /v/a_x.mp4', 'check /v/a.mp4', 'submit /v/a.mp4'])
  })
})
