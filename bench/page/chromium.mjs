// The page benchmarks in headless Chromium.
import { launch } from '../../frontend/e2e/browser.mjs'
import { report, scenarios, serve } from './common.mjs'

const server = await serve()
const chrome = await launch()
const results = {}
// An optional text picks the scenarios whose names hold it.
const only = process.argv[2]
try {
  for (const [name, fn, arg] of scenarios) {
    if (only && !name.includes(only) && !name.includes('baseline')) continue
    // a fresh page per scenario, so one does not slow the next
    const page = await chrome.context.newPage()
    await page.goto(server.url)
    await page.waitForSelector('.app')
    results[name] = await page.evaluate(([fn, arg]) => window.__bench[fn](arg), [fn, arg])
    await page.close()
  }
} finally {
  await chrome.close()
  server.close()
}
report('Chromium (headless)', results)
