import { describe, expect, it } from 'vitest'
import { setLocale, type Locale } from '../i18n'
import { formatBitrate, formatDuration, formatFps, formatSize } from './format'

type Row = [input: string | undefined, want: string]

function table(name: string, fn: (s: string | undefined) => string, rows: Row[]) {
  describe(name, () => {
    it.each(rows)('%j → %j', (input, want) => expect(fn(input)).toBe(want))
  })
}

table('formatFps', formatFps, [
  ['', ''],
  [undefined, ''],
  ['30000/1001', '29.97 fps'],
  ['24000/1001', '23.98 fps'],
  ['25', '25.00 fps'],
  ['25/1', '25.00 fps'],
  ['0/0', '0.00 fps'],
  ['0/1', '0.00 fps'],
  // an unreadable piece falls back to the number at the start of the whole text
  ['30/abc', '30.00 fps'],
  ['abc/1001', 'abc/1001'],
  ['n/a', 'n/a'],
  // exact halves go up even where binary floating point lands below them
  ['1.005', '1.01 fps'],
  ['2.675/1', '2.68 fps'],
])

table('formatBitrate', formatBitrate, [
  ['', ''],
  ['999', '999 bps'],
  ['1000', '1 kbps'],
  ['1500', '2 kbps'],
  ['2500', '3 kbps'],
  ['128000', '128 kbps'],
  ['999999', '1000 kbps'],
  ['1000000', '1.0 Mbps'],
  ['1150000', '1.2 Mbps'],
  ['4500000', '4.5 Mbps'],
  ['12345abc', '12 kbps'],
  ['-5000', '-5000 bps'],
  ['N/A', 'N/A'],
  ['99999999999999999999', '100000000000000.0 Mbps'],
])

table('formatSize', formatSize, [
  ['', ''],
  ['512', '512 B'],
  ['1023', '1023 B'],
  ['1024', '1 KB'],
  ['12288', '12 KB'],
  ['1536', '2 KB'],
  ['1048575', '1024 KB'],
  ['1048576', '1 MB'],
  ['367001600', '350 MB'],
  ['1073741823', '1024 MB'],
  ['1073741824', '1.0 GB'],
  ['1503238554', '1.4 GB'],
  ['x', 'x'],
])

table('formatDuration', formatDuration, [
  ['', ''],
  ['0', '0秒'],
  ['59.99', '59秒'],
  ['60', '1分0秒'],
  ['120.5', '2分0秒'],
  ['3599.999', '59分59秒'],
  ['3600', '1时0分0秒'],
  ['3725.4', '1时2分5秒'],
  ['90000', '25时0分0秒'],
  ['N/A', 'N/A'],
])

describe('in each language', () => {
  const fns = { formatDuration, formatSize, formatBitrate, formatFps }
  it.each<[Locale, keyof typeof fns, string, string]>([
    ['zh', 'formatDuration', '3725.4', '1时2分5秒'],
    ['en', 'formatDuration', '3725.4', '1 h 2 min 5 s'],
    ['zh', 'formatDuration', '120.5', '2分0秒'],
    ['en', 'formatDuration', '120.5', '2 min 0 s'],
    ['zh', 'formatDuration', '59.99', '59秒'],
    ['en', 'formatDuration', '59.99', '59 s'],
    ['en', 'formatDuration', '90000', '25 h 0 min 0 s'],
    ['en', 'formatDuration', 'N/A', 'N/A'],
    ['zh', 'formatSize', '1610612736', '1.5 GB'],
    ['en', 'formatSize', '1610612736', '1.5 GB'],
    ['en', 'formatSize', '367001600', '350 MB'],
    ['en', 'formatSize', '512', '512 B'],
    ['zh', 'formatBitrate', '4500000', '4.5 Mbps'],
    ['en', 'formatBitrate', '128000', '128 kbps'],
    ['en', 'formatFps', '30000/1001', '29.97 fps'],
  ])('%s %s(%j) → %j', (locale, fn, input, want) => {
    setLocale(locale)
    expect(fns[fn](input)).toBe(want)
  })
})
