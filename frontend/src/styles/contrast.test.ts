// Text stays readable for people with weaker sight in both looks: every text colour against every
// background it is drawn on reaches the WCAG contrast minimum.
import { parse as parseSfc } from '@vue/compiler-sfc'
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import { describe, expect, it } from 'vitest'

const SRC = join(__dirname, '..')
const THEME = readFileSync(join(__dirname, 'theme.css'), 'utf8')

type Look = 'light' | 'dark'
const LOOKS: Look[] = ['light', 'dark']

/** Custom properties in force on the root element in one look, in cascade order. */
function variables(css: string, look: Look): Map<string, string> {
  const vars = new Map<string, string>()
  const bare = css.replace(/\/\*[\s\S]*?\*\//g, '')
  for (const [, selectors, body] of bare.matchAll(/([^{}]+)\{([^}]*)\}/g)) {
    // All these selectors weigh the same, so the later block wins, as in the browser.
    const applies = selectors!.split(',').some((raw) => {
      const sel = raw.trim()
      if (sel === ':root' || sel === '[data-theme]') return true
      const m = /^\[data-theme=['"]?(\w+)['"]?\]$/.exec(sel)
      return m !== null && m[1] === look
    })
    if (!applies) continue
    for (const decl of body!.split(';')) {
      const m = /^\s*(--[\w-]+)\s*:\s*([\s\S]+?)\s*$/.exec(decl)
      if (m) vars.set(m[1]!, m[2]!)
    }
  }
  return vars
}

/** A variable's value with var() references followed, fallbacks used only when a name is unset. */
function resolve(vars: Map<string, string>, name: string, seen: string[] = []): string {
  if (seen.includes(name)) throw new Error(`var() loop: ${[...seen, name].join(' → ')}`)
  const raw = vars.get(name)
  if (raw === undefined) throw new Error(`${name} is not set`)
  return raw.replace(/var\(\s*(--[\w-]+)\s*(?:,\s*([^)]*))?\)/g, (_, ref: string, fallback?: string) =>
    vars.has(ref) ? resolve(vars, ref, [...seen, name]) : (fallback ?? resolve(vars, ref, [...seen, name])),
  )
}

function channels(hex: string): [number, number, number] {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(hex.trim())
  if (!m) throw new Error(`not a plain colour: ${hex}`)
  const h = m[1]!.length === 3 ? [...m[1]!].map((c) => c + c).join('') : m[1]!
  return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)) as [number, number, number]
}

/** WCAG 2 relative luminance of an sRGB colour. */
function luminance(hex: string): number {
  const [r, g, b] = channels(hex).map((c) => {
    const s = c / 255
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4
  })
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!
}

function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
  return (hi! + 0.05) / (lo! + 0.05)
}

describe('the WCAG formula', () => {
  it.each([
    ['#000000', '#ffffff', 21],
    ['#fff', '#fff', 1],
    ['#777777', '#ffffff', 4.48],
    ['#4a90d9', '#ffffff', 3.34],
  ])('%s on %s is %f:1', (fg, bg, ratio) => {
    expect(contrast(fg, bg)).toBeCloseTo(ratio, 2)
    expect(contrast(bg, fg)).toBeCloseTo(ratio, 2)
  })

  it('follows var() through other variables and the look in force', () => {
    const css = `:root, [data-theme] { --a: #111111; --b: var(--a); --c: var(--unset, #222222); }
      [data-theme='dark'] { --a: #eeeeee; }
      :root { --d: var(--b); }`
    expect(['--b', '--c', '--d'].map((n) => resolve(variables(css, 'light'), n))).toEqual([
      '#111111',
      '#222222',
      '#111111',
    ])
    expect(resolve(variables(css, 'dark'), '--d')).toBe('#eeeeee')
    expect(() => resolve(variables(':root { --x: var(--y); --y: var(--x); }', 'light'), '--x')).toThrow(
      /loop/,
    )
  })
})

// Small text needs 4.5:1. Nothing on the page is large text in the WCAG sense (18.66 px bold or
// 24 px), so 3:1 is allowed only where the colour draws icons and focus rings, never words.
const TEXT = 4.5
const ICON = 3

// [text colour, background, minimum, where the pair is drawn]
const PAIRS: [string, string, number, string][] = [
  ['--text-primary', '--bg-base', TEXT, 'page titles and body text on the page ground'],
  ['--text-primary', '--bg-surface', TEXT, 'secondary buttons, stream details, run cards'],
  ['--text-primary', '--bg-card', TEXT, 'cards, the drawer, the log'],
  ['--text-primary', '--bg-input', TEXT, 'inputs and selects'],
  ['--text-primary', '--bg-hover', TEXT, 'hovered rows, tabs and menu items'],
  ['--text-primary', '--accent-light', TEXT, 'the chosen container button'],
  ['--text-secondary', '--bg-base', TEXT, 'labels beside the page ground'],
  ['--text-secondary', '--bg-surface', TEXT, 'tool lines, stream durations'],
  ['--text-secondary', '--bg-card', TEXT, 'field labels, ghost buttons'],
  ['--text-secondary', '--bg-input', TEXT, 'task type tags'],
  ['--text-secondary', '--bg-hover', TEXT, 'hovered ghost buttons and tabs'],
  ['--text-secondary', '--bg-sidebar', TEXT, 'the side menu'],
  ['--text-dim', '--bg-base', TEXT, 'page descriptions, submit hints, the empty log'],
  ['--text-dim', '--bg-surface', TEXT, 'tool paths, run figures, stream counts'],
  ['--text-dim', '--bg-card', TEXT, 'setting hints, notices under the output box'],
  ['--text-dim', '--bg-input', TEXT, 'tags and waiting badges'],
  ['--text-dim', '--bg-hover', TEXT, 'line numbers of a hovered log line'],
  ['--text-dim', '--accent-light', TEXT, 'the extension on the chosen container button'],
  ['--header-text', '--bg-header', TEXT, 'the name in the title bar'],
  ['--header-text', '--bg-hover', ICON, 'hovered title bar buttons (icons only)'],
  ['--header-text-dim', '--bg-header', ICON, 'title bar buttons (icons only)'],
  ['--accent', '--bg-card', TEXT, 'recovery line, quality value, guide ranges'],
  ['--accent', '--bg-surface', TEXT, 'progress percent, stream names'],
  ['--accent', '--bg-hover', TEXT, 'a hovered progress line in the log'],
  ['--accent', '--accent-light', TEXT, 'codec badges, running badges, notices'],
  ['--accent', '--bg-base', ICON, 'focus ring on the page ground'],
  ['--on-accent', '--accent-fill', TEXT, 'primary buttons, the active menu item'],
  ['--bg-card', '--text-dim', TEXT, 'the mark that opens the CRF guide'],
  ['--bg-card', '--text-secondary', TEXT, 'the hovered CRF guide mark'],
  ['--on-accent', '--accent-hover', TEXT, 'a hovered primary button'],
  ['--on-danger', '--danger-fill', TEXT, 'stop buttons, the task count badge'],
  ['--danger', '--bg-card', TEXT, 'setting errors, batch reasons'],
  ['--danger', '--bg-surface', TEXT, 'the reason of a failed task'],
  ['--danger', '--bg-hover', TEXT, 'a hovered error line in the log'],
  ['--danger', '--danger-bg', TEXT, 'notices, error boxes, banners, failed badges'],
  ['--success', '--bg-card', TEXT, 'information lines in the log'],
  ['--success', '--bg-surface', TEXT, 'marks of working encoders'],
  ['--success', '--bg-hover', TEXT, 'a hovered information line in the log'],
  ['--success', '--success-bg', TEXT, 'done and available badges'],
  ['--warning', '--bg-card', TEXT, 'warnings in the drawer'],
  ['--warning', '--bg-surface', TEXT, 'warnings under the stream details'],
  ['--warning', '--bg-hover', TEXT, 'a hovered warning line in the log'],
  ['--video', '--video-bg', TEXT, 'video tags'],
  ['--audio', '--audio-bg', TEXT, 'audio tags'],
  ['--subtitle', '--subtitle-bg', TEXT, 'subtitle tags'],
]

describe.each(LOOKS)('the %s look', (look) => {
  const vars = variables(THEME, look)

  it.each(PAIRS)('%s on %s reaches %f:1 (%s)', (fg, bg, min) => {
    const [f, b] = [resolve(vars, fg), resolve(vars, bg)]
    expect(contrast(f, b), `${f} on ${b}`).toBeGreaterThanOrEqual(min)
  })
})

describe('error boxes', () => {
  it('are dark in the dark look and light in the light one', () => {
    const [light, dark] = LOOKS.map((look) => resolve(variables(THEME, look), '--danger-bg'))
    expect(luminance(light!)).toBeGreaterThan(0.7)
    expect(luminance(dark!)).toBeLessThan(0.05)
  })

  it('draw from the theme variables, not fixed colours', () => {
    const frame = readFileSync(join(__dirname, 'frame.css'), 'utf8')
    const banner = /\.tool-banner,\s*\.startup-banner\s*\{([^}]*)\}/.exec(frame)![1]!
    expect(banner).toContain('background: var(--danger-bg)')
    expect(banner).toContain('border: 1px solid var(--danger-border)')
    expect(banner).toContain('color: var(--danger)')
  })
})

function files(dir: string, ext: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) return name === 'testing' ? [] : files(path, ext)
    return path.endsWith(ext) ? [path] : []
  })
}

/** The style text of every stylesheet and component, by path under src. */
function styles(): [string, string][] {
  const css = files(SRC, '.css').map((p) => [relative(SRC, p), readFileSync(p, 'utf8')] as [string, string])
  const vue = files(SRC, '.vue').map(
    (p) =>
      [
        relative(SRC, p),
        parseSfc(readFileSync(p, 'utf8'))
          .descriptor.styles.map((s) => s.content)
          .join('\n'),
      ] as [string, string],
  )
  return [...css, ...vue]
}

describe('the pairs cover the page', () => {
  it('every colour variable used for text is checked above', () => {
    const checked = new Set(PAIRS.map(([fg]) => fg))
    const used = new Set<string>()
    for (const [, text] of styles())
      for (const [, name] of text.matchAll(/(?<![\w-])color:\s*var\((--[\w-]+)/g)) used.add(name!)
    expect([...used].filter((name) => !checked.has(name))).toEqual([])
  })

  it('the shared stylesheets give text no fixed colour, bar the window close button', () => {
    const fixed: string[] = []
    for (const [path, text] of styles().filter(([p]) => p.startsWith('styles')))
      for (const [, value] of text.matchAll(/(?<![\w-])color:\s*([^;]+);/g))
        if (!/^(var\(|inherit|transparent)/.test(value!)) fixed.push(`${path}: ${value}`)
    // White on the system's close red, as every desktop draws it; the button holds an icon.
    expect(fixed).toEqual(['styles/frame.css: #fff'])
  })
})
