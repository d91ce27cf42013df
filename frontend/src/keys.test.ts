// The window's keys and drops, pressed and dropped on the real frame and pages against a fake back end.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import App from './App.vue'
import { installFakeBridge, type FakeAnswer, type FakeBridge } from './testing/fakeBridge'
import { clip } from './testing/page'
import { rules } from './lib/rules'
import { shortcutOf } from './lib/keys'
import type { Task } from './types'

let wrapper: VueWrapper | undefined
let fake: FakeBridge | undefined

afterEach(() => {
  wrapper?.unmount()
  fake?.uninstall()
  wrapper = fake = undefined
  rules.value = null
  vi.restoreAllMocks()
})

const done: Task = {
  id: 't1',
  type: 'encode',
  inputFile: '/v/a.mp4',
  outputFile: '/v/a_H264.mp4',
  status: 'done',
  args: ['-y', '-i', 'file:/v/a.mp4', 'file:/v/a_H264.mp4'],
}

async function start(answers: Record<string, FakeAnswer> = {}) {
  fake = installFakeBridge({
    IsMaximised: false,
    GetConfig: { theme: 'light', outputDir: '', namingRule: '{name}_{codec}', preferredAccel: '' },
    GetTasks: [done],
    GetGPUInfo: [],
    GetMediaInfo: clip('3.0'),
    SelectInputFiles: { paths: ['/v/one.mp4'], refused: [] },
    FreeOutputPath: (p: unknown) => p,
    CheckTask: [],
    AddTask: 'id-1',
    StartTask: null,
    SetHWAccel: null,
    GetTaskCommand: "'/usr/bin/ffmpeg' -y",
    OpenOutputFolder: null,
    ...answers,
  })
  wrapper = mount(App, { attachTo: document.body })
  await settle()
  return wrapper
}

async function settle() {
  await flushPromises()
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
  await flushPromises()
}

async function press(key: string, opts: KeyboardEventInit = {}) {
  const code = /^[0-9]$/.test(key) ? `Digit${key}` : ''
  const target = document.activeElement ?? document.body
  target.dispatchEvent(new KeyboardEvent('keydown', { key, code, bubbles: true, cancelable: true, ...opts }))
  await settle()
}

const shown = (w: VueWrapper, css: string) => w.find(css).exists() && w.find(css).isVisible()

describe('keys', () => {
  it('Ctrl+1 … Ctrl+5 and Ctrl+, reach the views', async () => {
    const w = await start()
    const cases: [string, string][] = [
      ['2', '.remux-page'],
      ['3', '.burn-page'],
      ['4', '.log-page'],
      ['5', '.settings-page'],
      ['1', '.encode-page'],
    ]
    for (const [key, css] of cases) {
      await press(key, { ctrlKey: true })
      expect(shown(w, css), `Ctrl+${key}`).toBe(true)
    }
    await press(',', { ctrlKey: true })
    expect(shown(w, '.settings-page')).toBe(true)
  })

  it('Ctrl+O chooses the input and Ctrl+Enter submits it', async () => {
    await start()
    await press('o', { ctrlKey: true })
    expect(fake!.callsOf('SelectInputFiles')).toHaveLength(1)
    expect(fake!.callsOf('GetMediaInfo')).toEqual([['/v/one.mp4']])
    await press('Enter', { ctrlKey: true })
    expect(fake!.callsOf('AddTask')).toHaveLength(1)
    expect(fake!.callsOf('StartTask')).toEqual([['id-1']])
  })

  it('Ctrl+L opens the drawer, which keeps the focus inside until Ctrl+L closes it', async () => {
    const w = await start()
    const before = document.querySelector<HTMLElement>('[data-testid="input-choose"]')!
    before.focus()
    await press('l', { ctrlKey: true })
    const panel = document.querySelector<HTMLElement>('.drawer-panel')!
    expect(panel).not.toBeNull()
    expect(panel.contains(document.activeElement)).toBe(true)
    // Other keys do nothing while it is open.
    await press('2', { ctrlKey: true })
    expect(w.find('.remux-page').exists()).toBe(false)

    const stops = [...panel.querySelectorAll<HTMLElement>('button, select')].filter(
      (b) => !b.hasAttribute('disabled'),
    )
    const first = stops[0]
    const last = stops[stops.length - 1]
    last.focus()
    await press('Tab')
    expect(document.activeElement).toBe(first)
    await press('Tab', { shiftKey: true })
    expect(document.activeElement).toBe(last)
    // Focus that got out is brought back in by the next Tab.
    before.focus()
    await press('Tab')
    expect(panel.contains(document.activeElement)).toBe(true)

    await press('l', { ctrlKey: true })
    expect(document.querySelector('.drawer-panel')).toBeNull()
    expect(document.activeElement).toBe(before)
  })

  it('keys do nothing while a native dialog is open, as they may be meant for it', async () => {
    let answer: (v: unknown) => void = () => {}
    await start({
      SelectInputFiles: () => new Promise((r) => (answer = r)),
    })
    await press('o', { ctrlKey: true })
    await press('l', { ctrlKey: true })
    expect(document.querySelector('.drawer-panel')).toBeNull()
    answer({ paths: [], refused: [] })
    await settle()
    await press('l', { ctrlKey: true })
    expect(document.querySelector('.drawer-panel')).not.toBeNull()
  })

  it('F1 shows the list of keys, and Escape closes it', async () => {
    const w = await start()
    await press('F1')
    const dialog = w.find('[data-testid="keys-dialog"]')
    expect(dialog.exists()).toBe(true)
    expect(dialog.text()).toContain('Ctrl+O')
    expect(dialog.text()).toContain('选择输入文件')
    expect(dialog.element.contains(document.activeElement)).toBe(true)
    await press('Escape')
    expect(w.find('[data-testid="keys-dialog"]').exists()).toBe(false)
  })

  it('maps presses to shortcuts and leaves other presses alone', () => {
    const key = (k: string, more: Partial<KeyboardEvent> = {}) =>
      shortcutOf({ key: k, code: '', ctrlKey: true, metaKey: false, altKey: false, shiftKey: false, ...more })
    expect(key('O')).toEqual({ kind: 'chooseInput' })
    expect(key('&', { code: 'Digit1' })).toEqual({ kind: 'view', view: 'encode' })
    expect(key('6')).toBeNull()
    expect(key('o', { altKey: true })).toBeNull()
    expect(key('o', { ctrlKey: false })).toBeNull()
    expect(key('F1', { ctrlKey: false })).toEqual({ kind: 'help' })
  })
})

describe('drops', () => {
  const payload = (more: Record<string, unknown>) => ({
    media: [],
    subtitles: [],
    refused: [],
    notice: '',
    x: 5,
    y: 5,
    ...more,
  })

  it('shows the drop zone while dragged over, and two files become the batch with the refused told', async () => {
    const w = await start()
    fake!.emit('files:drag', { over: true })
    await settle()
    expect(w.find('[data-testid="drop-zone"]').exists()).toBe(true)
    fake!.emit(
      'files:dropped',
      payload({
        media: ['/v/a.mp4', '/v/b.mp4'],
        subtitles: ['/v/a.srt'],
        refused: [{ item: 'http://x/v.mp4', reason: '不是本机上的文件' }],
      }),
    )
    await settle()
    expect(w.find('[data-testid="drop-zone"]').exists()).toBe(false)
    expect(w.findAll('[data-testid^="batch-row-"]')).toHaveLength(2)
    const told = w.text()
    expect(told).toContain('http://x/v.mp4：不是本机上的文件')
    expect(told).toContain('/v/a.srt：不是媒体文件')
  })

  it('a subtitle file dropped on a burn row fills that row', async () => {
    const w = await start()
    await press('3', { ctrlKey: true })
    await w.get('[data-testid="add-row"]').trigger('click')
    if (!w.find('[data-drop="subtitle:0"]').exists())
      await w.get('[data-testid="row-source"]').setValue('external')
    const field = w.get('[data-drop="subtitle:0"]').element
    vi.spyOn(document, 'elementFromPoint').mockReturnValue(field)
    fake!.emit('files:dropped', payload({ subtitles: ['/v/s.ass'], media: ['/v/x.mp4'] }))
    await settle()
    expect(w.get('[data-testid="row-file"]').attributes('title')).toBe('/v/s.ass')
    expect(fake!.callsOf('GetMediaInfo')).toEqual([])
    expect(w.text()).toContain('/v/x.mp4：不是字幕文件')
  })
})

describe('one file at a time', () => {
  it('gives the form the focus at each file', async () => {
    const withAudio = clip('3.0')
    withAudio.streams = [...(withAudio.streams ?? []), { index: 2, codec_type: 'audio', codec_name: 'aac' }]
    const w = await start({ GetMediaInfo: (p: unknown) => (p === '/v/b.mp4' ? withAudio : clip('3.0')) })
    await press('2', { ctrlKey: true })
    fake!.emit('files:dropped', {
      media: ['/v/a.mp4', '/v/b.mp4'],
      subtitles: [],
      refused: [],
      notice: '',
      x: -1,
      y: -1,
    })
    await settle()
    await w.get('[data-testid="batch-per-file"]').trigger('click')
    await settle()
    ;(document.querySelector('[data-testid="submit"]') as HTMLElement).focus()
    await press('Enter', { ctrlKey: true })
    expect(fake!.callsOf('AddTask')).toHaveLength(1)
    expect(document.activeElement).toBe(w.get('.remux-page').element)
  })
})

describe('finished tasks', () => {
  it('show the output path, open its folder and copy the command the back end quotes', async () => {
    const writeText = vi.fn(() => Promise.resolve())
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } })
    const w = await start()
    await press('l', { ctrlKey: true })
    expect(w.get('[data-testid="task-output"]').attributes('title')).toBe('/v/a_H264.mp4')
    await w.get('.open-folder-btn').trigger('click')
    await settle()
    expect(fake!.callsOf('OpenOutputFolder')).toEqual([['/v/a_H264.mp4']])
    await w.get('.copy-command-btn').trigger('click')
    await settle()
    expect(fake!.callsOf('GetTaskCommand')).toEqual([['t1']])
    expect(writeText).toHaveBeenCalledWith("'/usr/bin/ffmpeg' -y")
    vi.unstubAllGlobals()
  })
})
