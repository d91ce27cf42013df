import { describe, expect, it } from 'vitest'
import { checkCut, formatClock, parseTime, type CutFields } from './cutTime'
import { setLocale } from '../i18n'

describe('parseTime', () => {
  it.each([
    ['', { kind: 'empty' }],
    ['  ', { kind: 'empty' }],
    ['12', { kind: 'ok', seconds: 12 }],
    ['12.5', { kind: 'ok', seconds: 12.5 }],
    ['.25', { kind: 'ok', seconds: 0.25 }],
    ['01:02', { kind: 'ok', seconds: 62 }],
    ['1:02.5', { kind: 'ok', seconds: 62.5 }],
    ['90:00', { kind: 'ok', seconds: 5400 }],
    ['1:02:03', { kind: 'ok', seconds: 3723 }],
    ['01:02:03.340', { kind: 'ok', seconds: 3723.34 }],
    ['0:00:00.0004', { kind: 'ok', seconds: 0 }],
    ['100:00:00', { kind: 'ok', seconds: 360000 }],
    // an input method's full-width colon
    ['1\uff1a30', { kind: 'ok', seconds: 90 }],
    ['-5', { kind: 'negative' }],
    ['-0:30', { kind: 'negative' }],
    ['1:2:3:4', { kind: 'malformed' }],
    ['abc', { kind: 'malformed' }],
    ['00:60', { kind: 'malformed' }],
    ['1:60:00', { kind: 'malformed' }],
    ['1:075:00', { kind: 'malformed' }],
    ['1e3', { kind: 'malformed' }],
    ['12s', { kind: 'malformed' }],
    ['1:', { kind: 'malformed' }],
    ['--5', { kind: 'malformed' }],
    ['1,5', { kind: 'malformed' }],
  ])('%j', (text, want) => {
    expect(parseTime(text)).toEqual(want)
  })
})

it.each([
  [0, '00:00:00.000'],
  [62.34, '00:01:02.340'],
  [3723.9996, '01:02:04.000'],
  [360000.5, '100:00:00.500'],
])('formatClock(%d) is %s', (s, text) => {
  expect(formatClock(s)).toBe(text)
})

const fields = (start: string, end: string, extra: Partial<CutFields> = {}): CutFields => ({
  start,
  end,
  byLength: false,
  mode: 'smart',
  ...extra,
})

describe('checkCut', () => {
  it.each([
    ['nothing entered', fields('', ''), null, null],
    ['a start of 0 alone', fields('0', ''), 60, null],
    ['start and end', fields('10', '0:25.5'), 60, { start: 10, end: 25.5 }],
    ['an end alone', fields('', '30'), 60, { start: 0, end: 30 }],
    ['a start alone: to the end', fields('10', ''), 60, { start: 10, end: 0 }],
    ['a length', fields('1:00', '15.5', { byLength: true }), 100, { start: 60, end: 75.5 }],
    ['the end at the probed length', fields('', '60.000'), 59.9996, { start: 0, end: 60 }],
    ['no length known', fields('5000', '6000'), null, { start: 5000, end: 6000 }],
  ])('%s', (_, f, length, want) => {
    const got = checkCut(f, length, false)
    expect(got.error).toBe('')
    // The mode is the user's only for a remux.
    expect(got.cut).toEqual(want && { ...want, mode: 'fast' })
    expect(checkCut(f, length, true).cut?.mode ?? null).toBe(want && 'smart')
  })

  it.each([
    ['a malformed start', fields('abc', '10'), '开始时间格式无法识别：可写 1:02:03.500、02:03 或 123.5 (秒)'],
    ['a malformed end', fields('1', '00:60'), '结束时间格式无法识别：可写 1:02:03.500、02:03 或 123.5 (秒)'],
    [
      'a malformed length',
      fields('1', '1e3', { byLength: true }),
      '时长格式无法识别：可写 1:02:03.500、02:03 或 123.5 (秒)',
    ],
    ['a negative start', fields('-5', ''), '开始时间不能为负数'],
    ['a negative end', fields('', '-1:00'), '结束时间不能为负数'],
    ['a start at the input end', fields('1:00', ''), '开始时间须早于输入的结尾 (00:01:00.000)'],
    ['an end past the input end', fields('10', '61'), '结束时间超出输入长度 (00:01:00.000)'],
    [
      'a length past the input end',
      fields('50', '11', { byLength: true }),
      '开始时间加时长超出输入长度 (00:01:00.000)',
    ],
    ['start after end', fields('30', '20'), '开始时间须早于结束时间'],
    ['start equal to end', fields('0:20', '20.000'), '开始时间须早于结束时间'],
    ['a zero length', fields('5', '0', { byLength: true }), '时长须大于 0'],
  ])('refuses %s', (_, f, message) => {
    expect(checkCut(f, 60, true)).toEqual({ cut: null, error: message, kept: null })
  })

  it('names the field in English too', () => {
    setLocale('en')
    expect(checkCut(fields('x', ''), 60, false).error).toBe(
      'Start is not a time: write 1:02:03.500, 02:03 or 123.5 (seconds)',
    )
    expect(checkCut(fields('30', '20'), 60, false).error).toBe('Start must be before the end')
  })

  it.each([
    ['an end', fields('10', '25.5'), 60, 15.5],
    ['no end: up to the input end', fields('10', ''), 60, 50],
    ['no end and no length known', fields('10', ''), null, null],
  ])('keeps the length of the part with %s', (_, f, length, kept) => {
    expect(checkCut(f, length, false).kept).toBe(kept)
  })
})
