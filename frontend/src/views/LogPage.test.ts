import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import LogPage from './LogPage.vue'
import { setLocale } from '../i18n'

type Exposed = {
  upsertTask: (s: Record<string, unknown>) => void
  appendLog: (id: string, line: string) => void
}

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  vi.useRealTimers()
})

function mountPage() {
  wrapper = mount(LogPage, { attachTo: document.body })
  return { w: wrapper, api: wrapper.vm as unknown as Exposed }
}

const words = (el: Element) =>
  Array.from(el.children)
    .map((c) => (c.textContent ?? '').trim())
    .filter((t) => t !== '')

it('shows only the heading and the empty hint before any task', () => {
  const { w } = mountPage()
  expect(w.get('.view-title').text()).toBe('任务日志')
  expect(w.get('.log-empty').text()).toBe('暂无任务日志')
  expect(w.find('.log-tabs').exists()).toBe(false)
  expect(w.find('.log-area').exists()).toBe(false)
})

it('shows tabs with file name, type and status labels, and the command head line', async () => {
  const { w, api } = mountPage()
  api.upsertTask({
    id: 'a',
    inputFile: 'C:\\v\\clip.mp4',
    type: 'burn_subtitle',
    status: 'running',
    args: ['-i', 'C:\\v\\clip.mp4', '-y'],
  })
  api.upsertTask({ id: 'b', inputFile: '', type: 'remux', status: 'failed', logs: ['Error: x'] })
  api.upsertTask({ id: 'c', inputFile: '/v/c.mp4', type: 'encode', status: 'pending' })
  await flushPromises()
  expect(w.find('.log-empty').exists()).toBe(false)
  expect(w.findAll('.log-tab').map((t) => words(t.element))).toEqual([
    ['clip.mp4', '字幕', '进行中'],
    ['?', '封装', '失败'],
  ])
  expect(w.get('.log-tab.active').attributes('data-id')).toBe('a')
  expect(w.get('.log-command-text').text()).toBe('Command: ffmpeg -i C:\\v\\clip.mp4 -y')
  await w.findAll('.log-tab')[1].trigger('click')
  expect(w.get('.log-command-text').text()).toBe('Command: ffmpeg')
  expect(w.get('.copy-btn').text()).toBe('复制')
  expect(w.get('.copy-btn').attributes('title')).toBe('复制日志')
})

describe('copying', () => {
  let writeText: ReturnType<typeof vi.fn>
  beforeEach(() => {
    writeText = vi.fn(() => Promise.resolve())
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
  })

  it('writes the lines joined by line feeds and confirms for 1.5 seconds', async () => {
    vi.useFakeTimers()
    const { w, api } = mountPage()
    api.appendLog('a', 'one')
    api.appendLog('a', '')
    api.appendLog('a', 'three')
    await flushPromises()
    await w.get('.copy-btn').trigger('click')
    await flushPromises()
    expect(writeText).toHaveBeenCalledWith('one\n\nthree')
    expect(w.get('.copy-btn').text()).toBe('已复制 ✓')
    expect(w.get('.copy-btn').attributes('title')).toBe('已复制')
    vi.advanceTimersByTime(1400)
    await flushPromises()
    expect(w.get('.copy-btn').text()).toBe('已复制 ✓')
    vi.advanceTimersByTime(200)
    await flushPromises()
    expect(w.get('.copy-btn').text()).toBe('复制')
  })

  it('does nothing for an empty log', async () => {
    const { w, api } = mountPage()
    api.upsertTask({ id: 'a', status: 'running' })
    await flushPromises()
    await w.get('.copy-btn').trigger('click')
    await flushPromises()
    expect(writeText).not.toHaveBeenCalled()
    expect(w.get('.copy-btn').text()).toBe('复制')
  })

  it('keeps the button text when the clipboard refuses', async () => {
    writeText.mockImplementation(() => Promise.reject(new Error('denied')))
    const { w, api } = mountPage()
    api.appendLog('a', 'line')
    await flushPromises()
    await w.get('.copy-btn').trigger('click')
    await flushPromises()
    expect(w.get('.copy-btn').text()).toBe('复制')
  })

  // Without the asynchronous clipboard (an insecure context) the copy command is used.
  it.each([
    [true, '已复制 ✓'],
    [false, '复制'],
  ])('without a clipboard interface, a copy command answering %s shows %j', async (ok, want) => {
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true })
    let copied = ''
    const exec = vi.fn(() => {
      copied = document.querySelector('textarea')?.value ?? ''
      return ok
    })
    Object.defineProperty(document, 'execCommand', { value: exec, configurable: true })
    const { w, api } = mountPage()
    api.appendLog('a', 'line 1')
    api.appendLog('a', 'line 2')
    await flushPromises()
    await w.get('.copy-btn').trigger('click')
    await flushPromises()
    expect(exec).toHaveBeenCalledWith('copy')
    expect(copied).toBe('line 1\nline 2')
    expect(w.get('.copy-btn').text()).toBe(want)
    expect(document.querySelector('textarea')).toBeNull()
  })
})

describe('in English', () => {
  it('shows the heading and the empty hint in English', () => {
    setLocale('en')
    const { w } = mountPage()
    expect(w.get('.view-title').text()).toBe('Task logs')
    expect(w.get('.log-empty').text()).toBe('No logs yet')
  })

  it('names tabs and the copy button in English, and follows a switch of language at once', async () => {
    const { w, api } = mountPage()
    api.upsertTask({ id: 'a', inputFile: '/v/a.mp4', type: 'burn_subtitle', status: 'running', args: ['-y'] })
    api.upsertTask({ id: 'b', inputFile: '/v/b.mp4', type: 'remux', status: 'pending', logs: ['x'] })
    await flushPromises()
    expect(w.findAll('.log-tab').map((t) => words(t.element))).toEqual([
      ['a.mp4', '字幕', '进行中'],
      ['b.mp4', '封装', '等待中'],
    ])
    setLocale('en')
    await flushPromises()
    expect(w.get('.view-title').text()).toBe('Task logs')
    expect(w.findAll('.log-tab').map((t) => words(t.element))).toEqual([
      ['a.mp4', 'Subtitles', 'Running'],
      ['b.mp4', 'Remux', 'Waiting'],
    ])
    expect(w.get('.log-command-text').text()).toBe('Command: ffmpeg -y')
    expect(w.get('.copy-btn').text()).toBe('Copy')
    expect(w.get('.copy-btn').attributes('title')).toBe('Copy log')
  })
})

// Asking for animation frames keeps the window's display clock ticking after each request; a log
// that draws two status lines a second must not keep both processes awake for it.
it('draws new lines on a timer, never asking for an animation frame', async () => {
  vi.useFakeTimers()
  const frames = vi.spyOn(window, 'requestAnimationFrame')
  const { w, api } = mountPage()
  api.upsertTask({ id: 'a', inputFile: '/v/a.mp4', type: 'encode', status: 'running' })
  api.appendLog('a', 'frame=1 fps=25')
  api.appendLog('a', 'frame=2 fps=25')
  await flushPromises()
  vi.advanceTimersByTime(20)
  await flushPromises()
  expect(w.findAll('.log-line .line-text').map((r) => r.text())).toEqual(['frame=1 fps=25', 'frame=2 fps=25'])
  api.appendLog('a', 'frame=3 fps=25')
  await flushPromises()
  vi.advanceTimersByTime(20)
  await flushPromises()
  expect(w.findAll('.log-line').length).toBe(3)
  expect(frames).not.toHaveBeenCalled()
  frames.mockRestore()
})
