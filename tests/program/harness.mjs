// Starts the real program through WebKitWebDriver and gives the tests a few helpers: calls of
// the bound methods from inside the page, xdotool, and screenshots kept under artifacts/.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '..', '..');
export const program = process.env.CW_PROGRAM ?? path.join(sourceDir, 'build', 'default', 'clipwright');
export const artifacts = process.env.CW_ARTIFACTS ?? path.join(sourceDir, 'artifacts', 'program');

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

async function waitForPort(port, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => { s.destroy(); resolve(true); });
      s.on('error', () => resolve(false));
    });
    if (ok) return;
    await sleep(50);
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

// Process ids whose parent is `pid`.
function childrenOf(pid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      // The name in parentheses may hold spaces; the parent id is the second field after it.
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) found.push(Number(entry));
    } catch { /* ended meanwhile */ }
  }
  return found;
}

/** A fresh temporary folder, removed by the caller through `cleanup`. */
export function tempDir(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `cw-${name}-`));
}

/**
 * Launches the program under the driver. `env` is added to this process's environment; the
 * data folder is always a temporary one. Returns { driver, dataDir, log(), quit() }.
 */
export async function launch({ env = {}, dataDir = tempDir('data') } = {}) {
  if (!fs.existsSync(program)) throw new Error(`program not built: ${program}`);
  const port = await freePort();
  let log = '';
  const wd = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], {
    // The language is the locale's, as the stage sets it, unless a test names one.
    env: { ...process.env, XDG_CONFIG_HOME: dataDir, GSETTINGS_BACKEND: 'memory', LANGUAGE: '', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  wd.stdout.on('data', (d) => { log += d; });
  wd.stderr.on('data', (d) => { log += d; });
  await waitForPort(port, 30000);
  const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
  const driver = await WebDriver.createSession(executor, {
    'webkitgtk:browserOptions': { binary: program, args: ['--automation'] },
  });
  await driver.manage().setTimeouts({ script: 120000 });
  await waitFor(driver, 'return document.readyState === "complete" && !!window.clipwright');
  const quit = async () => {
    // Ending the session closes the page but leaves the program running on its own.
    const programs = childrenOf(wd.pid);
    try { await driver.quit(); } catch { /* the program may already have ended */ }
    for (const pid of programs) {
      try { process.kill(pid, 'SIGTERM'); } catch { /* already gone */ }
    }
    for (const pid of programs) {
      for (let i = 0; i < 50 && fs.existsSync(`/proc/${pid}`); i++) await sleep(100);
    }
    wd.kill('SIGTERM');
    await new Promise((resolve) => (wd.exitCode !== null ? resolve() : wd.once('exit', resolve)));
  };
  return { driver, dataDir, log: () => log, quit };
}

/**
 * The program for the tests of the enclosing `describe` (or of the file, called at its top).
 * Before them: a work folder and a data folder are made, `prepare(app)` may fill them, the
 * program is launched with the tools of /usr/bin and its window awaited; `env` (an object, or a
 * function of the handle) adds to that environment or replaces its PATH. After them: the program
 * is quit and both folders removed. The returned handle is filled in by the time the tests run:
 * { driver, win, work, dataDir, restart() }. `start: false` makes the folders only, for a test
 * that starts the program its own way.
 */
export function useProgram(name, { env = {}, prepare, start = true } = {}) {
  let running;
  const app = {
    work: '',
    dataDir: '',
    win: '',
    get driver() { return running.driver; },
    /** Quits and starts again on the same data folder, as a user's next start. */
    async restart() {
      await running.quit();
      running = undefined;
      await launchInto();
    },
  };
  async function launchInto() {
    const extra = typeof env === 'function' ? env(app) : env;
    running = await launch({ env: { PATH: '/usr/bin:/bin', ...extra }, dataDir: app.dataDir });
    app.win = await mainWindow();
  }
  before(async () => {
    // The pointer rests outside the window: where an earlier test left it, the real pointer's
    // crossing events (a dialog closing under it) would mix with the driver's clicks.
    xdo('mousemove', '0', '0');
    app.work = tempDir(name);
    app.dataDir = tempDir('data');
    await prepare?.(app);
    if (start) await launchInto();
  });
  // Runs even when the launch failed part way, so it tidies whatever was made.
  after(async () => {
    await running?.quit();
    for (const dir of [app.work, app.dataDir]) {
      if (dir) fs.rmSync(dir, { recursive: true, force: true });
    }
  });
  return app;
}

/** Polls `check` (which may be async) until it gives a truthy value, which it returns. */
export async function until(what, check, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** Polls a script until it returns a truthy value. */
export async function waitFor(driver, script, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await driver.executeScript(script);
    if (v) return v;
    if (Date.now() > end) {
      screenshot(`timed-out-${Date.now()}`);
      throw new Error(`timed out waiting for: ${script}`);
    }
    await sleep(100);
  }
}

/**
 * Calls a bound method from inside the page: { ok: true, value } or { ok: false, error, isError }.
 * "value" is absent for methods without a result.
 */
export function call(driver, method, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [method, args] = [arguments[0], arguments[1]];
     window.clipwright.App[method](...args).then(
       (v) => done(v === undefined ? { ok: true } : { ok: true, value: v }),
       (e) => done({ ok: false, error: e && e.message, isError: e instanceof Error }));`,
    method, args);
}

/** Runs xdotool on the test display and returns its output. */
export function xdo(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
}

/** The program's visible top-level window. */
export async function mainWindow(ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const ids = xdo('search', '--onlyvisible', '--name', '^Clipwright$').split('\n').filter(Boolean);
      if (ids.length) return ids[0];
    } catch { /* none yet */ }
    if (Date.now() > end) throw new Error('no visible Clipwright window');
    await sleep(100);
  }
}

/** Position and size of a window as the X server sees it. */
export function geometry(win) {
  const out = xdo('getwindowgeometry', '--shell', win);
  const v = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
  return { x: +v.X, y: +v.Y, width: +v.WIDTH, height: +v.HEIGHT };
}

/** Keeps a picture of the whole screen (the window with its surroundings). */
export function screenshot(name) {
  fs.mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, `${name}.png`);
  // The web view puts a changed page on screen a few frames after the DOM has it.
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 500);
  execFileSync('import', ['-window', 'root', file]);
  return file;
}

/** Makes a small clip with the real ffmpeg. */
export function makeClip(file, seconds = 2) {
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', `testsrc2=size=320x240:rate=25:duration=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-shortest', file]);
  return file;
}

export { sleep };
