// The page as people use it, in headless Chromium with the scripted back end: the keyboard alone,
// small and large windows, each view's own scroll place, and pictures of every view.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { frontendDir, launch, openPage, serveDist } from './browser.mjs'

const artifacts = resolve(frontendDir, '..', 'artifacts', 'page')
mkdirSync(join(artifacts, 'views'), { recursive: true })

let server
let chrome

before(async () => {
  server = await serveDist()
  chrome = await launch()
})
after(async () => {
  await chrome?.close()
  server?.close()
})

const longPath =
  '/home/someone/Videos/a very long folder name for the holiday recordings/2026 summer/day three at the lake/the lake at dawn, second take.mp4'

const clip = {
  streams: [
    {
      index: 0,
      codec_type: 'video',
      codec_name: 'h264',
      width: 1920,
      height: 1080,
      r_frame_rate: '25/1',
      bit_rate: '4000000',
    },
    { index: 1, codec_type: 'audio', codec_name: 'aac', bit_rate: '128000' },
    { index: 2, codec_type: 'subtitle', codec_name: 'subrip', tags: { language: 'chi' } },
  ],
  format: { duration: '62.5', size: '31250000', bit_rate: '4000000' },
}

function task(id, status, extra = {}) {
  return {
    id,
    type: 'encode',
    inputFile: `/videos/clip_${id}.mp4`,
    outputFile: `/videos/out/clip_${id}_H264.mp4`,
    status,
    progress: { percent: 0 },
    encode: { videoCodec: 'libx264', audioCodec: 'aac' },
    createdAt: '2026-05-06T07:08:09+08:00',
    ...extra,
  }
}

// A cause line in Chinese, longer than the panel is wide, before the lines ffmpeg left.
const cause = '输出磁盘已满: 请清理空间或换一个输出位置 (/videos/out/clip_a4_H264.mp4 未写完)'
const failure = `${cause}\n[aac @ 0x55] Unable to parse option value "lots"\nConversion failed!`
const sampleTasks = [
  task('a1', 'running', {
    progress: {
      percent: 99.7,
      fps: 118,
      speed: '3.9x',
      eta: '00:00:01',
      bitrate: '2431.5kbits/s',
      elapsed: 4005,
    },
  }),
  task('a5', 'paused', { type: 'burn_subtitle', progress: { percent: 41, elapsed: 62 } }),
  task('a2', 'pending', { type: 'remux' }),
  task('a3', 'done', { completedAt: '2026-05-06T07:10:00+08:00' }),
  task('a4', 'failed', { error: failure }),
]

const answers = { SelectInputFile: longPath, GetMediaInfo: clip, GetTasks: sampleTasks }

/** Opens the page, and on a job view chooses the input file so the whole form shows. */
async function showView(page, view) {
  await page.click(`.nav-item[data-view="${view}"]`)
  await page.waitForSelector(`.nav-item[data-view="${view}"].active`)
  if (!['encode', 'remux', 'burn'].includes(view)) return
  if ((await page.$eval('.view [data-testid="input-path"]', (e) => e.value)) !== '') return
  await page.click('.view [data-testid="input-choose"]')
  await page.waitForSelector('.view .stream-info')
}

const views = ['encode', 'remux', 'burn', 'logs', 'settings']

// What the keyboard must reach on the screen now: visible, enabled controls, the checked radio of
// a group standing for the group (arrow keys move within it).
const expectedStops = () =>
  [
    ...document.querySelectorAll(
      'button, select, input, textarea, a[href], [tabindex]:not([tabindex="-1"]), [role="switch"], [role="button"]',
    ),
  ]
    .filter(
      (e) => !e.disabled && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden',
    )
    .filter((e) => !(e.type === 'radio' && !e.checked))
    .map((e, i) => {
      // a readable mark, so a failure shows which control was missed
      const what =
        e.dataset.testid || e.getAttribute('aria-label') || e.title || e.textContent.trim().slice(0, 12)
      e.dataset.stop = `${i} ${e.tagName.toLowerCase()} ${what}`
      return e.dataset.stop
    })

// The name a control is announced by: its label, aria-label or, for a button, its text or title.
const unnamed = () =>
  [...document.querySelectorAll('button, select, input, output, textarea, [role="switch"], [role="button"]')]
    .filter((e) => e.getClientRects().length > 0)
    .filter((e) => {
      const named = (t) => typeof t === 'string' && t.trim() !== ''
      if (named(e.getAttribute('aria-label'))) return false
      if (e.labels && [...e.labels].some((l) => named(l.textContent))) return false
      if (e.tagName === 'BUTTON' && (named(e.textContent) || named(e.title))) return false
      return true
    })
    .map((e) => e.outerHTML.slice(0, 120))

describe('the keyboard alone', () => {
  it('reaches every control of each view with Tab, in reading order, and every control has a name', async () => {
    const { page, problems } = await openPage(chrome.context, server.url, { answers })
    try {
      for (const view of views) {
        await showView(page, view)
        if (view === 'burn') await page.click('[data-testid="add-row"]')
        if (view === 'remux') await page.click('[data-testid="add-audio"]')
        const want = await page.evaluate(expectedStops)
        // From the first control, Tab until the focus leaves the page or comes round.
        await page.evaluate(() => document.querySelector('[data-stop^="0 "]').focus())
        const seen = [want[0]]
        for (let i = 0; i < want.length + 10; i++) {
          await page.keyboard.press('Tab')
          const stop = await page.evaluate(() => document.activeElement?.dataset?.stop ?? '')
          if (stop === '' || seen.includes(stop)) break
          seen.push(stop)
        }
        assert.deepEqual(seen, want, `${view}: Tab stops`)
        assert.deepEqual(await page.evaluate(unnamed), [], `${view}: controls without a name`)
      }
      assert.deepEqual(problems, [])
    } finally {
      await page.close()
    }
  })

  it('operates switches, the summary line, the CRF guide and the drawer with Enter, Space and Escape', async () => {
    const { page, problems } = await openPage(chrome.context, server.url, { answers })
    const focusOn = (css) => page.focus(css)
    const attr = (css, name) => page.getAttribute(css, name)
    try {
      // The sidebar by keyboard.
      await focusOn('.nav-item[data-view="remux"]')
      await page.keyboard.press('Enter')
      await page.waitForSelector('.remux-page')
      await showView(page, 'remux')

      // A stream switch: Space turns it off, Enter on again.
      await focusOn('[data-testid="switch-1"]')
      assert.equal(await attr('[data-testid="switch-1"]', 'role'), 'switch')
      await page.keyboard.press('Space')
      assert.equal(await attr('[data-testid="switch-1"]', 'aria-checked'), 'false')
      await page.keyboard.press('Enter')
      assert.equal(await attr('[data-testid="switch-1"]', 'aria-checked'), 'true')

      // The summary line unfolds the stream list.
      await focusOn('.remux-page .si-summary')
      await page.keyboard.press('Enter')
      await page.waitForSelector('.remux-page .si-details')
      assert.equal(await attr('.remux-page .si-summary', 'aria-expanded'), 'true')

      // A container chosen with Space.
      await focusOn('[data-testid="container-mkv"]')
      await page.keyboard.press('Space')
      assert.equal(await attr('[data-testid="container-mkv"]', 'aria-pressed'), 'true')

      // The CRF guide opens when its mark takes the focus, and closes when it leaves.
      await showView(page, 'encode')
      await focusOn('[data-testid="crf-mark"]')
      await page.waitForSelector('[data-testid="crf-guide"]')
      await page.keyboard.press('Tab')
      await page.waitForSelector('[data-testid="crf-guide"]', { state: 'detached' })
      assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'crf-slider')
      await page.keyboard.press('ArrowLeft')
      assert.equal(await page.textContent('[data-testid="crf-value"]'), '22')

      // The drawer takes the focus, opens a failed row by Enter, closes by Escape and gives the
      // focus back.
      await focusOn('.task-btn')
      await page.keyboard.press('Enter')
      await page.waitForSelector('.drawer-panel')
      await page.waitForFunction(() => document.activeElement?.classList.contains('drawer-close'))
      const row = '.finished-item[data-id="a4"] .finished-row'
      for (let i = 0; i < 20; i++) {
        await page.keyboard.press('Tab')
        if (await page.evaluate((css) => document.activeElement === document.querySelector(css), row)) break
      }
      await page.keyboard.press('Enter')
      assert.equal(await page.textContent('.error-box'), failure)
      await page.keyboard.press('Escape')
      await page.waitForSelector('.drawer-layer', { state: 'detached' })
      assert.equal(await page.evaluate(() => document.activeElement.classList.contains('task-btn')), true)
      assert.deepEqual(problems, [])
    } finally {
      await page.close()
    }
  })
})

describe('a failed task in the drawer', () => {
  it("shows its reason's whole first line folded, selectable, and copies the whole text", async () => {
    const { page, problems } = await openPage(chrome.context, server.url, { answers })
    try {
      await chrome.context.grantPermissions(['clipboard-read', 'clipboard-write'], {
        origin: new URL(server.url).origin,
      })
      await page.waitForSelector('.task-badge')
      await page.click('.task-btn')
      await page.waitForSelector('.finished-reason')
      assert.equal(await page.textContent('.run-card .progress-percent'), '99%')
      const reason = await page.$eval('.finished-item[data-id="a4"] .finished-reason', (e) => ({
        text: e.textContent.trim(),
        select: getComputedStyle(e).userSelect,
        shown: e.getBoundingClientRect().height > 0,
        uncut: e.scrollWidth <= e.clientWidth && e.scrollHeight <= e.clientHeight,
      }))
      assert.deepEqual(reason, { text: cause, select: 'text', shown: true, uncut: true })
      await page.click('.finished-item[data-id="a4"] .finished-row')
      assert.equal(await page.$eval('.error-box', (e) => getComputedStyle(e).userSelect), 'text')
      await page.click('.copy-error-btn')
      await page.waitForFunction(
        () => document.querySelector('.copy-error-btn').textContent.trim() === '已复制 ✓',
      )
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), failure)
      assert.deepEqual(problems, [])
    } finally {
      await page.close()
    }
  })
})

describe('small and large windows', () => {
  it('keeps the log area at least half of an 800×600 window with 40 tasks', async () => {
    const { page, problems } = await openPage(chrome.context, server.url, {
      viewport: { width: 800, height: 600 },
    })
    try {
      await page.evaluate(() => {
        for (let i = 0; i < 40; i++) {
          const id = `t${i}`
          window.__fake.emit('task:updated', {
            id,
            type: i % 3 === 0 ? 'remux' : 'encode',
            inputFile: `/videos/a rather long recording name number ${i}.mp4`,
            status: i < 39 ? 'done' : 'running',
            args: ['-i', `${id}.mp4`],
          })
          window.__fake.emit('task:log', { taskId: id, line: `line of ${id}` })
        }
      })
      await page.click('.nav-item[data-view="logs"]')
      await page.waitForSelector('.log-line')
      const sizes = await page.evaluate(() => ({
        area: document.querySelector('.log-area').getBoundingClientRect().height,
        tabs: document.querySelector('.log-tabs').getBoundingClientRect().height,
        page:
          document.querySelector('.workspace').scrollHeight -
          document.querySelector('.workspace').clientHeight,
      }))
      assert.ok(sizes.area >= 300, `log area ${sizes.area} px`)
      assert.ok(sizes.tabs <= 72, `tabs ${sizes.tabs} px high`)
      assert.equal(sizes.page, 0, 'the log page itself does not scroll')

      // The last tab, chosen by keyboard, is scrolled into view.
      await page.focus('.log-tab[data-id="t39"]')
      await page.keyboard.press('Enter')
      await page.waitForFunction(() => {
        const bar = document.querySelector('.log-tabs').getBoundingClientRect()
        const tab = document.querySelector('.log-tab[data-id="t39"]').getBoundingClientRect()
        return tab.top >= bar.top - 1 && tab.bottom <= bar.bottom + 1
      })
      assert.equal(await page.textContent('.log-line .line-text'), 'line of t39')
      await page.screenshot({ path: join(artifacts, 'log-page-40-tasks-800x600.png') })
      assert.deepEqual(problems, [])
    } finally {
      await page.close()
    }
  })

  it('shows the file name of a long path, cut in the middle, with the whole path as tooltip', async () => {
    const { page, problems } = await openPage(chrome.context, server.url, {
      answers,
      viewport: { width: 800, height: 600 },
    })
    try {
      for (const view of ['encode', 'remux', 'burn']) {
        await showView(page, view)
        for (const box of ['input-path', 'output-path']) {
          const shown = await page.$eval(`.view [data-testid="${box}"]`, (e) => {
            const whole = e.getBoundingClientRect()
            const stem = e.querySelector('.path-stem')
            const ext = e.querySelector('.path-ext')
            const inside = (p) => {
              const r = p.getBoundingClientRect()
              return p.scrollWidth <= p.clientWidth && r.right <= whole.right && r.left >= whole.left
            }
            return {
              value: e.value,
              title: e.title,
              tail: stem.textContent + ext.textContent,
              tailWhole: inside(stem) && inside(ext),
              headCut: [...e.querySelectorAll('.path-dir, .path-folder')].some(
                (p) => p.scrollWidth > p.clientWidth,
              ),
            }
          })
          assert.equal(shown.title, shown.value, `${view} ${box}`)
          assert.ok(shown.tail.endsWith('.mp4') && shown.tail.startsWith('the lake at dawn'), shown.tail)
          assert.ok(shown.tailWhole, `${view} ${box}: file name cut`)
          assert.ok(shown.headCut, `${view} ${box}: folder not cut`)
        }
      }
      assert.deepEqual(problems, [])
    } finally {
      await page.close()
    }
  })

  it('fills the row with the form grid in a 1280×800 window', async () => {
    const { page } = await openPage(chrome.context, server.url, {
      answers,
      viewport: { width: 1280, height: 800 },
    })
    try {
      const rows = await page.$$eval('.view .field-row', (list) =>
        list
          .filter((r) => r.getClientRects().length > 0)
          .map((r) => {
            const box = r.getBoundingClientRect()
            const cells = [...r.children].map((c) => c.getBoundingClientRect())
            return { width: box.width, right: Math.max(...cells.map((c) => c.right)) - box.left }
          }),
      )
      assert.ok(rows.length >= 4)
      for (const r of rows) assert.ok(r.width - r.right <= 1, `row ${JSON.stringify(r)} leaves room`)
    } finally {
      await page.close()
    }
  })
})

describe('scroll places', () => {
  it('each view opens at its top the first time and keeps its own place after', async () => {
    const { page, problems } = await openPage(chrome.context, server.url, {
      answers: {
        ...answers,
        CheckFFmpeg: { ffmpegPath: '', ffprobePath: '', ffmpegVer: '', ffprobeVer: '' },
      },
      viewport: { width: 800, height: 600 },
    })
    const top = () => page.$eval('.workspace', (e) => e.scrollTop)
    const scrollTo = (y) => page.$eval('.workspace', (e, y) => (e.scrollTop = y), y)
    try {
      await showView(page, 'settings')
      await scrollTo(10000)
      const settingsPlace = await top()
      assert.ok(settingsPlace > 100, `settings scrolled to ${settingsPlace}`)

      await showView(page, 'remux')
      await page.waitForSelector('.tool-banner')
      assert.equal(await top(), 0)
      const inView = await page.$eval('.tool-banner', (e) => e.getBoundingClientRect().top >= 0)
      assert.ok(inView, 'the banner is in sight')
      await scrollTo(120)

      await showView(page, 'settings')
      assert.equal(await top(), settingsPlace)
      await showView(page, 'remux')
      assert.equal(await top(), 120)
      await showView(page, 'encode')
      assert.equal(await top(), 0)
      assert.deepEqual(problems, [])
    } finally {
      await page.close()
    }
  })
})

describe('pictures of every view', () => {
  for (const theme of ['light', 'dark']) {
    it(`at 800×600 and 1280×800 in the ${theme} theme`, async () => {
      const { page, problems } = await openPage(chrome.context, server.url, {
        answers: {
          ...answers,
          GetConfig: { theme, outputDir: '', namingRule: '{name}_{codec}', preferredAccel: '' },
        },
      })
      try {
        await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme)
        await page.evaluate(() => {
          window.__fake.emit('task:updated', {
            ...window.__fakeAnswers.GetTasks[0],
            args: ['-i', '/videos/clip_a1.mp4', '-c:v', 'libx264', '/videos/out/clip_a1_H264.mp4'],
            logs: [],
          })
          for (const line of [
            'ffmpeg version 6.1 Copyright (c) 2000-2026',
            "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'clip_a1.mp4':",
            'Stream mapping:',
            '[libx264 @ 0x55] using cpu capabilities: MMX2 SSE2Fast SSSE3 SSE4.2 AVX FMA3 BMI2 AVX2',
            'frame=  240 fps=118 q=28.0 size=    1024KiB time=00:00:09.60 bitrate= 873.8kbits/s speed=4.7x',
          ])
            window.__fake.emit('task:log', { taskId: 'a1', line })
        })
        for (const [width, height] of [
          [800, 600],
          [1280, 800],
        ]) {
          await page.setViewportSize({ width, height })
          await page.mouse.move(1, 1) // no hover marks in the pictures
          for (const view of views) {
            await showView(page, view)
            await page.evaluate(
              () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))),
            )
            await page.screenshot({
              path: join(artifacts, 'views', `${view}-${width}x${height}-${theme}.png`),
            })
          }
          await page.click('.task-btn')
          await page.waitForSelector('.drawer-panel')
          await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))
          await page.screenshot({ path: join(artifacts, 'views', `drawer-${width}x${height}-${theme}.png`) })
          await page.keyboard.press('Escape')
          await page.waitForSelector('.drawer-layer', { state: 'detached' })
        }
        assert.deepEqual(problems, [])
      } finally {
        await page.close()
      }
    })
  }
})

// Texts that run past their box or past the window: a label too long for its place in a
// language with longer words. Boxes that scroll or cut with an ellipsis hold longer texts on purpose.
const overflowing = () => {
  const out = []
  const walker = document.createTreeWalker(document.querySelector('.app'), NodeFilter.SHOW_TEXT)
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.textContent.trim() === '') continue
    let box = node.parentElement
    while (box && ['inline', 'contents'].includes(getComputedStyle(box).display)) box = box.parentElement
    if (!box || box.getClientRects().length === 0) continue
    const range = document.createRange()
    range.selectNodeContents(node)
    const text = range.getBoundingClientRect()
    if (text.width === 0) continue
    const what = `${box.tagName.toLowerCase()}.${[...box.classList].join('.')} "${node.textContent.trim().slice(0, 30)}"`
    // An ellipsis cuts on purpose (a long path); a box that scrolls holds long lines (the log).
    let cut = ['auto', 'scroll'].includes(getComputedStyle(box).overflowX)
    for (let e = box; e && !cut; e = e.parentElement) cut = getComputedStyle(e).textOverflow === 'ellipsis'
    if (cut) continue
    if (text.right > window.innerWidth + 1) out.push(`${what} ends at ${Math.round(text.right)} px`)
    const r = box.getBoundingClientRect()
    if (text.right > r.right + 1 || text.left < r.left - 1)
      out.push(
        `${what} runs ${Math.round(Math.max(text.right - r.right, r.left - text.left))} px past its box`,
      )
  }
  return out
}

describe('pictures of every view in English', () => {
  it('at 800×600 and 1280×800, with nothing wider than its box', async () => {
    const { page, problems } = await openPage(chrome.context, server.url, {
      answers: { ...answers, GetLanguage: { setting: 'en', language: 'en' } },
    })
    try {
      await page.waitForFunction(() => document.documentElement.lang === 'en')
      const overflow = []
      for (const [width, height] of [
        [800, 600],
        [1280, 800],
      ]) {
        await page.setViewportSize({ width, height })
        await page.mouse.move(1, 1)
        for (const view of views) {
          await showView(page, view)
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
          await page.screenshot({ path: join(artifacts, 'views', `${view}-${width}x${height}-en.png`) })
          for (const o of await page.evaluate(overflowing)) overflow.push(`${view} ${width}x${height}: ${o}`)
        }
        await page.click('.task-btn')
        await page.waitForSelector('.drawer-panel')
        await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))
        await page.screenshot({ path: join(artifacts, 'views', `drawer-${width}x${height}-en.png`) })
        for (const o of await page.evaluate(overflowing)) overflow.push(`drawer ${width}x${height}: ${o}`)
        await page.keyboard.press('Escape')
        await page.waitForSelector('.drawer-layer', { state: 'detached' })
      }
      assert.deepEqual(overflow, [])
      assert.deepEqual(problems, [])
    } finally {
      await page.close()
    }
  })
})
