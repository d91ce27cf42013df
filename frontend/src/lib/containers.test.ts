import { describe, expect, it } from 'vitest'
import { canCarry, carryReason, supportHint } from './containers'
import { rulesFrom } from './rules'
import answer from '../testing/rules.json'

const table = rulesFrom(answer)!.containers

describe('canCarry by the back end rules', () => {
  const cases: Array<[string, string, string, boolean]> = [
    ['mp4', 'video', 'h264', true],
    ['mp4', 'subtitle', 'subrip', true],
    ['mp4', 'subtitle', 'ass', true],
    ['mp4', 'subtitle', 'mov_text', true],
    ['mp4', 'subtitle', 'hdmv_pgs_subtitle', false],
    ['mov', 'subtitle', 'dvd_subtitle', false],
    ['mp4', 'attachment', 'ttf', false],
    ['mov', 'data', 'unknown', false],
    ['mkv', 'subtitle', 'hdmv_pgs_subtitle', true],
    ['mkv', 'subtitle', 'mov_text', true],
    ['mkv', 'attachment', 'ttf', true],
    ['mkv', 'data', 'unknown', false],
    ['ts', 'audio', 'aac', true],
    ['ts', 'subtitle', 'subrip', false],
    ['ts', 'subtitle', 'dvb_subtitle', true],
    ['ts', 'attachment', 'ttf', false],
    ['webm', 'video', 'h264', false],
    ['webm', 'video', 'vp9', true],
    ['webm', 'audio', 'aac', false],
    ['webm', 'audio', 'opus', true],
    ['webm', 'subtitle', 'subrip', true],
    ['webm', 'subtitle', 'hdmv_pgs_subtitle', false],
    ['avi', 'data', 'unknown', true],
  ]
  it.each(cases)('%s takes %s %s: %s', (container, type, codec, want) => {
    expect(canCarry(table, container, type, codec)).toBe(want)
  })

  it('names the container in the reason, and carries everything until the rules are known', () => {
    expect(carryReason(table, 'mkv', 'data', 'tmcd')).toBe('MKV 无法容纳此流')
    expect(carryReason(table, 'mkv', 'video', 'h264')).toBe('')
    expect(canCarry(undefined, 'mp4', 'data', 'tmcd')).toBe(true)
  })
})

describe('supportHint', () => {
  it.each([
    [table, 'webm', 'WebM 仅支持 VP8/VP9/AV1 + Opus/Vorbis，请确认编码器兼容'],
    [table, 'mp4', ''],
    [undefined, 'webm', ''],
  ])('%#: %s', (t, container, want) => {
    expect(supportHint(t, container, 'WebM')).toBe(want)
  })
})

describe('rulesFrom', () => {
  it.each([
    ['no answer', null],
    ['no queue bounds', { containers: {} }],
    ['bounds the wrong way round', { containers: {}, maxRunning: { min: 8, max: 1, default: 2 } }],
    ['a rule that is no object', { containers: { mp4: ['video'] }, maxRunning: answer.maxRunning }],
    ['codecs that are no list', { containers: { mp4: [{ codecs: 'h264' }] }, maxRunning: answer.maxRunning }],
  ])('refuses %s', (_, v) => {
    expect(rulesFrom(v)).toBeNull()
  })
})
