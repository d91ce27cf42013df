import { describe, expect, it } from 'vitest'
import { createLogStore, lineClass, logFileName, logStatusLabel } from './logStore'
import { setLocale } from '../i18n'

describe('lineClass', () => {
  it.each([
    ['[h264 @ 0x1] Error while decoding', 'log-error'],
    ['conversion FAILED', 'log-error'],
    ['Invalid data found when processing input', 'log-error'],
    ['Permission denied', 'log-error'],
    ['Encoder not found', 'log-error'],
    ['x.mkv: No such file or directory', 'log-error'],
    ['frame=  100 fps= 25 q=28.0 Error', 'log-error'],
    ['[mp4 @ 0x2] Warning: something', 'log-warn'],
    ['frame=  100 fps= 25 q=28.0 size=  256kB', 'log-progress'],
    ['FRAME=1 FPS=1', 'log-progress'],
    ['frame=100fps=25', ''],
    ['frame= fps=25', ''],
    ["Input #0, mov,mp4, from 'a.mp4':", 'log-info'],
    ["Output #0, mp4, to 'b.mp4':", 'log-info'],
    ['Stream mapping:', 'log-info'],
    ['  Stream mapping:', ''],
    ['configuration: --enable-gpl', 'log-info'],
    ['Metadata:', 'log-meta'],
    ['Duration: 00:00:10.00, start: 0.000000', 'log-meta'],
    ['Stream #0:0: Video: h264', 'log-meta'],
    ['  Stream #0:0: Video: h264', ''],
    ['Chapters:', 'log-meta'],
    ['', ''],
    ['press [q] to stop', ''],
  ])('%j → %j', (line, want) => expect(lineClass(line)).toBe(want))
})

it.each([
  ['running', '进行中'],
  ['done', '已完成'],
  ['failed', '失败'],
  ['canceled', '已取消'],
  ['interrupted', '已中断'],
  ['pending', '等待中'],
  ['weird', 'weird'],
])('status %s reads %s', (s, want) => expect(logStatusLabel(s)).toBe(want))

it.each([
  ['running', 'Running'],
  ['done', 'Done'],
  ['failed', 'Failed'],
  ['canceled', 'Canceled'],
  ['interrupted', 'Interrupted'],
  ['pending', 'Waiting'],
  ['queued', 'Queued'],
  ['weird', 'weird'],
])('in English, status %s reads %s', (s, want) => {
  setLocale('en')
  expect(logStatusLabel(s)).toBe(want)
})

it.each([
  ['', '?'],
  ['/a/b/clip.mp4', 'clip.mp4'],
  ['C:\\a\\clip.mkv', 'clip.mkv'],
  ['clip', 'clip'],
])('file name of %j is %j', (p, want) => expect(logFileName(p)).toBe(want))

describe('upsertTask and appendLog', () => {
  it('adds a new entry with defaults and selects the first one only', () => {
    const s = createLogStore()
    s.upsertTask({ id: 'a' })
    s.upsertTask({
      id: 'b',
      inputFile: '/x/b.mp4',
      type: 'remux',
      status: 'running',
      args: ['-i'],
      logs: ['l'],
    })
    expect(s.entries).toEqual([
      { id: 'a', inputFile: '', type: '', status: 'pending', args: [], logs: [] },
      { id: 'b', inputFile: '/x/b.mp4', type: 'remux', status: 'running', args: ['-i'], logs: ['l'] },
    ])
    expect(s.selectedId.value).toBe('a')
  })

  it('keeps lines and args on an update without them and replaces them with non-empty ones', () => {
    const s = createLogStore()
    s.upsertTask({ id: 'a', status: 'running', args: ['-i', 'in'] })
    s.appendLog('a', 'one')
    s.appendLog('a', 'two')
    s.upsertTask({ id: 'a', status: 'done', logs: [], args: null })
    expect(s.entries[0]).toMatchObject({ status: 'done', args: ['-i', 'in'], logs: ['one', 'two'] })
    s.upsertTask({ id: 'a', logs: ['all', 'lines', 'again'] })
    expect(s.entries[0].logs).toEqual(['all', 'lines', 'again'])
  })

  it('makes a running entry of a line for an unknown id, selected only when nothing is', () => {
    const s = createLogStore()
    s.appendLog('x', 'first')
    expect(s.entries[0]).toEqual({
      id: 'x',
      inputFile: '',
      type: '',
      status: 'running',
      args: [],
      logs: ['first'],
    })
    expect(s.selectedId.value).toBe('x')
    s.appendLog('y', 'other')
    expect(s.selectedId.value).toBe('x')
    expect(logStatusLabel(s.entries[1].status)).toBe('进行中')
  })

  it('lists as tabs only entries with lines or running', () => {
    const s = createLogStore()
    s.upsertTask({ id: 'p', status: 'pending' })
    s.upsertTask({ id: 'r', status: 'running' })
    s.upsertTask({ id: 'c', status: 'canceled' })
    s.appendLog('c', 'late line')
    expect(s.tabs.value.map((e) => e.id)).toEqual(['r', 'c'])
    // the selected entry needs no tab
    expect(s.selectedId.value).toBe('p')
    expect(s.selected.value?.id).toBe('p')
  })

  it('keeps odd lines as text', () => {
    const s = createLogStore()
    const long = 'x'.repeat(1 << 20)
    s.appendLog('a', 'bad \uFFFD byte \u0007 bell')
    s.appendLog('a', long)
    expect(s.entries[0].logs).toEqual(['bad \uFFFD byte \u0007 bell', long])
  })
})
