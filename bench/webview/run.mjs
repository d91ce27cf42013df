// The page benchmarks inside the real program's web view (WebKitGTK): the same scenarios as the
// headless Chromium run, with events handed to the page through the shell's own delivery
// function, as the back end's events arrive.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from '../../tests/program/harness.mjs';
import { report, scenarios } from '../page/common.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const measurements = fs.readFileSync(path.join(here, '..', 'page', 'scenarios.js'), 'utf8');
const only = process.argv[2];
// `lines [ROUNDS] [SECONDS]`: the CPU one new log line costs each process.
if (only === 'lines') {
  await import('./lines.mjs');
  process.exit(0);
}

const results = {};
for (const [name, fn, arg] of scenarios) {
  if (only && !name.includes(only) && !name.includes('baseline')) continue;
  // A fresh program per scenario, so one does not slow the next.
  const app = await launch({ env: { PATH: '/usr/bin:/bin' } });
  try {
    await app.driver.manage().setTimeouts({ script: 120000 });
    await app.driver.executeScript(`
      window.__fake = { emit: (name, payload) => window.clipwright.__deliver([[name, payload]]) };
      ${measurements}`);
    results[name] = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__bench[arguments[0]](arguments[1]).then(done, (e) => done({ error: String(e) }));`,
      fn, arg);
    if (results[name].error) throw new Error(`${name}: ${results[name].error}`);
  } finally {
    await app.quit();
    fs.rmSync(app.dataDir, { recursive: true, force: true });
  }
}
report('WebKitGTK (the program under Xvfb)', results);
