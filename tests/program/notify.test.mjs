// Desktop notifications when tasks end, under a session D-Bus of the test's own with a real
// notification server (dunst); dbus-monitor records every Notify call made on that bus.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { call, makeClip, screenshot, until, useProgram, xdo } from './harness.mjs';
import { settled, tasks } from './pages.mjs';

for (const tool of ['dbus-daemon', 'dbus-monitor', 'dunst', 'dunstctl', 'xmessage']) {
  try {
    execFileSync('which', [tool], { stdio: 'ignore' });
  } catch {
    throw new Error(`${tool} is missing: apt-get install dbus-daemon dbus-bin dunst x11-utils`);
  }
}

const started = [];
let bus;
let monitorOut = '';

function run(cmd, args, env = {}) {
  const child = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  started.push(child);
  return child;
}

// The Notify calls seen so far: the title and body of each (dbus-monitor prints the arguments
// app_name, replaces_id, icon, summary, body, ... one per line).
function notifyCalls() {
  const calls = [];
  for (const block of monitorOut.split(/\n(?=method call )/)) {
    if (!/member=Notify\b/.test(block)) continue;
    const strings = [...block.matchAll(/^\s+string "((?:[^"\\]|\\.)*)"$/gm)].map((m) => m[1]);
    const replaces = /^\s+uint32 (\d+)$/m.exec(block);
    calls.push({ app: strings[0], icon: strings[1], title: strings[2], body: strings[3], replaces: replaces && +replaces[1] });
  }
  return calls;
}

// The bus, its recorder and the notification server, up before the program starts.
async function startBus() {
  const daemon = run('dbus-daemon', ['--session', '--nofork', '--print-address=1']);
  let out = '';
  daemon.stdout.on('data', (d) => { out += d; });
  bus = await until('the session bus address', () => out.includes('\n') && out.trim());
  const env = { DBUS_SESSION_BUS_ADDRESS: bus };
  const monitor = run('dbus-monitor', ['--address', bus, "type='method_call',interface='org.freedesktop.Notifications'"], env);
  monitor.stdout.on('data', (d) => { monitorOut += d; });
  await until('dbus-monitor to start', () => monitorOut.includes('NameAcquired') || monitorOut.length > 0);
  run('dunst', [], env);
  await until('dunst to own the notification name', () => {
    try {
      execFileSync('dunstctl', ['is-paused'], { env: { ...process.env, ...env }, stdio: 'ignore' });
      return true;
    } catch {
      return false;
    }
  });
}

const app = useProgram('notify', { prepare: startBus, env: () => ({ DBUS_SESSION_BUS_ADDRESS: bus }) });

// Registered after the program's hooks, so the bus outlives the program.
after(() => {
  for (const c of started.reverse()) c.kill('SIGTERM');
});

test('a task that ends while another window has the focus is told once, with its file name; activating it shows the drawer', async () => {
  let other;
  try {
    const win = app.win;
    const clip = makeClip(path.join(app.work, 'clip.mp4'), 1);
    const encode = async (input, output) => {
      const added = await call(app.driver, 'AddTask', {
        type: 'encode', inputFile: input, outputFile: path.join(app.work, output),
        encode: { videoCodec: 'libx264', preset: 'ultrafast', crf: 35, audioCodec: 'aac', audioBitrate: '64k' },
      });
      assert.equal(added.ok, true, added.error);
      const startedTask = await call(app.driver, 'StartTask', added.value);
      assert.equal(startedTask.ok, true, startedTask.error);
      return added.value;
    };
    // The drawer stays closed until the notification opens it, so the back end's list is read.
    const ended = (id) => until(`task ${id} to end`, async () => {
      const t = (await tasks(app.driver)).find((x) => x.id === id);
      return t && ['done', 'failed', 'canceled'].includes(t.status) && t.status;
    }, 120000);

    // With the window in front nothing is shown.
    xdo('windowactivate', '--sync', win);
    await until('the page to have the focus', () => app.driver.executeScript('return document.hasFocus()'));
    const seen = await encode(clip, 'seen.mkv');
    assert.equal(await ended(seen), 'done');

    // Another window takes the focus; the next task ends behind it.
    const behind = path.join(app.work, '背后的片段.mp4');
    fs.copyFileSync(clip, behind);
    other = run('xmessage', ['-name', 'cw-other', '-geometry', '+0+0', 'another window']);
    const otherWin = await until('the other window', () => {
      try {
        return xdo('search', '--onlyvisible', '--classname', 'cw-other').split('\n')[0];
      } catch {
        return '';
      }
    });
    xdo('windowactivate', '--sync', otherWin);
    await until('the page to lose the focus', async () => !(await app.driver.executeScript('return document.hasFocus()')));
    const id = await encode(behind, 'behind.mkv');
    assert.equal(await ended(id), 'done');

    const calls = await until('a notification', () => notifyCalls().length > 0 && notifyCalls());
    screenshot('notify-shown');
    assert.equal(calls.length, 1, JSON.stringify(calls));
    assert.equal(calls[0].title, '任务完成: 背后的片段.mp4');
    assert.equal(calls[0].replaces, 0);
    assert.equal(calls[0].icon, 'clipwright');

    // Activating it (dunst's default action) raises the window and opens the drawer.
    assert.equal(await app.driver.executeScript('return !!document.querySelector(".drawer-panel")'), false);
    execFileSync('dunstctl', ['action', '0'], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus } });
    await settled(app.driver, `.finished-item[data-id="${id}"]`);
    await until('the window to be in front', () => xdo('getactivewindow') === win);
    screenshot('notify-activated');
    assert.equal(notifyCalls().length, 1);
  } finally {
    other?.kill('SIGTERM');
  }
});
