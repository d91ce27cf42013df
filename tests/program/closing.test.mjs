// Closing the window while tasks run or wait: the native question and its three answers, the
// program going on without its window, a later start bringing the window back, and the end of
// the program after the last task. The encodes are real; an ffmpeg in front of the real one
// holds every encode into the work folder's "out" until the test lifts its gate.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { artifacts, call, mainWindow, makeClip, program, screenshot, sleep, until, useProgram, xdo } from './harness.mjs';
import { click, probe } from './pages.mjs';

function gatedTools(app) {
  const bin = path.join(app.work, 'bin');
  fs.mkdirSync(bin);
  fs.mkdirSync(path.join(app.work, 'out'));
  app.gate = path.join(app.work, 'gate');
  fs.writeFileSync(app.gate, '');
  fs.writeFileSync(path.join(bin, 'ffmpeg'), `#!/bin/sh
case "$*" in *"${app.work}/out/"*) while [ -e "${app.gate}" ]; do sleep 0.1; done ;; esac
exec /usr/bin/ffmpeg "$@"
`, { mode: 0o755 });
  app.clip = makeClip(path.join(app.work, 'clip.mp4'), 2);
}
const gatedEnv = ({ work }) => ({ PATH: `${work}/bin:/usr/bin:/bin` });

async function addTask(app, name, start) {
  const added = await call(app.driver, 'AddTask', {
    type: 'encode', inputFile: app.clip, outputFile: path.join(app.work, 'out', name),
    encode: { videoCodec: 'libx264', preset: 'ultrafast', crf: 35, audioCodec: 'aac', audioBitrate: '64k' },
  });
  assert.equal(added.ok, true, added.error);
  if (start) assert.equal((await call(app.driver, 'StartTask', added.value)).ok, true);
  return added.value;
}

async function statuses(driver) {
  const got = await call(driver, 'GetTasks');
  return Object.fromEntries(got.value.map((t) => [t.id, t.status]));
}

function visibleWindows() {
  try {
    return xdo('search', '--onlyvisible', '--name', '^Clipwright$').split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// The dialog carries the program's title too: it is the window besides the main one.
async function question(win, shot) {
  const dialog = await until('the question', () => visibleWindows().find((w) => w !== win));
  await sleep(300);
  if (shot) screenshot(shot);
  try {
    xdo('windowactivate', '--sync', dialog);
  } catch { /* activated; xdotool may stumble over a window it looks at afterwards */ }
  await sleep(150);
  return dialog;
}

// The buttons, left to right: 等待全部完成后退出, 中断并退出, 取消 (which has the focus).
const keysFor = { wait: ['shift+Tab', 'shift+Tab', 'space'], interrupt: ['shift+Tab', 'space'], cancel: ['space'], escape: ['Escape'] };
async function answer(dialog, choice) {
  for (const key of keysFor[choice]) {
    xdo('key', key);
    await sleep(150);
  }
  await until('the question to close', () => !visibleWindows().includes(dialog));
}

function closeByWindowManager(win) {
  xdo('windowactivate', '--sync', win);
  xdo('key', 'alt+F4');
}

function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// The process and its descendants: { pid, name, pss } with PSS in kB.
function processTree(root) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* ended meanwhile */ }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, ppid] of parents) if (ppid === tree[i]) tree.push(pid);
  }
  return tree.flatMap((pid) => {
    try {
      const name = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      const pss = Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
      return [{ pid, name, pss }];
    } catch {
      return [];
    }
  });
}
const totalPss = (tree) => tree.reduce((sum, p) => sum + p.pss, 0);

describe('closing while tasks run or wait', () => {
  const app = useProgram('closing', { prepare: gatedTools, env: gatedEnv });
  const ids = {};

  test('the question comes from either close and 取消 keeps the window and every task', async () => {
    assert.equal((await call(app.driver, 'SaveConfig', 'maxRunning', '1')).ok, true);
    ids.a = await addTask(app, 'a.mkv', true);
    ids.b = await addTask(app, 'b.mkv', true);
    ids.c = await addTask(app, 'c.mkv', false);
    const before = await until('one task running, one waiting', async () => {
      const s = await statuses(app.driver);
      return s[ids.a] === 'running' && s;
    });
    assert.deepEqual(before, { [ids.a]: 'running', [ids.b]: 'queued', [ids.c]: 'pending' });

    closeByWindowManager(app.win);
    await answer(await question(app.win, 'closing-question'), 'escape');
    await click(app.driver, '.close-btn');
    await answer(await question(app.win), 'cancel');

    assert.deepEqual(visibleWindows(), [app.win]);
    assert.deepEqual(await statuses(app.driver), before);
  });

  test('等待全部完成后退出: the web view goes, a later start brings it back, the last task ends the program', async (t) => {
    const pid = Number(xdo('getwindowpid', app.win));
    const withWindow = processTree(pid);
    closeByWindowManager(app.win);
    await answer(await question(app.win), 'wait');
    await until('the window to go', () => visibleWindows().length === 0);
    // The web process ends with its view; the program goes on for its tasks.
    const without = await until('the web process to end', () => {
      const tree = processTree(pid);
      return !tree.some((p) => p.name.startsWith('WebKitWebProces')) && tree;
    });
    assert.ok(alive(pid));
    const memory = { withWindowKiB: totalPss(withWindow), withoutKiB: totalPss(without), withWindow, without };
    fs.mkdirSync(artifacts, { recursive: true });
    fs.writeFileSync(path.join(artifacts, 'closing-memory.json'), JSON.stringify(memory, null, 2));
    t.diagnostic(`PSS of the program and its children: ${memory.withWindowKiB} KiB with the window, ${memory.withoutKiB} KiB without`);

    // A later start hands over and ends; the window comes back on the same tasks.
    const second = spawnSync(program, [], {
      env: { ...process.env, ...gatedEnv(app), XDG_CONFIG_HOME: app.dataDir, GSETTINGS_BACKEND: 'memory' },
      timeout: 20000,
    });
    assert.equal(second.status, 0, String(second.stderr));
    app.win = await mainWindow();
    assert.equal(Number(xdo('getwindowpid', app.win)), pid);
    const [page] = await app.driver.getAllWindowHandles();
    await app.driver.switchTo().window(page);
    await until('the page', () => app.driver.executeScript('return document.readyState === "complete" && !!window.clipwright'));
    assert.deepEqual(await statuses(app.driver), { [ids.a]: 'running', [ids.b]: 'queued', [ids.c]: 'pending' });
    screenshot('closing-back');

    // Closed again, it ends by itself once the running and the waiting task are done.
    closeByWindowManager(app.win);
    await answer(await question(app.win), 'wait');
    await until('the window to go', () => visibleWindows().length === 0);
    fs.rmSync(app.gate);
    await until('the program to end', () => !alive(pid), 60000);
    for (const name of ['a.mkv', 'b.mkv']) {
      const seconds = Number(probe(path.join(app.work, 'out', name)).format.duration);
      assert.ok(Math.abs(seconds - 2) < 0.2, `${name}: ${seconds} s`);
    }
    assert.equal(fs.existsSync(path.join(app.work, 'out', 'c.mkv')), false);
  });
});

describe('closing and cutting the tasks off', () => {
  const app = useProgram('interrupt', { prepare: gatedTools, env: gatedEnv });

  test('中断并退出 quits at once, the running encode with it', async () => {
    await addTask(app, 'a.mkv', true);
    const pid = Number(xdo('getwindowpid', app.win));
    const encode = await until('the encode to start', () =>
      processTree(pid).find((p) => p.name === 'ffmpeg' || p.name === 'sh'));
    await click(app.driver, '.close-btn');
    await answer(await question(app.win), 'interrupt');
    await until('the program to end', () => !alive(pid));
    await until('the encode to end', () => !alive(encode.pid));
    assert.equal(fs.existsSync(path.join(app.work, 'out', 'a.mkv')), false);
  });
});
