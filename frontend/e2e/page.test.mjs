// The built page in headless Chromium (the engine of the Windows web view) with a scripted back end.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { frontendDir, launch, openPage, serveDist } from './browser.mjs'

const artifacts = resolve(frontendDir, '..', 'artifacts', 'page')
mkdirSync(artifacts, { recursive: true })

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

function task(id, status, extra = {}) {
  return {
    id,
    type: 'encode',
    inputFile: `/videos/clip_${id}.mp4`,
    outputFile: `/videos/out/clip_${id}_libx264.mp4`,
    status,
    progress: { percent: 0 },
    encode: { videoCodec: 'libx264', audioCodec: 'aac' },
    createdAt: '2026-05-06T07:08:09+08:00',
    ...extra,
  }
}

const sampleTasks = [
  task('a1', 'running', {
    progress: { percent: 37.2, fps: 118, speed: '3.9x', eta: '00:00:41', bitrate: '2431.5kbits/s' },
  }),
  task('a2', 'pending', { type: 'remux' }),
  task('a3', 'done', {
    args: ['-i', '/videos/clip_a3.mp4', '-c:v', 'libx264', '/videos/out/clip_a3_libx264.mp4'],
    completedAt: '2026-05-06T07:10:00+08:00',
  }),
  task('a4', 'failed', {
    error: '读取文件信息失败: exit status 1\n/videos/clip_a4.mp4: Invalid data found when processing input',
  }),
]

describe('built page in Chromium', () => {
  it('loads without console errors and draws the frame in both themes', async () => {
    const { page, problems } = await openPage(chrome.context, server.url, {
      answers: { GetTasks: sampleTasks },
    })
    try {
      await page.waitForSelector('.task-badge')
      assert.equal(await page.title(), 'Clipwright')
      assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN')
      assert.equal(await page.textContent('.task-badge'), '2')
      assert.deepEqual(await page.$$eval('.nav-item', (els) => els.map((e) => e.textContent.trim())), [
        '视频转码',
        '容器封装',
        '内嵌字幕',
        '任务日志',
        '设置',
      ])
      await page.screenshot({ path: join(artifacts, 'main-light.png') })

      const colours = () =>
        page.evaluate(() => {
          const cs = getComputedStyle(document.querySelector('.app'))
          return {
            base: cs.getPropertyValue('--bg-base').trim(),
            radius: cs.getPropertyValue('--radius').trim(),
            dangerBg: cs.getPropertyValue('--danger-bg').trim(),
            body: getComputedStyle(document.querySelector('.workspace')).backgroundColor,
          }
        })
      const light = await colours()
      await page.click('.theme-btn')
      const dark = await colours()
      assert.deepEqual([light.base, dark.base], ['#e8ecf1', '#1a1d23'])
      assert.equal(light.radius, dark.radius)
      // Error boxes take the dark look's own colours.
      assert.deepEqual([light.dangerBg, dark.dangerBg], ['#fce8e6', '#3a2226'])
      assert.equal(await page.getAttribute('html', 'data-theme'), 'dark')
      assert.equal(await page.getAttribute('.theme-btn', 'title'), '亮色模式')
      await page.screenshot({ path: join(artifacts, 'main-dark.png') })
      const saved = await page.evaluate(() => window.__fake.calls.filter((c) => c.method === 'SaveConfig'))
      assert.deepEqual(saved, [{ method: 'SaveConfig', args: ['theme', 'dark'] }])
      assert.deepEqual(problems, [])
    } finally {
      await page.close()
    }
  })

  it('runs on its defaults without the bound object', async () => {
    const { page, problems } = await openPage(chrome.context, server.url, { bare: true })
    try {
      assert.equal(await page.evaluate(() => 'clipwright' in window), false)
      await page.click('.theme-btn')
      await page.click('.max-btn')
      await page.click('.task-btn')
      assert.equal(await page.textContent('.drawer-empty'), '暂无任务')
      await page.keyboard.press('Escape')
      for (const view of ['remux', 'burn', 'logs', 'settings', 'encode'])
        await page.click(`.nav-item[data-view="${view}"]`)
      await page.waitForTimeout(300)
      assert.equal(await page.getAttribute('html', 'data-theme'), 'dark')
      // failed calls may be logged, but nothing is thrown uncaught
      assert.deepEqual(
        problems.filter((p) => p.startsWith('page error')),
        [],
      )
    } finally {
      await page.close()
    }
  })

  it('opens the drawer by button and closes it by outside click, the header and Escape', async () => {
    const { page, problems } = await openPage(chrome.context, server.url, {
      answers: { GetTasks: sampleTasks },
    })
    try {
      await page.waitForSelector('.task-badge')
      await page.click('.task-btn')
      await page.waitForSelector('.drawer-panel')
      await page.waitForTimeout(350)
      const box = await page.locator('.drawer-panel').boundingBox()
      assert.deepEqual([box.width, box.x + box.width, box.y], [380, 1100, 44])
      assert.deepEqual(await page.$$eval('.section-heading', (els) => els.map((e) => e.textContent.trim())), [
        '未开始 (1) 全部开始',
        '已完成 (2) 清除已完成',
      ])
      await page.click('.finished-item[data-id="a4"] .finished-row')
      assert.match(await page.textContent('.error-box'), /Invalid data found/)
      await page.screenshot({ path: join(artifacts, 'drawer-open.png') })

      // inside the panel never closes it
      await page.click('.drawer-head .drawer-title')
      await page.waitForTimeout(300)
      assert.equal(await page.isVisible('.drawer-panel'), true)

      await page.mouse.click(300, 400)
      await page.waitForSelector('.drawer-layer', { state: 'detached' })

      await page.click('.task-btn')
      await page.waitForSelector('.drawer-panel')
      await page.mouse.click(400, 20) // the header's empty middle
      await page.waitForSelector('.drawer-layer', { state: 'detached' })

      await page.click('.task-btn')
      await page.waitForSelector('.drawer-panel')
      await page.keyboard.press('Escape')
      await page.waitForSelector('.drawer-layer', { state: 'detached' })

      // a narrow window leaves 200 pixels beside the panel
      await page.setViewportSize({ width: 500, height: 600 })
      await page.click('.task-btn')
      await page.waitForTimeout(350)
      assert.equal((await page.locator('.drawer-panel').boundingBox()).width, 300)
      assert.deepEqual(problems, [])
    } finally {
      await page.close()
    }
  })

  it('lets nothing be selected but log lines, and shows no window scroll bars', async () => {
    const { page } = await openPage(chrome.context, server.url)
    try {
      await page.evaluate(() => {
        window.__fake.emit('task:updated', {
          id: 't',
          type: 'encode',
          inputFile: '/v/a.mp4',
          status: 'running',
          args: ['-i', 'a'],
        })
        window.__fake.emit('task:log', { taskId: 't', line: 'Stream mapping:' })
      })
      await page.click('.nav-item[data-view="logs"]')
      await page.waitForSelector('.log-line')
      const sel = await page.evaluate(() => {
        const us = (q) => getComputedStyle(document.querySelector(q)).userSelect
        return {
          header: us('.header-name'),
          nav: us('.nav-item'),
          title: us('.view-title'),
          line: us('.line-text'),
          number: us('.line-no'),
          overflow: getComputedStyle(document.body).overflow,
        }
      })
      assert.deepEqual(sel, {
        header: 'none',
        nav: 'none',
        title: 'none',
        line: 'text',
        number: 'none',
        overflow: 'hidden',
      })
      assert.equal(await page.getAttribute('.log-line', 'class'), 'log-line log-info')
    } finally {
      await page.close()
    }
  })

  it('cancels zoom, reload keys, the context menu and dropped files', async () => {
    const { page } = await openPage(chrome.context, server.url)
    try {
      // record whether the page's own guards cancelled each event, after they ran
      await page.evaluate(() => {
        window.__seen = []
        for (const type of ['contextmenu', 'wheel', 'keydown', 'drop', 'dragover']) {
          window.addEventListener(type, (e) => window.__seen.push([type, e.key ?? '', e.defaultPrevented]))
        }
      })
      await page.mouse.move(500, 300)
      await page.keyboard.down('Control')
      await page.mouse.wheel(0, -100)
      await page.keyboard.up('Control')
      await page.mouse.wheel(0, 100)
      await page.keyboard.press('F5')
      await page.keyboard.press('Control+r')
      await page.keyboard.press('Meta+r')
      await page.keyboard.press('a')
      await page.mouse.click(500, 300, { button: 'right' })
      await page.evaluate(() => {
        const dt = new DataTransfer()
        dt.items.add(new File(['x'], 'movie.mp4', { type: 'video/mp4' }))
        for (const type of ['dragover', 'drop']) {
          document
            .querySelector('.workspace')
            .dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }))
        }
      })
      await page.waitForTimeout(200)
      const seen = await page.evaluate(() => window.__seen)
      assert.deepEqual(seen, [
        ['keydown', 'Control', false],
        ['wheel', '', true],
        ['wheel', '', false],
        ['keydown', 'F5', true],
        ['keydown', 'Control', false],
        ['keydown', 'r', true],
        ['keydown', 'Meta', false],
        ['keydown', 'r', true],
        ['keydown', 'a', false],
        ['contextmenu', '', true],
        ['dragover', '', true],
        ['drop', '', true],
      ])
      assert.equal(await page.title(), 'Clipwright')
    } finally {
      await page.close()
    }
  })

  it('keeps following new log lines only within 50 pixels of the end', async () => {
    const { page, problems } = await openPage(chrome.context, server.url)
    try {
      await page.evaluate(() => {
        for (const id of ['x', 'y']) {
          window.__fake.emit('task:updated', {
            id,
            type: 'encode',
            inputFile: `/v/${id}.mp4`,
            status: 'running',
            args: ['-i', id],
          })
        }
        for (let i = 0; i < 2000; i++)
          window.__fake.emit('task:log', { taskId: 'x', line: `line ${i} frame=${i} fps=25` })
        window.__fake.emit('task:log', { taskId: 'y', line: 'only line' })
      })
      await page.click('.nav-item[data-view="logs"]')
      await page.waitForSelector('.log-line')
      const state = () =>
        page.evaluate(() => {
          const el = document.querySelector('.log-scroll')
          const rows = [...document.querySelectorAll('.log-line')]
          return {
            gap: el.scrollHeight - el.scrollTop - el.clientHeight,
            top: el.scrollTop,
            rows: rows.length,
            last: Math.max(...rows.map((r) => Number(r.dataset.index))),
          }
        })
      const add = (n, from) =>
        page.evaluate(
          ([n, from]) => {
            for (let i = 0; i < n; i++)
              window.__fake.emit('task:log', { taskId: 'x', line: `more ${from + i}` })
          },
          [n, from],
        )
      const settle = () => page.waitForTimeout(250)

      await settle()
      let s = await state()
      assert.ok(s.gap <= 1, `starts at the end (gap ${s.gap})`)
      assert.equal(s.last, 1999)
      assert.ok(s.rows < 100, `only visible rows exist (${s.rows})`)

      await add(20, 2000)
      await settle()
      s = await state()
      assert.ok(s.gap <= 1 && s.last === 2019, `follows new lines (${JSON.stringify(s)})`)

      // 40 pixels up still follows
      await page.$eval('.log-scroll', (el) => el.scrollBy(0, -40))
      await settle()
      await add(5, 2020)
      await settle()
      s = await state()
      assert.ok(s.gap <= 1 && s.last === 2024, `within 50 pixels it follows (${JSON.stringify(s)})`)

      // 300 pixels up stops following
      await page.mouse.move(600, 500)
      await page.mouse.wheel(0, -300)
      await settle()
      const before = await state()
      await add(50, 2025)
      await settle()
      s = await state()
      assert.ok(Math.abs(s.top - before.top) <= 1, `the view stays put (${before.top} → ${s.top})`)
      assert.ok(s.gap > 50)

      // another tab and back follows again
      await page.click('.log-tab[data-id="y"]')
      await settle()
      await page.click('.log-tab[data-id="x"]')
      await settle()
      await add(10, 2075)
      await settle()
      s = await state()
      assert.ok(s.gap <= 1 && s.last === 2084, `follows after switching tabs (${JSON.stringify(s)})`)

      // another view and back keeps the place at the end
      await page.click('.nav-item[data-view="encode"]')
      await add(10, 2085)
      await page.click('.nav-item[data-view="logs"]')
      await settle()
      s = await state()
      assert.ok(s.gap <= 1 && s.last === 2094, `follows after another view (${JSON.stringify(s)})`)
      await page.screenshot({ path: join(artifacts, 'log-page.png') })
      assert.deepEqual(problems, [])
    } finally {
      await page.close()
    }
  })

  it('keeps 200,000 streamed lines in order, shown or hidden, and follows or stays put', async () => {
    const { page, problems } = await openPage(chrome.context, server.url)
    // Every 997th line is long enough to wrap, so rows of several heights are measured on the way.
    const text = (id, i) => (i % 997 === 0 ? `${id} ${i} ` + 'wrapped '.repeat(60) : `${id} ${i} frame=${i}`)
    const stream = (id, from, n) =>
      page.evaluate(
        async ([id, from, n, textSrc]) => {
          const text = new Function('return ' + textSrc)()
          // 2,000 lines per frame: the page draws between the batches, as it does under a flood.
          for (let i = from; i < from + n;) {
            const end = Math.min(from + n, i + 2000)
            for (; i < end; i++) window.__fake.emit('task:log', { taskId: id, line: text(id, i) })
            await new Promise((r) => requestAnimationFrame(r))
          }
        },
        [id, from, n, text.toString()],
      )
    const rowsNow = () =>
      page.evaluate(() => {
        const el = document.querySelector('.log-scroll')
        const rows = [...document.querySelectorAll('.log-line')]
          .map((r) => ({
            index: Number(r.dataset.index),
            no: r.querySelector('.line-no').textContent,
            text: r.querySelector('.line-text').textContent,
            top: r.getBoundingClientRect().top,
          }))
          .sort((a, b) => a.index - b.index)
        return { rows, top: el.scrollTop, gap: el.scrollHeight - el.scrollTop - el.clientHeight }
      })
    // The rows drawn follow each other without a gap or an overlap, and each shows its own line.
    const checkRows = (id, rows) => {
      assert.ok(rows.length > 0)
      rows.forEach((r, k) => {
        assert.equal(r.no, String(r.index + 1))
        assert.equal(r.text, text(id, r.index))
        if (k > 0) assert.equal(r.index, rows[k - 1].index + 1)
        if (k > 0) assert.ok(r.top > rows[k - 1].top, `row ${r.index} below row ${r.index - 1}`)
      })
    }
    const lastShown = (n) =>
      page.waitForFunction(
        (n) => [...document.querySelectorAll('.log-line')].some((r) => r.dataset.index === String(n)),
        n,
        { timeout: 60000 },
      )
    try {
      await page.evaluate(() => {
        for (const id of ['shown', 'hidden'])
          window.__fake.emit('task:updated', {
            id,
            type: 'encode',
            inputFile: `/v/${id}.mp4`,
            status: 'running',
          })
      })
      await page.click('.nav-item[data-view="logs"]')
      await stream('shown', 0, 200000)
      await lastShown(199999)
      let s = await rowsNow()
      assert.ok(s.gap <= 1, `followed to the end (gap ${s.gap})`)
      checkRows('shown', s.rows)
      assert.ok(s.rows.length < 120, `only the visible rows exist (${s.rows.length})`)

      // Scrolling back anywhere shows those lines, and new lines leave the view where it is.
      for (const share of [0, 0.25, 0.5, 0.9]) {
        await page.$eval('.log-scroll', (el, share) => (el.scrollTop = share * el.scrollHeight), share)
        await page.waitForFunction(
          () => {
            const el = document.querySelector('.log-scroll')
            const rows = [...document.querySelectorAll('.log-line')].map((r) => r.getBoundingClientRect())
            const box = el.getBoundingClientRect()
            return rows.some((r) => r.top <= box.top + 1 && r.bottom > box.top)
          },
          null,
          { timeout: 30000 },
        )
        s = await rowsNow()
        checkRows('shown', s.rows)
        if (share === 0) assert.equal(s.rows[0].index, 0)
      }
      const before = await rowsNow()
      await stream('shown', 200000, 3000)
      s = await rowsNow()
      assert.ok(Math.abs(s.top - before.top) <= 1, `the view stays put (${before.top} → ${s.top})`)
      checkRows('shown', s.rows)
      await page.$eval('.log-scroll', (el) => (el.scrollTop = el.scrollHeight))
      await stream('shown', 203000, 100)
      await lastShown(203099)
      s = await rowsNow()
      assert.ok(s.gap <= 1, `follows again at the end (gap ${s.gap})`)

      // Lines of a task gathered while another view shows are all there when the page opens.
      await page.click('.nav-item[data-view="encode"]')
      await stream('hidden', 0, 200000)
      await page.click('.nav-item[data-view="logs"]')
      await page.click('.log-tab[data-id="hidden"]')
      await lastShown(199999)
      checkRows('hidden', (await rowsNow()).rows)
      await page.$eval('.log-scroll', (el) => (el.scrollTop = 0))
      await lastShown(0)
      checkRows('hidden', (await rowsNow()).rows)
      assert.deepEqual(problems, [])
    } finally {
      await page.close()
    }
  })

  it('shows a line of megabytes and control characters without freezing', async () => {
    const { page, problems } = await openPage(chrome.context, server.url)
    try {
      await page.click('.nav-item[data-view="logs"]')
      await page.evaluate(() => {
        window.__fake.emit('task:log', { taskId: 'big', line: 'start ' + 'x'.repeat(2 << 20) + ' end' })
        window.__fake.emit('task:log', {
          taskId: 'big',
          line: 'bell\u0007 nul\u0000 esc\u001b[31m \uFFFD\uFFFD <b>not bold</b>',
        })
        for (let i = 0; i < 3000; i++) window.__fake.emit('task:log', { taskId: 'big', line: `after ${i}` })
      })
      await page.waitForFunction(
        () => document.querySelector('.log-line:last-child .line-text')?.textContent === 'after 2999',
        null,
        {
          timeout: 20000,
        },
      )
      // still answering: the page takes a click and draws the other view
      await page.click('.nav-item[data-view="remux"]')
      await page.click('.nav-item[data-view="logs"]')
      await page.$eval('.log-scroll', (el) => (el.scrollTop = 0))
      await page.waitForFunction(() => document.querySelector('.log-line[data-index="1"]'))
      const second = await page.$eval('.log-line[data-index="1"] .line-text', (el) => ({
        text: el.textContent,
        bold: el.querySelector('b') !== null,
      }))
      assert.equal(second.text, 'bell\u0007 nul\u0000 esc\u001b[31m \uFFFD\uFFFD <b>not bold</b>')
      assert.equal(second.bold, false)
      assert.deepEqual(problems, [])
    } finally {
      await page.close()
    }
  })

  it('copies the log and shows the confirmation, and does nothing for an empty log', async () => {
    const { page } = await openPage(chrome.context, server.url)
    try {
      await chrome.context.grantPermissions(['clipboard-read', 'clipboard-write'], {
        origin: new URL(server.url).origin,
      })
      await page.evaluate(() => {
        window.__fake.emit('task:updated', {
          id: 'e',
          type: 'remux',
          inputFile: '/v/e.mkv',
          status: 'running',
        })
      })
      await page.click('.nav-item[data-view="logs"]')
      await page.click('.copy-btn')
      await page.waitForTimeout(100)
      assert.equal((await page.textContent('.copy-btn')).trim(), '复制')
      await page.evaluate(() => {
        window.__fake.emit('task:log', { taskId: 'e', line: 'first' })
        window.__fake.emit('task:log', { taskId: 'e', line: '  second  ' })
      })
      await page.click('.copy-btn')
      await page.waitForFunction(() => document.querySelector('.copy-btn').textContent.trim() === '已复制 ✓')
      assert.equal(await page.getAttribute('.copy-btn', 'title'), '已复制')
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'first\n  second  ')
      await page.waitForFunction(
        () => document.querySelector('.copy-btn').textContent.trim() === '复制',
        null,
        { timeout: 3000 },
      )
    } finally {
      await page.close()
    }
  })
})
