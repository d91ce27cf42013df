// Headless Chromium with the built page served over HTTP and the scripted back end installed.
import { createServer } from 'node:http'
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, extname, join, normalize, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const here = dirname(fileURLToPath(import.meta.url))
export const frontendDir = resolve(here, '..')
export const distDir = join(frontendDir, 'dist')
const fakeBackend = readFileSync(join(here, 'fakeBackend.js'), 'utf8')
// The back end's rules as it prints them, the same file the unit tests' fake answers with.
const rules = readFileSync(join(here, '..', 'src', 'testing', 'rules.json'), 'utf8')

const chromiumPath = process.env.CW_CHROMIUM || '/usr/bin/chromium'
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }

/** Serves dist/ on a free local port. */
export async function serveDist() {
  if (!existsSync(join(distDir, 'index.html'))) throw new Error('frontend/dist is missing: run npm run build')
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^([/\\])+/, '')
    const file = join(distDir, path === '' ? 'index.html' : path)
    if (!file.startsWith(distDir) || !existsSync(file)) {
      res.writeHead(404).end()
      return
    }
    res.writeHead(200, { 'content-type': types[extname(file)] || 'application/octet-stream' })
    res.end(readFileSync(file))
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return { url: `http://127.0.0.1:${server.address().port}/index.html`, close: () => server.close() }
}

/** Launches Chromium with a fresh profile; fails with what to install when it is missing. */
export async function launch() {
  if (!existsSync(chromiumPath))
    throw new Error(`${chromiumPath} not found: install the Debian package chromium`)
  const profile = mkdtempSync(join(tmpdir(), 'cw-chromium-'))
  // A persistent context is how a fresh --user-data-dir of our own is given.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1100, height: 750 },
    deviceScaleFactor: 1,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
  return {
    context,
    async close() {
      await context.close()
      rmSync(profile, { recursive: true, force: true })
    },
  }
}

/**
 * Opens the page with the scripted back end. `answers` (JSON-able) override the default answers;
 * `setup` is a script text run before the back end is installed (for answers that are functions).
 */
export async function openPage(
  context,
  url,
  { answers = {}, setup = '', viewport = { width: 1100, height: 750 }, bare = false } = {},
) {
  const page = await context.newPage()
  await page.setViewportSize(viewport)
  const problems = []
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') problems.push(`${m.type()}: ${m.text()}`)
  })
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`))
  // bare: the page as opened outside the program, with no bound object at all
  if (!bare)
    await page.addInitScript({
      content: `window.__fakeAnswers = ${JSON.stringify(answers)};\nwindow.__fakeRules = ${rules};\n${setup}\n${fakeBackend}`,
    })
  await page.goto(url)
  await page.waitForSelector('.app')
  return { page, problems }
}
