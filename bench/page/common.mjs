// Shared by the page benchmarks: a server for the built page with the scripted back end and the
// measurements put in front of the page's own script, and the scenario list.
import { createServer } from 'node:http'
import { existsSync, readFileSync } from 'node:fs'
import { dirname, extname, join, normalize, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
export const root = resolve(here, '..', '..')
export const distDir = join(root, 'frontend', 'dist')
const extra = {
  '/fake.js': readFileSync(join(root, 'frontend', 'e2e', 'fakeBackend.js')),
  '/bench.js': readFileSync(join(here, 'scenarios.js')),
}
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
}

/** Serves dist/ with the back end and the measurements loaded before the page. */
export async function serve() {
  if (!existsSync(join(distDir, 'index.html')))
    throw new Error('frontend/dist is missing: run npm run build in frontend')
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname))
    if (extra[path]) {
      res.writeHead(200, { 'content-type': 'text/javascript' }).end(extra[path])
      return
    }
    const file = join(distDir, path === '/' ? 'index.html' : path.replace(/^\/+/, ''))
    if (!file.startsWith(distDir) || !existsSync(file)) {
      res.writeHead(404).end()
      return
    }
    let body = readFileSync(file)
    if (file.endsWith('index.html')) {
      body = body
        .toString()
        .replace(
          '<script defer',
          '<script src="./fake.js"></script><script src="./bench.js"></script><script defer',
        )
    }
    res
      .writeHead(200, {
        'content-type': types[extname(file)] || 'application/octet-stream',
      })
      .end(body)
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return {
    url: `http://127.0.0.1:${server.address().port}/index.html`,
    close: () => server.close(),
  }
}

/** The scenarios, each a function of the bench object inside the page and its argument. */
export const scenarios = [
  ['idle page (baseline)', 'idle', 5000],
  ['drawer open: no tasks, no events', 'drawer', { finished: 0, running: 0, ms: 5000, every: 1000 }],
  [
    'drawer open: 200 finished + 8 running, no events',
    'drawer',
    { finished: 200, running: 8, ms: 5000, every: 100000 },
  ],
  [
    'drawer: 200 finished + 8 running, progress every 250 ms',
    'drawer',
    { finished: 200, running: 8, ms: 5000, every: 250 },
  ],
  [
    'drawer: 200 finished + 8 running, progress for all every 16 ms',
    'drawer',
    { finished: 200, running: 8, ms: 5000, every: 16, allTasks: true },
  ],
  ['log: first draw of 100 lines (baseline)', 'logFirstDraw', { lines: 100, id: 'small' }],
  ['log: first draw of 100,000 lines', 'logFirstDraw', { lines: 100000, id: 'big' }],
  ['log: 1,000 lines per second for 10 s', 'logStream', { perSecond: 1000, ms: 10000, id: 'live' }],
  [
    'log holding 200,000 lines: 1,000 more per second for 10 s',
    'logStream',
    { perSecond: 1000, ms: 10000, id: 'long', preload: 200000 },
  ],
]

/** Prints one engine's results as a table with ratios against the baselines of the same run. */
export function report(engine, results) {
  const idle = results['idle page (baseline)']
  const small = results['log: first draw of 100 lines (baseline)']
  console.log(`\n${engine}`)
  for (const [name, r] of Object.entries(results)) {
    const parts = []
    if (r.fps !== undefined) {
      parts.push(`${r.fps.toFixed(1)} fps`, `longest frame ${r.longestMs.toFixed(1)} ms`)
      if (idle && r !== idle) parts.push(`fps ratio to idle ${(r.fps / idle.fps).toFixed(2)}`)
    }
    if (r.firstDrawMs !== undefined) {
      parts.push(`first draw ${r.firstDrawMs.toFixed(0)} ms`, `${r.rows} rows in the document`)
      if (small && r !== small)
        parts.push(`ratio to 100 lines ${(r.firstDrawMs / small.firstDrawMs).toFixed(1)}`)
    }
    if (r.atEnd !== undefined)
      parts.push(`${r.lines} lines`, r.atEnd ? 'view at the newest line' : 'view NOT at the newest line')
    console.log(`  ${name}: ${parts.join(', ')}`)
  }
}
