import { describe, expect, it } from 'vitest'
import { canCarry } from './containers'

describe('canCarry', () => {
  // The same rules as the back end's preflight, row for row.
  const cases: Array<[string, string, string, boolean]> = [
    ['mp4', 'video', 'h264', true],
    ['mp4', 'subtitle', 'subrip', true],
    ['mp4', 'subtitle', 'ass', true],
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
  ]
  it.each(cases)('%s takes %s %s: %s', (container, type, codec, want) => {
    expect(canCarry(container, type, codec)).toBe(want)
  })
})
