// Bound methods and events between the page and the back end, inside the real window.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { call, makeClip, screenshot, sleep, useProgram, waitFor } from './harness.mjs';

describe('bridge with the tools found', () => {
  const app = useProgram('bridge');

  test('GetConfig answers exactly the user settings, no tool paths', async () => {
    const r = await call(app.driver, 'GetConfig');
    assert.equal(r.ok, true);
    assert.deepEqual(Object.keys(r.value).sort(), ['maxRunning', 'namingRule', 'outputDir', 'preferredAccel', 'stallTimeout', 'theme', 'uiAcceleration']);
    assert.equal(r.value.maxRunning, 2);
  });

  test('SaveConfig with a key that matches none changes nothing and still writes the file', async () => {
    const file = path.join(app.dataDir, 'clipwright', 'config.json');
    const before = (await call(app.driver, 'GetConfig')).value;
    for (const key of ['Theme', 'ffmpegPath']) {
      fs.rmSync(file, { force: true });
      const r = await call(app.driver, 'SaveConfig', key, '/evil');
      assert.deepEqual(r, { ok: true }, key);
      assert.ok(fs.existsSync(file), `${key}: file written again`);
      assert.ok(!fs.readFileSync(file, 'utf8').includes('/evil'), key);
      assert.deepEqual((await call(app.driver, 'GetConfig')).value, before, key);
    }
  });

  test('CheckFFmpeg names the tools and their versions', async () => {
    const r = await call(app.driver, 'CheckFFmpeg');
    assert.equal(r.value.ffmpegPath, '/usr/bin/ffmpeg');
    assert.equal(r.value.ffprobePath, '/usr/bin/ffprobe');
    assert.match(r.value.ffmpegVer, /^ffmpeg version \S+/);
    assert.match(r.value.ffprobeVer, /^ffprobe version \S+/);
  });

  test('GetMediaInfo of a generated clip and GetGPUInfo', async () => {
    const clip = makeClip(path.join(app.work, 'clip.mp4'));
    const info = await call(app.driver, 'GetMediaInfo', clip);
    assert.equal(info.ok, true, info.error);
    assert.deepEqual(info.value.streams.map((s) => s.codec_type), ['video', 'audio']);
    const missing = await call(app.driver, 'GetMediaInfo', path.join(app.work, 'none.mp4'));
    assert.equal(missing.ok, false);
    assert.equal(missing.isError, true);
    const gpus = await call(app.driver, 'GetGPUInfo');
    assert.ok(Array.isArray(gpus.value) && gpus.value.length >= 1);
    assert.equal(gpus.value.at(-1).vendor, 'cpu');
  });

  test('wrong arguments reject with a clear message', async () => {
    const cases = [
      [['AddTask'], 'AddTask: expected 1 argument, got 0'],
      [['AddTask', 'encode'], 'AddTask: argument 1: expected a task object, got string'],
      [['StartTask', 42], 'StartTask: argument 1: expected a string, got number'],
      [['SaveConfig', 'theme'], 'SaveConfig: expected 2 arguments, got 1'],
      [['GetTaskLogs', null], 'GetTaskLogs: argument 1: expected a string, got null'],
    ];
    for (const [[method, ...args], message] of cases) {
      const r = await call(app.driver, method, ...args);
      assert.deepEqual(r, { ok: false, error: message, isError: true }, method);
    }
  });

  test('a malformed message is refused and the page goes on', async () => {
    const r = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.clipwright.postMessage('{"method":')
        .then((reply) => done(JSON.parse(reply)), (e) => done({ thrown: String(e) }));`);
    assert.deepEqual(r, { ok: false, error: 'malformed bridge message' });
    assert.equal((await call(app.driver, 'GetConfig')).ok, true);
  });

  test('the page cannot navigate away or load remote resources', async () => {
    const start = await app.driver.executeScript('return location.href');
    await app.driver.executeScript('location.href = "https://example.com/"');
    await sleep(500);
    assert.equal(await app.driver.executeScript('return location.href'), start);
    const fetched = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      fetch('https://example.com/').then(() => done('loaded'), () => done('refused'));`);
    assert.equal(fetched, 'refused');
    assert.equal((await call(app.driver, 'GetConfig')).ok, true);
  });

  test('a real encode: events reach the page in order, logs and output are real', async () => {
    const clip = makeClip(path.join(app.work, 'in.mp4'), 3);
    const output = path.join(app.work, 'out.mkv');
    await app.driver.executeScript(`
      window.__seen = [];
      for (const n of ['task:updated', 'task:progress', 'task:log'])
        window.clipwright.on(n, (p) => window.__seen.push([n, p]));`);
    const task = {
      type: 'encode', inputFile: clip, outputFile: output,
      encode: { videoCodec: 'libx264', preset: 'ultrafast', crf: 30, audioCodec: 'aac', audioBitrate: '96k' },
    };
    const added = await call(app.driver, 'AddTask', task);
    assert.equal(added.ok, true, added.error);
    const id = added.value;
    assert.match(id, /^[0-9a-f]{8}$/);
    assert.deepEqual(await call(app.driver, 'StartTask', id), { ok: true });
    await waitFor(app.driver, `return window.__seen.some(([n, p]) =>
      n === 'task:updated' && p.id === ${JSON.stringify(id)} && ['done', 'failed'].includes(p.status))`, 60000);
    screenshot('encode-finished');
    const seen = (await app.driver.executeScript('return window.__seen'))
      .filter(([, p]) => (p.id ?? p.taskId) === id);
    const statuses = seen.filter(([n]) => n === 'task:updated').map(([, p]) => p.status);
    assert.deepEqual(statuses.slice(0, 2), ['pending', 'running']);
    assert.equal(statuses.at(-1), 'done', JSON.stringify(seen.at(-1)));
    const firstLog = seen.findIndex(([n]) => n === 'task:log');
    const lastUpdate = seen.findLastIndex(([n]) => n === 'task:updated');
    assert.ok(firstLog > seen.findIndex(([, p]) => p.status === 'running'), 'output after running');
    assert.ok(firstLog < lastUpdate, 'output before the end');
    assert.ok(seen.some(([n]) => n === 'task:progress'));

    const logs = await call(app.driver, 'GetTaskLogs', id);
    const streamed = seen.filter(([n]) => n === 'task:log').map(([, p]) => p.line);
    assert.deepEqual(logs.value, streamed, 'every line arrived, in order');
    assert.deepEqual(await call(app.driver, 'GetTaskLogs', 'nope'), { ok: true, value: null });
    const tasks = await call(app.driver, 'GetTasks');
    assert.equal(tasks.value.find((t) => t.id === id).status, 'done');

    const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-print_format', 'json',
      '-show_streams', '-show_format', output], { encoding: 'utf8' }));
    assert.deepEqual(probe.streams.map((s) => s.codec_name), ['h264', 'aac']);
    assert.ok(Math.abs(Number(probe.format.duration) - 3) < 0.5);
  });
});

describe('a slow request', () => {
  // The configuration names an ffprobe that answers three seconds late.
  const app = useProgram('slowtools', {
    prepare({ work, dataDir }) {
      const slowProbe = path.join(work, 'ffprobe');
      fs.writeFileSync(slowProbe, '#!/bin/sh\nsleep 3\nexec /usr/bin/ffprobe "$@"\n', { mode: 0o755 });
      fs.mkdirSync(path.join(dataDir, 'clipwright'));
      fs.writeFileSync(path.join(dataDir, 'clipwright', 'config.json'),
        JSON.stringify({ ffmpegPath: '/usr/bin/ffmpeg', ffprobePath: slowProbe }));
    },
  });

  test('does not hold up the window or other calls', async () => {
    const clip = makeClip(path.join(app.work, 'clip.mp4'));
    const order = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const order = [];
      const App = window.clipwright.App;
      const slow = App.GetMediaInfo(arguments[0]).then(() => order.push('slow'));
      const quick = Promise.all([App.GetConfig(), App.IsMaximised(), App.GetTasks()])
        .then(() => order.push('quick'));
      Promise.all([slow, quick]).then(() => done(order));`, clip);
    assert.deepEqual(order, ['quick', 'slow']);
  });
});

describe('without tools', () => {
  // The empty work folder as the whole PATH.
  const app = useProgram('nopath', { env: ({ work }) => ({ PATH: work }) });

  test('the program runs degraded', async () => {
    const cases = [
      [['AddTask', { type: 'encode', inputFile: '/a.mp4' }], { ok: false, error: 'task manager not initialized', isError: true }],
      [['StartTask', 'x'], { ok: false, error: 'task manager not initialized', isError: true }],
      [['GetMediaInfo', '/a.mp4'], { ok: false, error: 'ffmpeg not initialized', isError: true }],
      [['GetHardwareEncoders'], { ok: false, error: 'hw detector not initialized', isError: true }],
      [['GetTasks'], { ok: true, value: null }],
      [['StartAllTasks'], { ok: true }],
      [['SetHWAccel', 'cuda'], { ok: true }],
      [['CheckFFmpeg'], { ok: true, value: { ffmpegPath: '', ffprobePath: '', ffmpegVer: '', ffprobeVer: '', problems: [] } }],
    ];
    for (const [[method, ...args], want] of cases) {
      assert.deepEqual(await call(app.driver, method, ...args), want, method);
    }
    screenshot('degraded');
  });
});
