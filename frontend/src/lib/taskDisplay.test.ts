import { describe, expect, it } from 'vitest'
import {
  bitrateText,
  codecBadge,
  fileNameOf,
  firstLine,
  formatTime,
  fpsText,
  parseRfc3339,
  percentText,
  percentWidth,
  remainingText,
  statusLabel,
  elapsedText,
  typeLabel,
} from './taskDisplay'
import type { Progress, Task } from '../types'
import { setLocale, type Locale } from '../i18n'

describe('fileNameOf', () => {
  it.each([
    ['', ''],
    ['clip.mp4', 'clip.mp4'],
    ['/home/u/clip.mp4', 'clip.mp4'],
    ['C:\\Videos\\clip.mkv', 'clip.mkv'],
    ['D:\\mixed/dir\\a b.mov', 'a b.mov'],
    ['/home/u/', '/home/u/'],
    ['C:\\dir\\', 'C:/dir/'],
  ])('%j → %j', (path, want) => expect(fileNameOf(path)).toBe(want))
})

describe('labels', () => {
  it.each([
    [typeLabel, 'encode', '转码'],
    [typeLabel, 'remux', '封装'],
    [typeLabel, 'burn_subtitle', '字幕'],
    [typeLabel, 'other', 'other'],
    [typeLabel, 'toString', 'toString'],
    [statusLabel, 'done', '完成'],
    [statusLabel, 'failed', '失败'],
    [statusLabel, 'canceled', '取消'],
    [statusLabel, 'interrupted', '已中断'],
    [statusLabel, 'paused', '已暂停'],
    [statusLabel, 'running', 'running'],
    [statusLabel, 'constructor', 'constructor'],
  ])('%#: %s(%j) → %j', (fn, input, want) => expect(fn(input)).toBe(want))
})

describe('codecBadge', () => {
  const cases: [string, Pick<Task, 'type' | 'encode'>, string][] = [
    ['remux', { type: 'remux', encode: { videoCodec: 'libx264' } }, 'COPY'],
    ['encode', { type: 'encode', encode: { videoCodec: 'h264_nvenc' } }, 'H264_NVENC'],
    ['hw encoder only', { type: 'encode', encode: { videoCodec: '', hwEncoder: 'hevc_qsv' } }, 'HEVC_QSV'],
    ['burn', { type: 'burn_subtitle', encode: { videoCodec: 'libx265' } }, 'LIBX265'],
    ['nothing', { type: 'encode', encode: {} }, ''],
    ['no settings', { type: 'encode' }, ''],
  ]
  it.each(cases)('%s', (_, task, want) => expect(codecBadge(task)).toBe(want))
})

describe('elapsed time', () => {
  it.each<[string, Progress | undefined, string]>([
    ['absent', undefined, '—'],
    ['not a number', { elapsed: '75' } as unknown as Progress, '—'],
    ['negative', { elapsed: -1 }, '—'],
    ['zero', { elapsed: 0 }, '00:00'],
    ['fractions cut off', { elapsed: 59.9 }, '00:59'],
    ['minutes', { elapsed: 754 }, '12:34'],
    ['just under an hour', { elapsed: 3599 }, '59:59'],
    ['hours', { elapsed: 36005 }, '10:00:05'],
  ])('%s', (_, p, want) => expect(elapsedText(p)).toBe(want))
})

describe('running figures', () => {
  const cases: [string, Progress | undefined, string, string, string, string][] = [
    // name, progress, percent, fps, remaining, bitrate
    ['not started', undefined, '0', '—', '—', '—'],
    ['empty', {}, '0', '—', '—', '—'],
    ['fps zero', { percent: 0, fps: 0, speed: '0x' }, '0', '—', '—', '—'],
    ['speed not settled', { percent: 12.4, fps: 29.6, speed: '1.5x' }, '12', '30', '估算中…', '—'],
    [
      'eta wins',
      { percent: 99.5, fps: 240, eta: '00:00:03', speed: '8x', bitrate: '2000kbits/s' },
      '99',
      '240',
      '00:00:03',
      '2000kbits/s',
    ],
    ['not numbers', { percent: NaN, fps: Number.POSITIVE_INFINITY } as Progress, '0', '—', '—', '—'],
    ['wrong types', { percent: '50', fps: '20', eta: 5 } as unknown as Progress, '0', '—', '—', '—'],
  ]
  it.each(cases)('%s', (_, p, percent, fps, remaining, bitrate) => {
    expect(percentText(p)).toBe(percent)
    expect(fpsText(p)).toBe(fps)
    expect(remainingText(p)).toBe(remaining)
    expect(bitrateText(p)).toBe(bitrate)
  })
})

describe('percent shown', () => {
  // Not yet done never reads 100; past the end never reads more, nor fills more than the track.
  it.each([
    [99.4, 'running', '99', 99.4],
    [99.7, 'running', '99', 99.7],
    [100, 'running', '99', 100],
    [104.2, 'running', '99', 100],
    [104.2, 'done', '100', 100],
    [99.7, 'done', '100', 99.7],
    [-3, 'running', '0', 0],
    [42.6, undefined, '43', 42.6],
  ])('%s while %s', (percent, status, text, width) => {
    expect(percentText({ percent }, status)).toBe(text)
    expect(percentWidth({ percent })).toBe(width)
  })
})

describe('firstLine', () => {
  it.each([
    ['编码失败: exit status 1\nlast line', '编码失败: exit status 1'],
    ['\r\n  \n  读取文件信息失败: x  \r\nmore', '读取文件信息失败: x'],
    ['', ''],
    [undefined, ''],
  ])('%j', (text, want) => {
    expect(firstLine(text)).toBe(want)
  })
})

describe('time', () => {
  const pad = (n: number) => String(n).padStart(2, '0')
  const local = (d: Date) =>
    `${d.getMonth() + 1}/${d.getDate()} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`

  it.each([
    ['2026-03-04T05:06:07Z', Date.UTC(2026, 2, 4, 5, 6, 7)],
    ['2026-03-04T05:06:07.123456789+08:00', Date.UTC(2026, 2, 3, 21, 6, 7, 123)],
    ['2026-12-31T23:59:59.5-05:30', Date.UTC(2027, 0, 1, 5, 29, 59, 500)],
  ])('%s', (ts, utc) => {
    expect(parseRfc3339(ts)?.getTime()).toBe(utc)
    expect(formatTime(ts)).toBe(local(new Date(utc)))
  })

  it('has no leading zeros in month and day', () => {
    const d = new Date(2026, 0, 2, 3, 4, 5)
    const off = -d.getTimezoneOffset()
    const sign = off >= 0 ? '+' : '-'
    const ts = `2026-01-02T03:04:05${sign}${pad(Math.floor(Math.abs(off) / 60))}:${pad(Math.abs(off) % 60)}`
    expect(formatTime(ts)).toBe('1/2 03:04:05')
  })

  it.each(['', 'yesterday', '2026-13-01'])('%j gives no text', (ts) => expect(formatTime(ts)).toBe(''))
})

describe('in each language', () => {
  // A local time written with this machine's offset, so the expected text holds in any zone.
  const localStamp = (d: Date) => {
    const off = -d.getTimezoneOffset()
    const two = (n: number) => String(n).padStart(2, '0')
    const sign = off >= 0 ? '+' : '-'
    const date = `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`
    const time = `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`
    return `${date}T${time}${sign}${two(Math.floor(Math.abs(off) / 60))}:${two(Math.abs(off) % 60)}`
  }
  const moving: Progress = { speed: '1.2x' }

  it.each<[Locale, string, () => string, string]>([
    ['zh', 'type', () => typeLabel('burn_subtitle'), '字幕'],
    ['en', 'type', () => typeLabel('burn_subtitle'), 'Subtitles'],
    ['en', 'unknown type', () => typeLabel('other'), 'other'],
    ['zh', 'status', () => statusLabel('canceled'), '取消'],
    ['en', 'status', () => statusLabel('canceled'), 'Canceled'],
    ['en', 'unknown status', () => statusLabel('running'), 'running'],
    ['zh', 'estimate', () => remainingText(moving), '估算中…'],
    ['en', 'estimate', () => remainingText(moving), 'Estimating…'],
    ['zh', 'time', () => formatTime(localStamp(new Date(2026, 4, 6, 7, 8, 9))), '5/6 07:08:09'],
    ['en', 'time', () => formatTime(localStamp(new Date(2026, 4, 6, 7, 8, 9))), 'May 6, 07:08:09'],
    [
      'en',
      'afternoon time',
      () => formatTime(localStamp(new Date(2026, 11, 24, 23, 59, 0))),
      'Dec 24, 23:59:00',
    ],
    ['en', 'unreadable time', () => formatTime('yesterday'), ''],
  ])('%s %s', (locale, _, fn, want) => {
    setLocale(locale)
    expect(fn()).toBe(want)
  })
})
