// The page benchmarks in WebKitGTK (the engine of the Linux program's web view): MiniBrowser
// driven by WebKitWebDriver, run under Xvfb (see ./run). A few WebDriver calls over fetch.
import { spawn } from 'node:child_process'
import { existsSync } from 'node:fs'
import net from 'node:net'
import { report, scenarios, serve } from './common.mjs'

const driverPath = '/usr/bin/WebKitWebDriver'
const browserPath = process.env.CW_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'
for (const [p, pkg] of [
  [driverPath, 'webkit2gtk-driver'],
  [browserPath, 'libwebkit2gtk-4.1-0'],
]) {
  if (!existsSync(p)) throw new Error(`${p} not found: install the Debian package ${pkg}`)
}

const freePort = () =>
  new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address()
      s.close(() => resolve(port))
    })
  })

const port = await freePort()
const driver = spawn(driverPath, [`--port=${port}`], { stdio: 'ignore' })
const base = `http://127.0.0.1:${port}`

async function wd(method, path, body) {
  for (let attempt = 0; ; attempt++) {
    try {
      const res = await fetch(base + path, {
        method,
        headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      })
      const json = await res.json()
      if (!res.ok) throw new Error(`${path}: ${json.value?.message ?? res.status}`)
      return json.value
    } catch (e) {
      // the driver needs a moment to listen
      if (attempt < 50 && e.cause?.code === 'ECONNREFUSED') {
        await new Promise((r) => setTimeout(r, 100))
        continue
      }
      throw e
    }
  }
}

const server = await serve()
const results = {}
let session
try {
  session = await wd('POST', '/session', {
    capabilities: {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary: browserPath, args: ['--automation', '--geometry=1100x750'] },
      },
    },
  })
  const sid = session.sessionId
  await wd('POST', `/session/${sid}/timeouts`, { script: 120000 })
  await wd('POST', `/session/${sid}/window/rect`, { width: 1100, height: 750 }).catch(() => {})
  for (const [name, fn, arg] of scenarios) {
    await wd('POST', `/session/${sid}/url`, { url: server.url })
    for (let i = 0; i < 100; i++) {
      if (
        await wd('POST', `/session/${sid}/execute/sync`, {
          script: 'return !!document.querySelector(".app") && !!window.__bench',
          args: [],
        })
      )
        break
      await new Promise((r) => setTimeout(r, 100))
    }
    results[name] = await wd('POST', `/session/${sid}/execute/async`, {
      script:
        'const done = arguments[arguments.length - 1]; window.__bench[arguments[0]](arguments[1]).then(done, (e) => done({ error: String(e) }))',
      args: [fn, arg],
    })
    if (results[name]?.error) throw new Error(`${name}: ${results[name].error}`)
  }
} finally {
  if (session) await wd('DELETE', `/session/${session.sessionId}`).catch(() => {})
  driver.kill('SIGTERM')
  server.close()
}
report('WebKitGTK 4.1 (MiniBrowser under Xvfb)', results)
