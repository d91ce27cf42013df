import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, onMounted } from 'vue'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import App from './App.vue'
import { installFakeBridge, type FakeAnswer, type FakeBridge } from './testing/fakeBridge'
import type { Task } from './types'
import { rules } from './lib/rules'
import { currentLocale } from './i18n'

let created: Record<string, number> = {}

// Job and settings views are stood in for: the frame only hands them props and takes their signals.
function stubView(name: string, emits: string[] = []) {
  return defineComponent({
    name,
    props: { gpuInfo: { type: Array, default: undefined } },
    emits,
    setup() {
      onMounted(() => (created[name] = (created[name] ?? 0) + 1))
      return () => h('div', { class: `stub-${name}` }, name)
    },
  })
}

const stubs = {
  EncodePage: stubView('EncodePage', ['taskAdded']),
  RemuxPage: stubView('RemuxPage', ['taskAdded']),
  BurnPage: stubView('BurnPage', ['taskAdded']),
  SettingsPage: stubView('SettingsPage', ['ffmpegChecked']),
}

let wrapper: VueWrapper | undefined
let fake: FakeBridge | undefined

afterEach(() => {
  wrapper?.unmount()
  fake?.uninstall()
  wrapper = fake = undefined
  created = {}
  rules.value = null
  document.documentElement.removeAttribute('data-theme')
})

async function start(answers?: Record<string, FakeAnswer>, opts?: Parameters<typeof installFakeBridge>[1]) {
  if (answers) fake = installFakeBridge(answers, opts)
  wrapper = mount(App, { global: { stubs }, attachTo: document.body })
  await flushPromises()
  // the adapters are asked for after the first frame
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
  await flushPromises()
  return wrapper
}

function task(id: string, status: string, extra: Partial<Task> = {}): Task {
  return { id, type: 'encode', inputFile: `/in/${id}.mp4`, outputFile: `/out/${id}.mp4`, status, ...extra }
}

const base = (): Record<string, FakeAnswer> => ({
  IsMaximised: false,
  GetConfig: { theme: 'light', outputDir: '', namingRule: '{name}_{codec}', preferredAccel: '' },
  SaveConfig: null,
  GetTasks: [],
  GetGPUInfo: [],
  MaximizeWindow: null,
  CancelTask: null,
  RemoveTask: null,
})

const themeOf = (w: VueWrapper) => [
  document.documentElement.getAttribute('data-theme'),
  w.get('.app').attributes('data-theme'),
]

describe('start-up', () => {
  it('asks whether the window is maximised first, then loads language, theme and rules, and after the first frame the tasks, what came back once they are in, and adapters', async () => {
    await start(base())
    expect(fake!.calls.map((c) => c.method)).toEqual([
      'IsMaximised',
      'GetLanguage',
      'GetConfig',
      'GetRules',
      'GetTasks',
      'GetRecovery',
      'GetGPUInfo',
    ])
  })

  it('runs on its defaults without the bound object', async () => {
    const w = await start()
    expect(themeOf(w)).toEqual(['light', 'light'])
    expect(w.find('.task-badge').exists()).toBe(false)
    await w.get('.theme-btn').trigger('click')
    await w.get('.task-btn').trigger('click')
    expect(w.get('.drawer-empty').text()).toBe('暂无任务')
  })

  it.each([
    ['dark', 'dark', 'light'],
    ['light', 'light', 'dark'],
    ['', 'light', 'dark'],
    ['blue', 'blue', 'dark'],
  ])('configured theme %j shows %j and toggles to %j', async (configured, shown, toggled) => {
    const w = await start({ ...base(), GetConfig: { theme: configured } })
    expect(themeOf(w)).toEqual([shown, shown])
    expect(w.get('.theme-btn').attributes('title')).toBe(shown === 'dark' ? '亮色模式' : '暗色模式')
    await w.get('.theme-btn').trigger('click')
    expect(themeOf(w)).toEqual([toggled, toggled])
    expect(fake!.callsOf('SaveConfig')).toEqual([['theme', toggled]])
  })

  it('shows what start-up could not do on every view, and a theme that was not saved', async () => {
    const problems = [
      '配置文件不可用，本次使用默认设置: read x: is a directory',
      '无法解压 ffmpeg: no space left on device',
    ]
    const w = await start({
      ...base(),
      GetStartupProblems: problems,
      SaveConfig: new Error('read-only file system'),
    })
    const shown = () => w.findAll('[data-testid="startup-problem"]').map((p) => p.text())
    expect(shown()).toEqual(problems.map((p) => `⚠ ${p}`))
    await w.get('.settings-btn').trigger('click')
    expect(shown()).toHaveLength(2)
    await w.get('.theme-btn').trigger('click')
    await flushPromises()
    expect(themeOf(w)).toEqual(['dark', 'dark'])
    expect(w.get('[data-testid="theme-save-error"]').text()).toBe('⚠ 设置未保存: read-only file system')
  })

  it('stays light when GetConfig fails or answers nothing', async () => {
    for (const answer of [new Error('boom'), null, 'text']) {
      const w = await start({ ...base(), GetConfig: answer })
      expect(themeOf(w)).toEqual(['light', 'light'])
      w.unmount()
      fake!.uninstall()
    }
    wrapper = undefined
  })
})

describe('adapter list', () => {
  const encoders = [{ name: 'h264_nvenc', label: 'H.264', type: 'nvidia', codec: 'h264', available: true }]
  const cpuOnly = expect.objectContaining({ vendor: 'cpu' })

  it.each([
    [
      'GetGPUInfo answers',
      { GetGPUInfo: [{ name: 'GPU', vendor: 'intel', encoders: null }] },
      [{ name: 'GPU', vendor: 'intel', encoders: null }],
    ],
    ['GetGPUInfo answers nothing', { GetGPUInfo: null }, []],
    [
      'GetGPUInfo fails',
      { GetGPUInfo: new Error('x'), GetHardwareEncoders: encoders },
      [expect.objectContaining({ vendor: 'nvidia' }), cpuOnly],
    ],
    ['GetGPUInfo is not offered', { GetGPUInfo: undefined, GetHardwareEncoders: [] }, [cpuOnly]],
    [
      'both fail',
      { GetGPUInfo: new Error('x'), GetHardwareEncoders: new Error('hw detector not initialized') },
      [],
    ],
    ['the catalogue is no list', { GetGPUInfo: undefined, GetHardwareEncoders: null }, []],
  ])('%s', async (_, answers, want) => {
    const w = await start({ ...base(), ...answers })
    expect(w.findComponent({ name: 'EncodePage' }).props('gpuInfo')).toEqual(want)
  })
})

describe('task list', () => {
  it('follows the three events and counts running and pending tasks on the badge', async () => {
    const w = await start(base())
    fake!.emit('task:updated', task('a', 'pending'))
    fake!.emit('task:updated', task('b', 'pending'))
    await flushPromises()
    expect(w.get('.task-badge').text()).toBe('2')
    fake!.emit('task:updated', { id: 'a', status: 'running', args: ['-i', '/in/a.mp4'] })
    fake!.emit('task:progress', { taskId: 'a', progress: { percent: 30, fps: 25 } })
    fake!.emit('task:progress', { taskId: 'zz', progress: { percent: 99 } })
    fake!.emit('task:log', { taskId: 'a', line: 'frame=  10 fps= 25 q=1' })
    fake!.emit('task:updated', { id: 'b', status: 'canceled' })
    await w.get('.task-btn').trigger('click')
    expect(w.get('.task-btn').classes()).toContain('active')
    expect(w.get('.task-badge').text()).toBe('1')
    expect(w.get('.run-card .progress-percent').text()).toBe('30%')
    expect(w.get('.run-card .file-name').text()).toBe('a.mp4')
    expect(w.findAll('.finished-item')).toHaveLength(1)
    // the log page got the update and the line
    expect(w.get('.log-command-text').text()).toBe('Command: ffmpeg -i /in/a.mp4')
    fake!.emit('task:updated', { id: 'a', status: 'done' })
    await flushPromises()
    expect(w.find('.task-badge').exists()).toBe(false)
  })

  it('shows the last progress of an encode watched with the drawer closed', async () => {
    const w = await start(base())
    fake!.emit('task:updated', task('a', 'running'))
    // progress in batches, as the shell delivers it, with the page drawing in between
    for (let i = 1; i <= 349; i++) {
      fake!.emit('task:progress', { taskId: 'a', progress: { percent: i / 4, fps: i, eta: '00:00:01' } })
      if (i % 20 === 0) await flushPromises()
    }
    expect(w.find('.run-card').exists()).toBe(false)
    await w.get('.task-btn').trigger('click')
    expect(w.get('.run-card .progress-percent').text()).toBe('87%')
    expect(w.get('.run-card .fps-value').text()).toBe('349 FPS')
    expect(w.get<HTMLElement>('.run-card .progress-fill').element.style.transform).toBe('scaleX(0.8725)')
  })

  it.each([
    ['task:updated', [null, 'x', 3, [], { id: 1 }, { status: 'running' }]],
    ['task:progress', [null, { taskId: 3 }, { taskId: 'a', progress: 'x' }]],
    ['task:log', [null, 'line', { taskId: null, line: 'x' }]],
  ])('ignores odd %s payloads', async (event, payloads) => {
    const w = await start({ ...base(), GetTasks: [task('a', 'running')] })
    for (const p of payloads) fake!.emit(event, p)
    await flushPromises()
    expect(w.get('.task-badge').text()).toBe('1')
  })

  it('keeps a task final when its end arrived before the reload answer', async () => {
    let answer: (v: unknown) => void = () => {}
    const w = await start({ ...base(), GetTasks: () => new Promise((r) => (answer = r)) })
    fake!.emit('task:updated', task('a', 'pending'))
    fake!.emit('task:updated', task('a', 'running'))
    fake!.emit('task:updated', task('a', 'failed', { error: '读取文件信息失败: x' }))
    answer([task('a', 'running')])
    await flushPromises()
    expect(w.find('.task-badge').exists()).toBe(false)
    await w.get('.task-btn').trigger('click')
    expect(w.get('.finished-item .status-badge').text()).toBe('失败')
  })

  it('keeps the list when a reload fails', async () => {
    let fail = false
    const w = await start({
      ...base(),
      GetTasks: () => (fail ? new Error('task manager not initialized') : [task('a', 'running')]),
      CancelTask: new Error('refused'),
    })
    fail = true
    w.findComponent({ name: 'EncodePage' }).vm.$emit('taskAdded')
    await flushPromises()
    expect(fake!.callsOf('GetTasks')).toHaveLength(2)
    expect(w.get('.task-badge').text()).toBe('1')
  })

  it('reloads after a submission, a failed submission, a cancel and a refused cancel', async () => {
    let cancelOk = true
    const w = await start({
      ...base(),
      GetTasks: [task('r', 'running'), task('p', 'pending')],
      CancelTask: () => (cancelOk ? null : new Error('task not found')),
    })
    w.findComponent({ name: 'EncodePage' }).vm.$emit('taskAdded')
    await flushPromises()
    expect(fake!.callsOf('GetTasks')).toHaveLength(2)
    await w.get('.task-btn').trigger('click')
    await w.get('.pending-row .row-cross').trigger('click')
    await flushPromises()
    expect(fake!.callsOf('CancelTask')).toEqual([['p']])
    expect(fake!.callsOf('GetTasks')).toHaveLength(3)
    cancelOk = false
    await w.get('.stop-btn').trigger('click')
    await flushPromises()
    expect(fake!.callsOf('GetTasks')).toHaveLength(4)
    w.findComponent({ name: 'EncodePage' }).vm.$emit('submitFailed')
    await flushPromises()
    expect(fake!.callsOf('GetTasks')).toHaveLength(5)
  })

  it('retries a failed task as a new task with the same record, adding it once', async () => {
    const failed = task('f', 'failed', {
      error: 'boom',
      args: ['-i', '/in/f.mp4'],
      logs: ['x'],
      progress: { percent: 40 },
      encode: { videoCodec: 'libx265', crf: 20 } as Task['encode'],
      cut: { start: 10, end: 25.5, mode: 'fast' },
      completedAt: '2026-05-06T07:08:09Z',
    })
    let held: Task[] = [failed]
    let startOk = false
    const w = await start({
      ...base(),
      GetTasks: () => held,
      AddTask: (t: unknown) => {
        held = [...held, { ...(t as Task), id: 'n1' }]
        return 'n1'
      },
      StartTask: () => (startOk ? null : new Error('线程不足')),
    })
    await w.get('.task-btn').trigger('click')
    await w.get('.retry-btn').trigger('click')
    await flushPromises()
    expect(w.get('.drawer-notice').text()).toBe('重试失败: 线程不足')
    const added = fake!.callsOf('AddTask')
    expect(added).toHaveLength(1)
    const sent = added[0][0] as Task
    expect(sent).toMatchObject({ id: '', type: 'encode', inputFile: '/in/f.mp4', outputFile: '/out/f.mp4' })
    expect(sent.status).toBe('pending')
    expect(sent.encode).toEqual({ videoCodec: 'libx265', crf: 20 })
    expect(sent.cut).toEqual({ start: 10, end: 25.5, mode: 'fast' })
    for (const k of ['error', 'args', 'logs', 'completedAt']) expect(sent).not.toHaveProperty(k)
    expect(sent.progress).toEqual({})

    // The task added by the failed press is started, not added again.
    startOk = true
    await w.get('.retry-btn').trigger('click')
    await flushPromises()
    expect(fake!.callsOf('AddTask')).toHaveLength(1)
    expect(fake!.callsOf('StartTask')).toEqual([['n1'], ['n1']])
    expect(w.find('.drawer-notice').exists()).toBe(false)
  })

  it('opens the drawer when a desktop notification is activated', async () => {
    const w = await start({ ...base(), GetTasks: [task('d', 'done')] })
    expect(w.find('.drawer-panel').exists()).toBe(false)
    fake!.emit('window:show-tasks', {})
    await flushPromises()
    expect(w.find('.drawer-panel').exists()).toBe(true)
    expect(w.findAll('.finished-item').map((e) => e.attributes('data-id'))).toEqual(['d'])
    // Activated again while open: it stays open.
    fake!.emit('window:show-tasks', {})
    await flushPromises()
    expect(w.find('.drawer-panel').exists()).toBe(true)
  })

  it('starts all tasks not yet started and reloads', async () => {
    const w = await start({ ...base(), GetTasks: [task('p', 'pending')], StartAllTasks: null })
    await w.get('.task-btn').trigger('click')
    await w.get('.start-all-btn').trigger('click')
    await flushPromises()
    expect(fake!.callsOf('StartAllTasks')).toEqual([[]])
    expect(fake!.callsOf('GetTasks')).toHaveLength(2)
  })

  it('drops a removed record only when the removal succeeds', async () => {
    let held = [task('a', 'done'), task('b', 'failed')]
    const w = await start({
      ...base(),
      GetTasks: () => held,
      RemoveTask: (id: unknown) => {
        if (id === 'b') return new Error('cannot remove running task')
        held = held.filter((t) => t.id !== id)
        return null
      },
    })
    await w.get('.task-btn').trigger('click')
    for (const id of ['a', 'b']) {
      await w.get(`.finished-item[data-id="${id}"] .finished-row`).trigger('click')
      await w.get('.remove-btn').trigger('click')
      await flushPromises()
    }
    expect(w.findAll('.finished-item').map((e) => e.attributes('data-id'))).toEqual(['b'])
    expect(w.get('.section-heading').text()).toBe('已完成 (1) 清除已完成')
  })
  it.each([
    ['clears', undefined, ['r'], false, ''],
    [
      'is refused',
      new Error('task manager not initialized'),
      ['r', 'd', 'i'],
      true,
      '清除失败: task manager not initialized',
    ],
  ])(
    '"清除已完成" asks the back end, reloads the list and says why when it %s',
    async (_, refusal, left, offered, notice) => {
      const w = await start({
        ...base(),
        GetTasks: [task('r', 'running'), task('d', 'done'), task('i', 'interrupted')],
        ...(refusal ? { ClearFinishedTasks: refusal } : {}),
      })
      await w.get('.task-btn').trigger('click')
      await w.get('.clear-finished-btn').trigger('click')
      await flushPromises()
      expect(fake!.callsOf('ClearFinishedTasks')).toEqual([[]])
      expect(fake!.callsOf('GetTasks')).toHaveLength(2)
      expect(w.findAll('.run-card, .finished-item').map((e) => e.attributes('data-id'))).toEqual(left)
      expect(w.find('.clear-finished-btn').exists()).toBe(offered)
      const error = w.find('[data-testid="clear-error"]')
      expect(error.exists() ? error.text() : '').toBe(notice)
    },
  )
})

describe('tasks brought back from the last session', () => {
  it('opens the drawer on unfinished tasks and starts them only on "全部开始"', async () => {
    const w = await start({
      ...base(),
      GetTasks: [task('p1', 'pending'), task('i', 'interrupted'), task('p2', 'pending')],
      GetRecovery: { unfinished: 2, problem: '' },
      StartAllTasks: null,
      StartTask: null,
    })
    expect(w.find('.drawer-panel').exists()).toBe(true)
    const heading = w.get('.pending-section .section-heading')
    expect(heading.get('[data-testid="recovery"]').text()).toBe('上次有 2 个任务未完成')
    expect(heading.get('.start-all-btn').text()).toBe('全部开始')
    expect(w.get('.finished-item[data-id="i"] .status-badge').text()).toBe('已中断')
    expect([fake!.callsOf('StartAllTasks'), fake!.callsOf('StartTask')]).toEqual([[], []])
    await heading.get('.start-all-btn').trigger('click')
    await flushPromises()
    expect(fake!.callsOf('StartAllTasks')).toEqual([[]])
    expect(w.find('[data-testid="recovery"]').exists()).toBe(false)
  })

  it('tells the unfinished tasks only until the drawer first closes', async () => {
    const w = await start({
      ...base(),
      GetTasks: [task('p', 'pending')],
      GetRecovery: { unfinished: 1, problem: '' },
    })
    expect(w.get('[data-testid="recovery"]').text()).toBe('上次有 1 个任务未完成')
    await w.get('.drawer-close').trigger('click')
    await w.get('.task-btn').trigger('click')
    expect(w.find('[data-testid="recovery"]').exists()).toBe(false)
    expect(w.find('.start-all-btn').exists()).toBe(true)
  })

  const problem = '上次的任务列表无法读取 (unexpected end of JSON input)，本次从空列表开始'
  it.each([
    ['a problem', { unfinished: 0, problem }, problem],
    ['nothing', { unfinished: 0, problem: '' }, ''],
    ['a failure', new Error('boom'), ''],
    ['an odd answer', { unfinished: '3', problem: 7 }, ''],
    ['no answer', null, ''],
  ])('shows %s once as a notice that can be dismissed, and opens no drawer', async (_, answer, notice) => {
    const w = await start({ ...base(), GetRecovery: answer })
    expect(w.find('.drawer-panel').exists()).toBe(false)
    // a reload does not ask again
    fake!.emit('window:show-tasks', {})
    await flushPromises()
    await w.get('.drawer-close').trigger('click')
    await flushPromises()
    expect(fake!.callsOf('GetRecovery')).toHaveLength(1)
    const shown = w.findAll('[data-testid="app-notice"]')
    expect(shown.map((n) => n.text())).toEqual(notice ? [notice] : [])
    if (!notice) return
    await w.get('[data-testid="app-notice-close"]').trigger('click')
    expect(w.find('[data-testid="app-notice"]').exists()).toBe(false)
  })
})

describe('frame', () => {
  it('navigates, keeps job views alive, and shows the log page without recreating it', async () => {
    const w = await start(base())
    const nav = (id: string) => w.get(`.nav-item[data-view="${id}"]`).trigger('click')
    expect(w.findAll('.nav-item').map((e) => e.text())).toEqual([
      '视频转码',
      '容器封装',
      '内嵌字幕',
      '任务日志',
      '设置',
    ])
    await nav('remux')
    await nav('logs')
    expect(w.get('.log-page').isVisible()).toBe(true)
    expect(w.get('.nav-item.active').text()).toBe('任务日志')
    await nav('encode')
    await nav('remux')
    expect(w.get('.log-page').isVisible()).toBe(false)
    expect(created).toEqual({ EncodePage: 1, RemuxPage: 1 })
    await w.get('.settings-btn').trigger('click')
    expect(w.get('.settings-btn').classes()).toContain('active')
    expect(created.SettingsPage).toBe(1)
  })

  it('shows the tool banner only after a failed check and never on the settings view', async () => {
    const w = await start(base())
    expect(w.find('.tool-banner').exists()).toBe(false)
    await w.get('.settings-btn').trigger('click')
    w.findComponent({ name: 'SettingsPage' }).vm.$emit('ffmpegChecked', false)
    await flushPromises()
    expect(w.find('.tool-banner').exists()).toBe(false)
    await w.get('.nav-item[data-view="burn"]').trigger('click')
    expect(w.get('.tool-banner').text()).toContain('⚠ FFmpeg 未就绪 — 请前往「设置」页面检测并配置')
    await w.get('.banner-btn').trigger('click')
    expect(w.get('.nav-item.active').text()).toBe('设置')
    w.findComponent({ name: 'SettingsPage' }).vm.$emit('ffmpegChecked', true)
    await w.get('.nav-item[data-view="burn"]').trigger('click')
    expect(w.find('.tool-banner').exists()).toBe(false)
  })

  it('toggles maximise on a double-click of the drag zones and on the button, not on other buttons', async () => {
    const w = await start(base())
    const max = () => w.get('.max-btn').attributes('title')
    expect(max()).toBe('最大化')
    await w.get('.theme-btn').trigger('dblclick')
    await w.get('.task-btn').trigger('dblclick')
    expect(fake!.callsOf('MaximizeWindow')).toHaveLength(0)
    await w.get('.header-fill').trigger('dblclick')
    expect(max()).toBe('还原')
    await w.get('.header-brand').trigger('dblclick')
    expect(max()).toBe('最大化')
    await w.get('.max-btn').trigger('click')
    expect(max()).toBe('还原')
    expect(fake!.callsOf('MaximizeWindow')).toHaveLength(3)
  })

  it('asks IsMaximised again on every resize', async () => {
    let maxed = false
    const w = await start({ ...base(), IsMaximised: () => maxed })
    maxed = true
    window.dispatchEvent(new Event('resize'))
    await flushPromises()
    expect(w.get('.max-btn').attributes('title')).toBe('还原')
  })

  it('closes the drawer from its close signal but not on navigation', async () => {
    const w = await start(base())
    await w.get('.task-btn').trigger('click')
    await w.get('.nav-item[data-view="burn"]').trigger('click')
    // the layer covers the window while open; navigation by code keeps it open
    expect(w.find('.drawer-panel').exists()).toBe(true)
    await w.get('.drawer-layer').trigger('click')
    expect(w.find('.drawer-panel').exists()).toBe(false)
  })
})

describe('language', () => {
  const navTexts = (w: VueWrapper) => w.findAll('.nav-item').map((e) => e.text())

  it.each<[string, FakeAnswer, 'zh' | 'en', string]>([
    ['the system language when it is English', { setting: 'system', language: 'en' }, 'en', 'en'],
    ['English when chosen', { setting: 'en', language: 'en' }, 'en', 'en'],
    ['Chinese when chosen', { setting: 'zh', language: 'zh' }, 'zh', 'zh-CN'],
    ['Chinese when GetLanguage fails', new Error('unknown method'), 'zh', 'zh-CN'],
    ['Chinese when GetLanguage is not offered', undefined, 'zh', 'zh-CN'],
    [
      'Chinese on an answer naming no language of the page',
      { setting: 'system', language: 'fr' },
      'zh',
      'zh-CN',
    ],
  ])('starts in %s', async (_, answer, locale, lang) => {
    const w = await start({ ...base(), GetLanguage: answer })
    expect(currentLocale()).toBe(locale)
    expect(document.documentElement.lang).toBe(lang)
    expect(navTexts(w)[0]).toBe(locale === 'en' ? 'Encode' : '视频转码')
  })

  it('switches the whole window at once when the settings page changes the language', async () => {
    let setting = 'zh'
    fake = installFakeBridge({
      ...base(),
      SetHWAccel: null,
      SaveConfig: (key: unknown, v: unknown) => {
        if (key === 'language') setting = String(v)
        return null
      },
      GetLanguage: () => ({ setting, language: setting === 'system' ? 'en' : setting }),
    })
    // The real settings page, so its select drives the frame.
    const { EncodePage, RemuxPage, BurnPage } = stubs
    wrapper = mount(App, { global: { stubs: { EncodePage, RemuxPage, BurnPage } }, attachTo: document.body })
    await flushPromises()
    const w = wrapper
    await w.get('.settings-btn').trigger('click')
    await flushPromises()
    expect(navTexts(w)[0]).toBe('视频转码')
    for (const [choice, first] of [
      ['system', 'Encode'],
      ['zh', '视频转码'],
      ['en', 'Encode'],
    ]) {
      await w.get('[data-testid="language"]').setValue(choice)
      await flushPromises()
      expect([navTexts(w)[0], w.get('.view-title').text()]).toEqual([
        first,
        first === 'Encode' ? 'Settings' : '设置',
      ])
    }
    expect(fake.callsOf('SaveConfig')).toEqual([
      ['language', 'system'],
      ['language', 'zh'],
      ['language', 'en'],
    ])
  })

  it('in English: navigation, header buttons, banner, drawer and a theme that was not saved', async () => {
    const w = await start({
      ...base(),
      GetLanguage: { setting: 'en', language: 'en' },
      SaveConfig: new Error('read-only file system'),
    })
    expect(navTexts(w)).toEqual(['Encode', 'Remux', 'Burn subtitles', 'Logs', 'Settings'])
    const titles = ['.task-btn', '.settings-btn', '.theme-btn', '.min-btn', '.max-btn', '.close-btn'].map(
      (b) => w.get(b).attributes('title'),
    )
    expect(titles).toEqual(['Tasks', 'Settings', 'Dark mode', 'Minimise', 'Maximise', 'Close'])
    await w.get('.theme-btn').trigger('click')
    await flushPromises()
    expect(w.get('.theme-btn').attributes('title')).toBe('Light mode')
    expect(w.get('[data-testid="theme-save-error"]').text()).toBe(
      '⚠ Setting not saved: read-only file system',
    )
    await w.get('.settings-btn').trigger('click')
    w.findComponent({ name: 'SettingsPage' }).vm.$emit('ffmpegChecked', false)
    await w.get('.nav-item[data-view="burn"]').trigger('click')
    expect(w.get('.tool-banner').text()).toContain('FFmpeg is not ready')
    expect(w.get('.banner-btn').text()).toBe('Open Settings')
    await w.get('.task-btn').trigger('click')
    expect(w.get('.drawer-empty').text()).toBe('No tasks')
  })
})

describe('document guards', () => {
  const cases: [string, () => Event, boolean][] = [
    ['context menu', () => new MouseEvent('contextmenu', { cancelable: true, bubbles: true }), true],
    // happy-dom's WheelEvent drops modifier keys; a wheel-typed MouseEvent carries them
    ['Ctrl + wheel', () => new MouseEvent('wheel', { ctrlKey: true, cancelable: true, bubbles: true }), true],
    ['plain wheel', () => new MouseEvent('wheel', { cancelable: true, bubbles: true }), false],
    ['F5', () => new KeyboardEvent('keydown', { key: 'F5', cancelable: true, bubbles: true }), true],
    [
      'Ctrl+R',
      () => new KeyboardEvent('keydown', { key: 'r', ctrlKey: true, cancelable: true, bubbles: true }),
      true,
    ],
    [
      'Meta+R',
      () => new KeyboardEvent('keydown', { key: 'r', metaKey: true, cancelable: true, bubbles: true }),
      true,
    ],
    ['plain r', () => new KeyboardEvent('keydown', { key: 'r', cancelable: true, bubbles: true }), false],
    [
      'Ctrl+Shift+R (key "R")',
      () => new KeyboardEvent('keydown', { key: 'R', ctrlKey: true, cancelable: true, bubbles: true }),
      false,
    ],
    ['drag over', () => new Event('dragover', { cancelable: true, bubbles: true }), true],
    ['drop', () => new Event('drop', { cancelable: true, bubbles: true }), true],
    ['drag start', () => new Event('dragstart', { cancelable: true, bubbles: true }), true],
  ]
  it.each(cases)('%s', async (_, make, cancelled) => {
    const w = await start(base())
    const e = make()
    w.get('.workspace').element.dispatchEvent(e)
    expect(e.defaultPrevented).toBe(cancelled)
  })
})

describe('the queue', () => {
  it('reorders its list on "tasks:order", and loads it again after a move that came without one', async () => {
    let list = [task('r', 'running'), task('a', 'pending'), task('b', 'pending'), task('c', 'queued')]
    const w = await start({
      ...base(),
      GetTasks: () => list,
      MoveTask: (id: unknown, pos: unknown) => {
        const waiting = list.filter((t) => t.id !== id && t.id !== 'r')
        waiting.splice(
          pos as number,
          0,
          list.find((t) => t.id === id)!,
        )
        list = [list[0], ...waiting]
        return null
      },
    })
    await w.get('.task-btn').trigger('click')
    const pendingIds = () => w.findAll('.pending-section .waiting-row').map((e) => e.attributes('data-id'))
    expect(pendingIds()).toEqual(['a', 'b'])

    fake!.emit('tasks:order', { ids: ['r', 'b', 'c', 'a'] })
    await nextTick()
    expect(pendingIds()).toEqual(['b', 'a'])
    expect(fake!.callsOf('GetTasks')).toHaveLength(1)

    // b is first among the waiting now: a moves to the front, before it.
    await w.get('.waiting-row[data-id="a"] .move-first').trigger('click')
    await flushPromises()
    expect(fake!.callsOf('MoveTask')).toEqual([['a', 0]])
    expect(fake!.callsOf('GetTasks')).toHaveLength(2)
    expect(pendingIds()).toEqual(['a', 'b'])
  })

  it('shows the countdown with the drawer closed, and cancels it from there', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    try {
      let state = { action: 'none', countdown: -1 }
      const w = await start({ ...base(), SetWhenDone: null, GetWhenDone: () => state })
      state = { action: 'shutdown', countdown: 60 }
      fake!.emit('queue:whenDone', state)
      await nextTick()
      await nextTick()
      expect(w.get('.workspace [data-testid="when-done-countdown"]').text()).toBe('取消将在 60 秒后关机')
      expect(document.activeElement).toBe(w.get('.when-done-cancel').element)
      vi.advanceTimersByTime(2000)
      await nextTick()
      expect(w.get('.when-done-text').text()).toBe('将在 58 秒后关机')

      // Opening the drawer shows it there instead, still counting.
      state = { action: 'shutdown', countdown: 58 }
      await w.get('.task-btn').trigger('click')
      await flushPromises()
      expect(w.findAll('[data-testid="when-done-countdown"]')).toHaveLength(1)
      expect(w.get('.drawer-panel .when-done-text').text()).toBe('将在 58 秒后关机')
      await w.get('.task-btn').trigger('click')

      await w.get('.when-done-cancel').trigger('click')
      await flushPromises()
      expect(fake!.callsOf('SetWhenDone')).toEqual([['none']])
      expect(w.find('[data-testid="when-done-countdown"]').exists()).toBe(false)

      fake!.emit('queue:whenDone', { action: 'none', countdown: -1, error: '关机被拒绝' })
      await nextTick()
      expect(w.get('[data-testid="when-done-error"]').text()).toBe('关机被拒绝')
    } finally {
      vi.useRealTimers()
    }
  })
})
