import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick, reactive } from 'vue'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import TaskDrawer from './TaskDrawer.vue'
import { setLocale } from '../i18n'
import type { Task } from '../types'
import { installFakeBridge, type FakeAnswer, type FakeBridge } from '../testing/fakeBridge'
import { applyOrder } from '../lib/tasks'
import { useWhenDone, type WhenDone } from '../lib/whenDone'

function task(id: string, status: string, extra: Partial<Task> = {}): Task {
  return {
    id,
    type: 'encode',
    inputFile: `C:\\in\\${id}.mp4`,
    outputFile: `/out/${id}_x264.mp4`,
    status,
    encode: { videoCodec: 'libx264' },
    createdAt: '2026-05-06T07:08:09Z',
    ...extra,
  }
}

let wrapper: VueWrapper | undefined
afterEach(() => wrapper?.unmount())

function mountDrawer(tasks: Task[], show = true) {
  wrapper = mount(TaskDrawer, { props: { tasks, show }, attachTo: document.body })
  return wrapper
}

const texts = (w: VueWrapper, sel: string) => w.findAll(sel).map((e) => e.text())

describe('sections', () => {
  it('keeps waiting tasks apart from running and not-started ones, in the order they will start', async () => {
    // The list's order is the order they start in, whatever places in the line they were given.
    const tasks = [
      task('q1', 'queued', { queueSeq: 9 }),
      task('r1', 'running'),
      task('p1', 'pending'),
      task('q2', 'queued', { queueSeq: 2, type: 'remux' }),
      task('r2', 'running'),
      task('q3', 'queued', { queueSeq: 5 }),
    ]
    const w = mountDrawer(tasks)
    expect(texts(w, '.section-heading')).toEqual(['排队中 (3)', '未开始 (1) 全部开始'])
    expect(w.findAll('.run-card').map((e) => e.attributes('data-id'))).toEqual(['r1', 'r2'])
    const queued = w.findAll('.queued-section .pending-row')
    expect(queued.map((e) => e.attributes('data-id'))).toEqual(['q1', 'q2', 'q3'])
    expect(texts(w, '.queued-section .type-badge')).toEqual(['转码', '封装', '转码'])
    expect(w.findAll('.pending-section .pending-row').map((e) => e.attributes('data-id'))).toEqual(['p1'])

    await queued[1].get('.row-cross').trigger('click')
    await w.get('.start-all-btn').trigger('click')
    expect(w.emitted('cancel')).toEqual([['q2']])
    expect(w.emitted('startAll')).toEqual([[]])

    // A task that leaves the line leaves its section; the last one takes the heading with it.
    await w.setProps({ tasks: [task('q1', 'running'), task('p1', 'queued', { queueSeq: 10 })] })
    expect(texts(w, '.section-heading')).toEqual(['排队中 (1)'])
    expect(w.find('.start-all-btn').exists()).toBe(false)
  })

  it('lists interrupted tasks with the finished ones and offers 重试 on failed, cancelled and interrupted tasks only, without unfolding the row', async () => {
    const w = mountDrawer([
      task('d', 'done'),
      task('f', 'failed', { error: '转码失败: exit status 1' }),
      task('c', 'canceled'),
      task('r', 'running'),
      task('i', 'interrupted'),
      task('p', 'pending'),
    ])
    expect(texts(w, '.finished-item .status-badge')).toEqual(['完成', '失败', '取消', '已中断'])
    const retry = w.findAll('.retry-btn')
    const rows = retry.map((b) => b.element.closest('.finished-item')?.getAttribute('data-id'))
    expect(rows).toEqual(['f', 'c', 'i'])
    expect(retry.map((b) => b.text())).toEqual(['重试', '重试', '重试'])
    for (const b of retry) await b.trigger('click')
    expect(w.emitted('retry')).toEqual([['f'], ['c'], ['i']])
    expect(w.find('.finished-detail').exists()).toBe(false)
  })

  it.each([
    ['running and waiting tasks', ['running', 'queued', 'pending'], false],
    ['a done task', ['running', 'done'], true],
    ['an interrupted task', ['pending', 'interrupted'], true],
  ])('offers 清除已完成 with %s', async (_, statuses, offered) => {
    const w = mountDrawer(statuses.map((s, i) => task(`t${i}`, s)))
    expect(w.find('.clear-finished-btn').exists()).toBe(offered)
    if (!offered) return
    expect(w.get('.finished-section .clear-finished-btn').text()).toBe('清除已完成')
    await w.get('.clear-finished-btn').trigger('click')
    expect(w.emitted('clearFinished')).toEqual([[]])
  })

  it.each([
    ['with tasks to start', ['pending', 'pending'], ['上次有 2 个任务未完成未开始 (2) 全部开始']],
    ['when none is left to start', ['interrupted'], ['上次有 2 个任务未完成', '已完成 (1) 清除已完成']],
  ])(
    'tells the unfinished tasks of the last session above the not-started ones %s',
    (_, statuses, headings) => {
      wrapper = mount(TaskDrawer, {
        props: { tasks: statuses.map((s, i) => task(`t${i}`, s)), show: true, recovered: 2 },
        attachTo: document.body,
      })
      expect(texts(wrapper, '.section-heading')).toEqual(headings)
    },
  )

  it('shows a notice as text', () => {
    wrapper = mount(TaskDrawer, {
      props: { tasks: [], show: true, notice: '重试失败: <b>x</b>' },
      attachTo: document.body,
    })
    expect(wrapper.get('.drawer-notice').text()).toBe('重试失败: <b>x</b>')
    expect(wrapper.find('.drawer-notice b').exists()).toBe(false)
  })

  it('shows running cards, queued and not-started rows and the last 20 of 25 finished tasks', () => {
    const finished = Array.from({ length: 25 }, (_, i) =>
      task(`f${i}`, ['done', 'failed', 'canceled'][i % 3]),
    )
    const tasks = [
      finished[0],
      task('p1', 'pending'),
      task('r1', 'running', {
        progress: { percent: 42.6, fps: 59.7, speed: '2.1x', bitrate: '1500kbits/s' },
      }),
      ...finished.slice(1),
      task('p2', 'pending', { type: 'remux' }),
    ]
    const w = mountDrawer(tasks)
    expect(texts(w, '.section-heading')).toEqual(['未开始 (2) 全部开始', '已完成 (25) 清除已完成'])
    expect(w.findAll('.run-card')).toHaveLength(1)
    const card = w.get('.run-card')
    expect(card.get('.file-name').text()).toBe('r1.mp4')
    expect(card.get('.progress-percent').text()).toBe('43%')
    expect(card.get('.progress-fill').attributes('style')).toContain('scaleX(0.426)')
    expect(card.get('.fps-value').text()).toBe('60 FPS')
    expect(card.get('.eta-value').text()).toBe('估算中…')
    expect(card.get('.bitrate-value').text()).toBe('1500kbits/s')
    expect(texts(w, '.pending-row .type-badge')).toEqual(['转码', '封装'])
    const rows = w.findAll('.finished-item').map((r) => r.attributes('data-id'))
    expect(rows).toEqual(finished.slice(5).map((t) => t.id))
    expect(w.find('.drawer-empty').exists()).toBe(false)
  })

  it('shows a running task without progress as 0% and dashes', () => {
    const w = mountDrawer([task('r', 'running')])
    expect(w.get('.progress-percent').text()).toBe('0%')
    expect(w.get('.fps-value').text()).toBe('— FPS')
    expect(w.get('.eta-value').text()).toBe('—')
    expect(w.get('.bitrate-value').text()).toBe('—')
    expect(w.get('.codec-badge').text()).toBe('LIBX264')
  })

  it('shows the hint and nothing else for an empty list', () => {
    const w = mountDrawer([])
    expect(w.get('.drawer-empty').text()).toBe('暂无任务')
    expect(w.findAll('.drawer-section, .run-card')).toHaveLength(0)
  })

  it('renders nothing while hidden', () => {
    const w = mountDrawer([task('a', 'done')], false)
    expect(w.find('.drawer-layer').exists()).toBe(false)
  })

  it('moves a task between sections as its status changes', async () => {
    const w = mountDrawer([task('a', 'pending')])
    await w.setProps({ tasks: [task('a', 'running')] })
    expect(w.findAll('.run-card')).toHaveLength(1)
    await w.setProps({ tasks: [task('a', 'canceled')] })
    expect(w.findAll('.run-card')).toHaveLength(0)
    expect(w.get('.finished-item .status-badge').text()).toBe('取消')
  })
})

describe('a cut task', () => {
  it.each([
    ['running', 'encode', { start: 10, end: 25.5, mode: 'fast' }, '片段 00:00:10.000 – 00:00:25.500'],
    ['queued', 'remux', { start: 3725.25, end: 0, mode: 'smart' }, '片段 01:02:05.250 – 结尾 · 智能剪切'],
    ['pending', 'remux', { start: 0, end: 90, mode: 'fast' }, '片段 00:00:00.000 – 00:01:30.000'],
    // Only a remux chooses how to cut: the others are always exact.
    ['failed', 'burn_subtitle', { start: 1, end: 2, mode: 'smart' }, '片段 00:00:01.000 – 00:00:02.000'],
  ])('shows its part while %s', async (status, type, cut, text) => {
    const w = mountDrawer([task('c', status, { type, cut, queueSeq: 1 }), task('w', status)])
    const row = w.find('.finished-item[data-id="c"] .finished-row')
    if (row.exists()) await row.trigger('click')
    expect(texts(w, '.task-cut, .cut-tag')).toEqual([text])
  })
})

describe('signals', () => {
  it('stop and the pending cross both emit cancel, and the cross says so', async () => {
    const w = mountDrawer([task('r', 'running'), task('p', 'pending')])
    await w.get('.stop-btn').trigger('click')
    await w.get('.pending-row .row-cross').trigger('click')
    expect(w.get('.pending-row .row-cross').attributes('title')).toBe('取消')
    expect(w.emitted('cancel')).toEqual([['r'], ['p']])
    expect(w.emitted('remove')).toBeUndefined()
  })

  it('opens one detail at a time and closes it on a second click', async () => {
    const w = mountDrawer([
      task('a', 'failed', {
        error: '编码失败: exit status 1\nlast line',
        args: ['-i', 'in.mp4', 'out.mp4'],
        completedAt: '2026-05-06T07:09:10Z',
      }),
      task('b', 'done', { type: 'remux' }),
    ])
    const row = (id: string) => w.get(`.finished-item[data-id="${id}"] .finished-row`)
    await row('a').trigger('click')
    let detail = w.get('.finished-detail')
    expect(detail.get('.error-box').text()).toBe('编码失败: exit status 1\nlast line')
    expect(detail.get('.args-box').text()).toBe('ffmpeg -i in.mp4 out.mp4')
    expect(detail.get('.output-value').text()).toBe('a_x264.mp4')
    expect(detail.get('.status-text').text()).toBe('失败')
    expect(detail.get('.detail-time').text()).toContain(' → ')
    expect(w.get('.finished-item[data-id="a"] .row-arrow').classes()).toContain('turned')

    await row('b').trigger('click')
    expect(w.findAll('.finished-detail')).toHaveLength(1)
    detail = w.get('.finished-item[data-id="b"] .finished-detail')
    expect(detail.get('.codec-badge').text()).toBe('COPY')
    expect(detail.find('.error-box').exists()).toBe(false)
    expect(detail.find('.args-box').exists()).toBe(false)
    expect(detail.get('.detail-time').text()).not.toContain('→')

    await detail.get('.remove-btn').trigger('click')
    expect(w.emitted('remove')).toEqual([['b']])
    expect(w.findAll('.finished-detail')).toHaveLength(1)

    await row('b').trigger('click')
    expect(w.findAll('.finished-detail')).toHaveLength(0)
  })

  it('keeps the open detail across closing and reopening', async () => {
    const w = mountDrawer([task('a', 'done')])
    await w.get('.finished-row').trigger('click')
    await w.setProps({ show: false })
    await w.setProps({ show: true })
    expect(w.findAll('.finished-detail')).toHaveLength(1)
  })

  it('asks to close on the layer, the close button and the first Escape, never from inside the panel', async () => {
    const w = mountDrawer([task('a', 'done')])
    await w.get('.drawer-panel').trigger('click')
    await w.get('.finished-row').trigger('click')
    expect(w.emitted('close')).toBeUndefined()

    await w.get('.drawer-layer').trigger('click')
    await w.get('.drawer-close').trigger('click')
    expect(w.get('.drawer-close').attributes('title')).toBe('关闭')
    expect(w.emitted('close')).toHaveLength(2)

    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(w.emitted('close')).toHaveLength(3)

    // listening starts again with the next opening
    await w.setProps({ show: false })
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await w.setProps({ show: true })
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(w.emitted('close')).toHaveLength(4)
  })

  it('moves focus to its close button when it opens and back when it closes', async () => {
    const outside = document.createElement('button')
    document.body.appendChild(outside)
    outside.focus()
    const w = mountDrawer([task('a', 'done')], false)
    await w.setProps({ show: true })
    await nextTick()
    expect(document.activeElement).toBe(w.get('.drawer-close').element)
    await w.setProps({ show: false })
    expect(document.activeElement).toBe(outside)
    outside.remove()
  })
})

describe('failures', () => {
  it("shows a failed task's first line folded, the whole text unfolded, and a running task below 100%", async () => {
    const w = mountDrawer([
      task('r', 'running', { progress: { percent: 104.5 } }),
      task('f', 'failed', { error: '\n编码失败: exit status 1\nConversion failed!' }),
      task('d', 'done'),
    ])
    expect(w.get('.run-card .progress-percent').text()).toBe('99%')
    expect(w.get('.run-card .progress-fill').attributes('style')).toContain('scaleX(1)')
    expect(texts(w, '.finished-reason')).toEqual(['编码失败: exit status 1'])
    const row = w.get('.finished-item[data-id="f"] .finished-row')
    expect(row.element.tagName).toBe('BUTTON')
    expect(row.attributes('aria-expanded')).toBe('false')
    await row.trigger('click')
    expect(row.attributes('aria-expanded')).toBe('true')
    expect(w.find('.finished-reason').exists()).toBe(false)
    expect(w.get('.error-box').text()).toBe('编码失败: exit status 1\nConversion failed!')
  })

  it("shows a done task's warnings as text: the first folded, all unfolded", async () => {
    const warnings = ['输入文件可能不完整: 输出 5.0 秒, 输入标称 10.0 秒', '<b>输入文件有损坏的数据</b>']
    const w = mountDrawer([task('d', 'done', { warnings }), task('e', 'done', { warnings: [] })])
    expect(texts(w, '.finished-warning')).toEqual([warnings[0]])
    await w.get('.finished-item[data-id="d"] .finished-row').trigger('click')
    expect(w.find('.finished-warning').exists()).toBe(false)
    expect(texts(w, '[data-testid="task-warnings"] li')).toEqual(warnings)
    expect(w.find('[data-testid="task-warnings"] b').exists()).toBe(false)
  })
})

describe('in English', () => {
  const attrs = (w: VueWrapper, sel: string, name: string) => w.findAll(sel).map((e) => e.attributes(name))

  it('names sections, figures, badges, buttons and the detail in English, with English times', async () => {
    setLocale('en')
    const w = mountDrawer([
      task('r', 'running', { progress: { speed: '1.5x', fps: 30 } }),
      task('q', 'queued', { queueSeq: 1, type: 'remux' }),
      task('p', 'pending', { type: 'burn_subtitle' }),
      task('f', 'failed', {
        error: 'exit status 1',
        args: ['-i', 'in.mp4'],
        completedAt: '2026-05-06T07:09:10Z',
      }),
    ])
    expect(w.get('.drawer-title').text()).toBe('Tasks')
    expect(w.get('.drawer-panel').attributes('aria-label')).toBe('Tasks')
    expect(texts(w, '.run-card .figure-label')).toEqual(['Speed', 'Time left', 'Bit rate'])
    expect(w.get('.eta-value').text()).toBe('Estimating…')
    expect(w.get('.stop-btn').text()).toBe('Stop')
    expect(texts(w, '.section-heading')).toEqual([
      'Queued (1)',
      'Not started (1) Start all',
      'Finished (1) Clear finished',
    ])
    expect(texts(w, '.type-badge')).toEqual(['Encode', 'Remux', 'Subtitles', 'Encode'])
    expect(texts(w, '.status-badge')).toEqual(['Failed'])
    expect(attrs(w, '.row-cross', 'aria-label')).toEqual(['Cancel q.mp4', 'Cancel p.mp4'])
    expect(w.get('.retry-btn').text()).toBe('Retry')
    expect(w.get('.retry-btn').attributes('aria-label')).toBe('Retry f.mp4')

    await w.get('.finished-row').trigger('click')
    expect(texts(w, '.finished-detail .figure-label')).toEqual(['Output', 'Type', 'Status'])
    expect(texts(w, '.box-label > span, div.box-label:not(.box-label-row)')).toEqual([
      'Error',
      'Command line',
    ])
    expect(w.get('.copy-error-btn').text()).toBe('Copy')
    expect(w.get('.remove-btn').text()).toBe('Remove entry')
    expect(w.get('.detail-time').text()).toMatch(
      /^May \d{1,2}, \d\d:\d\d:\d\d → May \d{1,2}, \d\d:\d\d:\d\d$/,
    )
  })

  it.each([
    [1, 'One task left unfinished last time'],
    [2, '2 tasks left unfinished last time'],
  ])('tells %i unfinished task(s) of the last session', (recovered, text) => {
    setLocale('en')
    wrapper = mount(TaskDrawer, { props: { tasks: [], show: true, recovered }, attachTo: document.body })
    expect(wrapper.get('[data-testid="recovery"]').text()).toBe(text)
    expect(wrapper.get('.drawer-empty').text()).toBe('No tasks')
  })

  it('switches language while open', async () => {
    const w = mountDrawer([task('p', 'pending'), task('d', 'done')])
    expect(texts(w, '.section-heading')).toEqual(['未开始 (1) 全部开始', '已完成 (1) 清除已完成'])
    setLocale('en')
    await nextTick()
    expect(texts(w, '.section-heading')).toEqual(['Not started (1) Start all', 'Finished (1) Clear finished'])
    expect(texts(w, '.status-badge')).toEqual(['Done'])
    setLocale('zh')
    await nextTick()
    expect(texts(w, '.status-badge')).toEqual(['完成'])
  })
})

describe('the queue under the hand', () => {
  let fake: FakeBridge | undefined
  let whenDone: WhenDone | undefined
  afterEach(() => {
    whenDone?.stop()
    fake?.uninstall()
    fake = whenDone = undefined
    vi.useRealTimers()
  })

  const queueAnswers = (): Record<string, FakeAnswer> => ({
    PauseTask: null,
    ResumeTask: null,
    MoveTask: null,
    CancelAll: null,
    SetWhenDone: null,
    GetWhenDone: { action: 'none', countdown: -1 },
  })

  async function open(tasks: Task[], answers: Record<string, FakeAnswer> = {}) {
    fake = installFakeBridge({ ...queueAnswers(), ...answers })
    whenDone = useWhenDone()
    whenDone.listen()
    wrapper = mount(TaskDrawer, { props: { tasks, show: true, whenDone }, attachTo: document.body })
    await flushPromises()
    return wrapper
  }

  const ids = (w: VueWrapper, sel: string) => w.findAll(sel).map((e) => e.attributes('data-id'))

  it('pauses a running task and resumes a paused one, which keeps its card, 已暂停 and its stop', async () => {
    const w = await open([
      task('r', 'running', { progress: { percent: 40, elapsed: 75 } }),
      task('s', 'paused', { progress: { percent: 10, elapsed: 3725 } }),
    ])
    expect(ids(w, '.run-card')).toEqual(['r', 's'])
    expect(texts(w, '.run-card .status-badge')).toEqual(['已暂停'])
    expect(w.get('[data-id="s"]').classes()).toContain('paused')
    expect(texts(w, '.elapsed-value')).toEqual(['01:15', '1:02:05'])
    expect(w.get('[data-id="r"] .elapsed-value').element.previousElementSibling?.textContent).toBe('已用时')
    expect(texts(w, '.pause-btn')).toEqual(['暂停', '继续'])
    expect(w.findAll('.pause-btn').map((b) => b.attributes('aria-label'))).toEqual([
      '暂停 r.mp4',
      '继续 s.mp4',
    ])

    await w.get('[data-id="r"] .pause-btn').trigger('click')
    await w.get('[data-id="s"] .pause-btn').trigger('click')
    await flushPromises()
    expect(fake!.callsOf('PauseTask')).toEqual([['r']])
    expect(fake!.callsOf('ResumeTask')).toEqual([['s']])
    expect(w.emitted('reload')).toHaveLength(2)

    await w.get('[data-id="s"] .stop-btn').trigger('click')
    expect(w.emitted('cancel')).toEqual([['s']])
  })

  it.each([
    [
      'only running tasks',
      ['running', 'running', 'queued'],
      ['全部暂停', '全部取消'],
      'PauseTask',
      ['t0', 't1'],
    ],
    [
      'only paused tasks',
      ['paused', 'pending', 'paused'],
      ['全部继续', '全部取消'],
      'ResumeTask',
      ['t0', 't2'],
    ],
    ['both', ['running', 'paused', 'done'], ['全部暂停', '全部继续', '全部取消'], 'PauseTask', ['t0']],
    ['only finished tasks', ['done', 'failed'], [], '', []],
  ])('offers the whole-queue buttons that fit %s', async (_, statuses, buttons, method, called) => {
    const w = await open(statuses.map((s, i) => task(`t${i}`, s)))
    expect(texts(w, '.queue-buttons .btn')).toEqual(buttons)
    if (!method) return
    await w.get(method === 'PauseTask' ? '.pause-all-btn' : '.resume-all-btn').trigger('click')
    await flushPromises()
    expect(fake!.callsOf(method)).toEqual(called.map((id) => [id]))
    expect(w.emitted('reload')).toHaveLength(1)
  })

  it('asks in the page before cancelling everything, and calls CancelAll only on confirm', async () => {
    const confirm = vi.fn(() => true)
    vi.stubGlobal('confirm', confirm)
    const w = await open([task('r', 'running'), task('p', 'pending')])
    await w.get('.cancel-all-btn').trigger('click')
    await nextTick()
    expect(w.get('.cancel-all-question').text()).toBe('取消所有正在运行和等待的任务？')
    expect(document.activeElement).toBe(w.get('.cancel-all-keep').element)

    await w.get('.cancel-all-keep').trigger('click')
    await flushPromises()
    expect(w.find('.cancel-all-ask').exists()).toBe(false)
    expect(fake!.callsOf('CancelAll')).toEqual([])
    expect(document.activeElement).toBe(w.get('.cancel-all-btn').element)

    await w.get('.cancel-all-btn').trigger('click')
    await w.get('.cancel-all-yes').trigger('click')
    await flushPromises()
    expect(fake!.callsOf('CancelAll')).toEqual([[]])
    expect(w.emitted('reload')).toHaveLength(1)
    expect(confirm).not.toHaveBeenCalled()
    vi.unstubAllGlobals()
  })

  // Waiting tasks in list order: q1 (queued), p1, p2 (pending); the queued one shows first.
  const line = () => [
    task('r', 'running'),
    task('q1', 'queued', { queueSeq: 1 }),
    task('d', 'done'),
    task('p1', 'pending'),
    task('p2', 'pending'),
  ]

  it.each([
    ['上移 on the last', 'p2', '.move-up', 1],
    ['下移 on the first', 'q1', '.move-down', 1],
    ['移到最前 on the middle one', 'p1', '.move-first', 0],
    ['下移 on the middle one', 'p1', '.move-down', 2],
  ])('moves by %s and keeps the focus there', async (_, id, button, position) => {
    const w = await open(line())
    const b = w.get(`[data-id="${id}"] ${button}`)
    ;(b.element as HTMLElement).focus()
    await b.trigger('click')
    await flushPromises()
    expect(fake!.callsOf('MoveTask')).toEqual([[id, position]])
    expect(document.activeElement?.closest('.waiting-row')?.getAttribute('data-id')).toBe(id)
  })

  it('disables the moves that lead out of the line, and names the keys in their titles', async () => {
    const w = await open(line())
    const disabled = (id: string) =>
      w.findAll(`[data-id="${id}"] .row-moves button`).map((b) => (b.element as HTMLButtonElement).disabled)
    expect(disabled('q1')).toEqual([true, false, true])
    expect(disabled('p1')).toEqual([false, false, false])
    expect(disabled('p2')).toEqual([false, true, false])
    const titles = w.findAll('[data-id="p1"] .row-moves button').map((b) => b.attributes('title'))
    expect(titles).toEqual(['上移 (Alt+↑)', '下移 (Alt+↓)', '移到最前 (Alt+Home)'])
    expect(w.get('[data-id="p1"] .move-up').attributes('aria-label')).toBe('上移 p1.mp4')
  })

  it.each<[string, string, KeyboardEventInit, unknown[][]]>([
    ['Alt+ArrowUp', 'p1', { key: 'ArrowUp', altKey: true }, [['p1', 0]]],
    ['Alt+ArrowDown', 'p1', { key: 'ArrowDown', altKey: true }, [['p1', 2]]],
    ['Alt+Home', 'p2', { key: 'Home', altKey: true }, [['p2', 0]]],
    ['Alt+ArrowUp on the first', 'q1', { key: 'ArrowUp', altKey: true }, []],
    ['Alt+ArrowDown on the last', 'p2', { key: 'ArrowDown', altKey: true }, []],
    ['ArrowUp without Alt', 'p1', { key: 'ArrowUp' }, []],
    ['Ctrl+Alt+ArrowUp', 'p1', { key: 'ArrowUp', altKey: true, ctrlKey: true }, []],
  ])('moves the focused row by %s and leaves the focus on it', async (_, id, key, calls) => {
    const w = await open(line())
    const row = w.get(`.waiting-row[data-id="${id}"]`)
    ;(row.element as HTMLElement).focus()
    const e = new KeyboardEvent('keydown', { ...key, bubbles: true, cancelable: true })
    row.element.dispatchEvent(e)
    await flushPromises()
    expect(fake!.callsOf('MoveTask')).toEqual(calls)
    // An Alt move the line cannot make is still taken, so it does nothing else either.
    expect(e.defaultPrevented).toBe(!!key.altKey && !key.ctrlKey)
    expect(document.activeElement).toBe(w.get(`.waiting-row[data-id="${id}"]`).element)
  })

  it('asks for the list again after a move unless a new order already came, and keeps the focus on the moved row as the order changes', async () => {
    const tasks = reactive(line())
    let sendOrder = false
    const w = await open(tasks, {
      MoveTask: (id: unknown) => {
        // What the back end may do before it answers: tell the new order.
        if (sendOrder) applyOrder(tasks, { ids: ['r', id, 'q1', 'd', 'p1'] })
        return null
      },
    })
    const row = () => w.get('.waiting-row[data-id="p2"]').element as HTMLElement
    row().focus()
    row().dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', altKey: true, bubbles: true }))
    await flushPromises()
    expect(w.emitted('reload')).toHaveLength(1)

    sendOrder = true
    row().dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', altKey: true, bubbles: true }))
    await flushPromises()
    expect(w.emitted('reload')).toHaveLength(1)
    expect(ids(w, '.pending-section .waiting-row')).toEqual(['p2', 'p1'])
    expect(document.activeElement).toBe(row())
  })

  it.each([
    ['a refused move', '.waiting-row[data-id="p1"] .move-up', 'MoveTask', '任务不在等待中'],
    ['a refused pause', '.run-card .pause-btn', 'PauseTask', '任务没有在运行'],
    ['a refused pause of all', '.pause-all-btn', 'PauseTask', '暂停失败'],
    ['a refused choice', '', 'SetWhenDone', '系统不支持睡眠'],
  ])('shows the text of %s in the drawer', async (_, sel, method, text) => {
    const w = await open(line(), { [method]: new Error(text) })
    if (sel) await w.get(sel).trigger('click')
    else await w.get('.when-done-select').setValue('sleep')
    await flushPromises()
    expect(w.get('[data-testid="queue-error"]').text()).toBe(text)
    if (!sel) expect((w.get('.when-done-select').element as HTMLSelectElement).value).toBe('none')
  })

  it('reflects GetWhenDone at opening and the events after, and sends the choice', async () => {
    const w = await open([task('r', 'running')], { GetWhenDone: { action: 'quit', countdown: -1 } })
    const select = () => w.get('.when-done-select').element as HTMLSelectElement
    expect(w.get('.when-done-field').text()).toContain('全部完成后:')
    expect(w.findAll('.when-done-select option').map((o) => [o.attributes('value'), o.text()])).toEqual([
      ['none', '不操作'],
      ['quit', '退出程序'],
      ['sleep', '睡眠'],
      ['shutdown', '关机'],
    ])
    expect(fake!.callsOf('GetWhenDone')).toEqual([[]])
    expect(select().value).toBe('quit')

    fake!.emit('queue:whenDone', { action: 'shutdown', countdown: -1 })
    await nextTick()
    expect(select().value).toBe('shutdown')

    await w.get('.when-done-select').setValue('sleep')
    await flushPromises()
    expect(fake!.callsOf('SetWhenDone')).toEqual([['sleep']])
    expect(select().value).toBe('sleep')
  })

  it.each([
    ['sleep', '将在 60 秒后睡眠', '将在 57 秒后睡眠'],
    ['shutdown', '将在 60 秒后关机', '将在 57 秒后关机'],
  ])(
    'counts down before %s with 取消 first and focused, which calls SetWhenDone none',
    async (action, first, later) => {
      vi.useFakeTimers()
      const w = await open([task('d', 'done')])
      fake!.emit('queue:whenDone', { action, countdown: 60 })
      await flushPromises()
      const box = w.get('[data-testid="when-done-countdown"]')
      expect(box.text()).toBe('取消' + first)
      expect(box.element.firstElementChild).toBe(w.get('.when-done-cancel').element)
      expect(document.activeElement).toBe(w.get('.when-done-cancel').element)

      vi.advanceTimersByTime(3000)
      await nextTick()
      expect(w.get('.when-done-text').text()).toBe(later)

      await w.get('.when-done-cancel').trigger('click')
      await flushPromises()
      expect(fake!.callsOf('SetWhenDone')).toEqual([['none']])
      expect(w.find('[data-testid="when-done-countdown"]').exists()).toBe(false)
      expect((w.get('.when-done-select').element as HTMLSelectElement).value).toBe('none')
    },
  )

  it('ends the countdown when the back end cancels it, and shows why the system refused', async () => {
    vi.useFakeTimers()
    const w = await open([])
    fake!.emit('queue:whenDone', { action: 'sleep', countdown: 60 })
    await nextTick()
    expect(w.find('[data-testid="when-done-countdown"]').exists()).toBe(true)
    fake!.emit('queue:whenDone', { action: 'none', countdown: -1, error: '系统拒绝了睡眠: <b>x</b>' })
    await nextTick()
    expect(w.find('[data-testid="when-done-countdown"]').exists()).toBe(false)
    expect(w.get('[data-testid="when-done-error"]').text()).toBe('系统拒绝了睡眠: <b>x</b>')
    vi.advanceTimersByTime(5000)
    await nextTick()
    expect(w.find('[data-testid="when-done-countdown"]').exists()).toBe(false)
  })

  it('speaks English in the queue controls', async () => {
    setLocale('en')
    vi.useFakeTimers()
    const w = await open([task('r', 'running'), task('s', 'paused'), task('p', 'pending')])
    expect(texts(w, '.queue-buttons .btn')).toEqual(['Pause all', 'Resume all', 'Cancel all'])
    expect(texts(w, '.pause-btn')).toEqual(['Pause', 'Resume'])
    expect(texts(w, '.run-card .status-badge')).toEqual(['Paused'])
    fake!.emit('queue:whenDone', { action: 'shutdown', countdown: 60 })
    await nextTick()
    expect(w.get('.when-done-text').text()).toBe('Shutting down in 60 seconds')
    vi.advanceTimersByTime(59000)
    await nextTick()
    expect(w.get('.when-done-text').text()).toBe('Shutting down in one second')
  })
})
