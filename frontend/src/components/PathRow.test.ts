import { mount } from '@vue/test-utils'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import PathRow from './PathRow.vue'
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge'

let fake: FakeBridge | undefined
afterEach(() => {
  fake?.uninstall()
  fake = undefined
})

function render(value: string, platform: 'linux' | 'windows') {
  fake = installFakeBridge({}, { platform })
  return mount(PathRow, {
    props: { value, placeholder: 'Choose…', label: 'Output', boxTestid: 'box', buttonTestid: 'browse' },
  })
}

/** The rendered pieces of the box, by class. */
const pieces = (w: ReturnType<typeof render>) =>
  w
    .get('[data-testid="box"]')
    .findAll('span')
    .map((s) => [s.classes()[0], s.text()])

describe('PathRow', () => {
  it.each<[string, 'linux' | 'windows', string, [string, string][]]>([
    [
      'a long Linux output path',
      'linux',
      '/home/user/Videos/holiday 2024/the long edited cut of the whole trip_H264_20240501.mp4',
      [
        ['path-dir', '/home/user/Videos/'],
        ['path-folder', 'holiday 2024/'],
        ['path-stem', 'the long edited cut of the whole trip_H264_20240501'],
        ['path-ext', '.mp4'],
      ],
    ],
    [
      'a Windows path with both separators',
      'windows',
      'D:\\Media/Exports\\clip.final.mkv',
      [
        ['path-dir', 'D:\\Media/'],
        ['path-folder', 'Exports\\'],
        ['path-stem', 'clip.final'],
        ['path-ext', '.mkv'],
      ],
    ],
    [
      'a backslash inside a Linux name',
      'linux',
      '/srv/a\\b.webm',
      [
        ['path-dir', '/'],
        ['path-folder', 'srv/'],
        ['path-stem', 'a\\b'],
        ['path-ext', '.webm'],
      ],
    ],
    [
      'a file in the root',
      'linux',
      '/movie.mov',
      [
        ['path-folder', '/'],
        ['path-stem', 'movie'],
        ['path-ext', '.mov'],
      ],
    ],
    [
      'a bare name',
      'windows',
      'movie.mp4',
      [
        ['path-stem', 'movie'],
        ['path-ext', '.mp4'],
      ],
    ],
    [
      'a hidden name without extension',
      'linux',
      '/home/u/.config',
      [
        ['path-dir', '/home/'],
        ['path-folder', 'u/'],
        ['path-stem', '.config'],
      ],
    ],
    [
      'a folder with a dot, no file name',
      'linux',
      '/home/u/v1.2/',
      [
        ['path-dir', '/home/u/'],
        ['path-folder', 'v1.2/'],
      ],
    ],
    [
      'a folder without a trailing separator',
      'windows',
      'C:\\Users\\me\\Videos',
      [
        ['path-dir', 'C:\\Users\\'],
        ['path-folder', 'me\\'],
        ['path-stem', 'Videos'],
      ],
    ],
  ])('%s is split so the extension has a piece of its own', (_, platform, value, expected) => {
    const w = render(value, platform)
    expect(pieces(w)).toEqual(expected)
    const box = w.get('[data-testid="box"]')
    // Nothing is lost or doubled, and the tooltip holds the whole path.
    expect(box.text()).toBe(value)
    expect(box.attributes('title')).toBe(value)
  })

  it('an empty value renders no pieces and no tooltip, leaving the placeholder', () => {
    const box = render('', 'linux').get('[data-testid="box"]')
    expect(box.findAll('span')).toEqual([])
    expect(box.attributes('title')).toBeUndefined()
    expect(box.attributes('data-placeholder')).toBe('Choose…')
  })

  it('the outer folders give way first, then the last folder, then the name, never the extension', () => {
    const css = readFileSync(join(__dirname, '../styles/forms.css'), 'utf8')
    const rule = (cls: string) => new RegExp(`\\}\\s*\\.${cls}\\s*\\{([^}]*)\\}`).exec(css)?.[1] ?? ''
    const shrink = (cls: string) => Number(/flex:\s*0\s+(\d+)\s+auto/.exec(rule(cls))?.[1])
    expect(shrink('path-ext')).toBe(0)
    expect(shrink('path-stem')).toBeGreaterThan(0)
    expect(shrink('path-folder')).toBeGreaterThan(shrink('path-stem') * 10)
    expect(shrink('path-dir')).toBeGreaterThan(shrink('path-folder') * 10)
    // The pieces that shrink end in an ellipsis and may shrink to nothing.
    const shared = /\.path-dir,\s*\.path-folder,\s*\.path-stem\s*\{([^}]*)\}/.exec(css)![1]!
    for (const decl of ['min-width: 0', 'overflow: hidden', 'text-overflow: ellipsis'])
      expect(shared).toContain(decl)
  })
})
