// Measurements that run inside the page (any engine), against the scripted back end of
// frontend/e2e/fakeBackend.js. Each returns plain numbers.
;(function () {
  const frame = () => new Promise((r) => requestAnimationFrame(r))
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

  /** Frame rate and longest frame over `ms`, while `work` runs every `every` ms. */
  async function measure(ms, every, work) {
    const timer = work ? setInterval(work, every) : 0
    await frame()
    let frames = 0
    let longest = 0
    const start = performance.now()
    let last = start
    for (;;) {
      const t = await frame()
      frames++
      longest = Math.max(longest, t - last)
      last = t
      if (t - start >= ms) break
    }
    if (timer) clearInterval(timer)
    return { fps: (frames * 1000) / (last - start), longestMs: longest }
  }

  function task(id, status, i) {
    return {
      id,
      type: ['encode', 'remux', 'burn_subtitle'][i % 3],
      inputFile: `/videos/season ${i % 7}/episode_${i}.mkv`,
      outputFile: `/videos/out/episode_${i}_libx264.mp4`,
      status,
      progress: { percent: status === 'done' ? 100 : 0 },
      encode: { videoCodec: 'libx264' },
      args: [
        '-i',
        `/videos/episode_${i}.mkv`,
        '-c:v',
        'libx264',
        '-crf',
        '23',
        `/videos/out/episode_${i}.mp4`,
      ],
      error: status === 'failed' ? 'exit status 1\nInvalid data found when processing input' : undefined,
      createdAt: '2026-05-06T07:08:09+08:00',
      completedAt: status === 'running' ? undefined : '2026-05-06T07:18:09+08:00',
    }
  }

  async function idle(ms) {
    return measure(ms, 0, null)
  }

  /** The open drawer with `finished` finished and `running` running tasks taking progress events. */
  async function drawer({ finished, running, ms, every, allTasks }) {
    const f = window.__fake
    const ids = []
    for (let i = 0; i < finished; i++) {
      const id = 'f' + i
      f.emit('task:updated', task(id, ['done', 'failed', 'canceled'][i % 3], i))
      ids.push(id)
    }
    const runningIds = []
    for (let i = 0; i < running; i++) {
      const id = 'r' + i
      f.emit('task:updated', task(id, 'running', i))
      runningIds.push(id)
    }
    document.querySelector('.task-btn').click()
    await sleep(400)
    let n = 0
    const targets = allTasks ? runningIds.concat(ids) : runningIds
    return measure(ms, every, () => {
      n++
      for (const id of targets) {
        f.emit('task:progress', {
          taskId: id,
          progress: {
            percent: (n * 0.37) % 100,
            fps: 100 + (n % 50),
            speed: '3.2x',
            eta: '00:01:' + String(n % 60).padStart(2, '0'),
            bitrate: '2431.5kbits/s',
            frame: n,
          },
        })
      }
    })
  }

  function logLine(i) {
    switch (i % 8) {
      case 0:
        return `frame=${i} fps= 25 q=28.0 size=    1024kB time=00:00:${String(i % 60).padStart(2, '0')}.00 bitrate=2000.0kbits/s speed=1.0x`
      case 1:
        return `[libx264 @ 0x55d5c8a3c0] frame I:1     Avg QP:18.37  size: 12345 line ${i}`
      case 2:
        return `  Stream #0:0(und): Video: h264 (High) (avc1 / 0x31637661), yuv420p, 1920x1080, 4500 kb/s, 29.97 fps`
      case 3:
        return `[mp4 @ 0x55d5c8a3c0] Warning: line ${i} ` + 'long '.repeat(60)
      case 4:
        return `Error while decoding stream #0:1: Invalid data found when processing input (line ${i})`
      default:
        return `    Metadata: handler_name : VideoHandler ${i}`
    }
  }

  /** Time from an update carrying `lines` lines to the frame that shows them. */
  async function logFirstDraw({ lines, id }) {
    const f = window.__fake
    const logs = Array.from({ length: lines }, (_, i) => logLine(i))
    document.querySelector('.nav-item[data-view="logs"]').click()
    await frame()
    const t0 = performance.now()
    f.emit('task:updated', {
      id,
      type: 'encode',
      inputFile: '/v/big.mkv',
      status: 'failed',
      args: ['-i', '/v/big.mkv'],
      logs,
    })
    const tab = document.querySelector(`.log-tab[data-id="${id}"]`)
    if (tab) tab.click()
    for (;;) {
      await frame()
      const rows = document.querySelectorAll('.log-line')
      const last = rows.length ? Math.max(...[...rows].map((r) => Number(r.dataset.index))) : -1
      if (last === lines - 1) break
      if (performance.now() - t0 > 30000) {
        const el = document.querySelector('.log-scroll')
        throw new Error(
          `log never drawn: last ${last}, top ${el && el.scrollTop}, height ${el && el.scrollHeight}, client ${el && el.clientHeight}, count ${document.querySelectorAll('.log-line').length}`,
        )
      }
    }
    return {
      firstDrawMs: performance.now() - t0,
      rows: document.querySelectorAll('.log-line').length,
    }
  }

  /** Frame rate while a running task sends `perSecond` lines per second. */
  async function logStream({ perSecond, ms, id, preload = 0 }) {
    const f = window.__fake
    document.querySelector('.nav-item[data-view="logs"]').click()
    f.emit('task:updated', {
      id,
      type: 'encode',
      inputFile: '/v/live.mkv',
      status: 'running',
      args: ['-i', '/v/live.mkv'],
    })
    // A log that already holds `preload` lines when the stream starts.
    for (let i = 0; i < preload; i++) f.emit('task:log', { taskId: id, line: logLine(i) })
    await sleep(1000)
    await frame()
    document.querySelector(`.log-tab[data-id="${id}"]`).click()
    await frame()
    // Lines due by the clock, so a late timer sends more at once rather than fewer in all.
    let n = preload
    const start = performance.now() - (preload * 1000) / perSecond
    const r = await measure(ms, 10, () => {
      const due = Math.floor(((performance.now() - start) * perSecond) / 1000)
      while (n < due) f.emit('task:log', { taskId: id, line: logLine(n++) })
    })
    await sleep(1000)
    const el = document.querySelector('.log-scroll')
    return {
      ...r,
      lines: n,
      atEnd: el.scrollHeight - el.scrollTop - el.clientHeight <= 50,
    }
  }

  window.__bench = { idle, drawer, logFirstDraw, logStream }
})()
