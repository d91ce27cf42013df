// A crash in the middle of a night's work: the program is killed while one task runs, one waits
// and one is not started; the next start brings all three back, starts nothing, and leaves no
// half-written file behind. The encodes are real, read at the input's own pace so one is surely
// running when the program dies.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { call, program, screenshot, useProgram, waitFor } from './harness.mjs';
import { makeMedia } from './pages.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The program's process for a data folder (the driver starts it; its id is not handed out).
function programPid(dataDir) {
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`) !== fs.realpathSync(program)) continue;
      const env = fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (env.includes(`XDG_CONFIG_HOME=${dataDir}`)) return Number(entry);
    } catch { /* ended meanwhile, or not ours */ }
  }
  return null;
}

async function tasks(app) {
  const got = await call(app.driver, 'GetTasks');
  assert.ok(got.ok, got.error);
  return got.value ?? [];
}

describe('a crash', () => {
  const app = useProgram('recovery', {
    env: ({ work }) => ({ PATH: `${work}/bin:/usr/bin:/bin` }),
    prepare: ({ work }) => {
      fs.mkdirSync(path.join(work, 'bin'));
      fs.mkdirSync(path.join(work, 'out'));
      // Real ffmpeg, reading its input no faster than it plays.
      fs.writeFileSync(path.join(work, 'bin', 'ffmpeg'), '#!/bin/sh\nexec /usr/bin/ffmpeg -re "$@"\n', { mode: 0o755 });
      makeMedia(path.join(work, 'clip.mp4'), { seconds: 30, size: '160x120' });
      fs.writeFileSync(path.join(work, 'out', 'a.mp4'), 'an earlier output, kept byte for byte');
    },
  });

  test('the next start brings every task back, starts none and leaves no part file', async () => {
    const out = (name) => path.join(app.work, 'out', name);
    assert.ok((await call(app.driver, 'SaveConfig', 'maxRunning', '1')).ok);
    const ids = [];
    for (const name of ['a.mp4', 'b.mp4', 'c.mp4']) {
      const added = await call(app.driver, 'AddTask', {
        type: 'encode', inputFile: path.join(app.work, 'clip.mp4'), outputFile: out(name),
        encode: { videoCodec: 'libx264', preset: 'ultrafast', audioCodec: 'aac' },
      });
      assert.ok(added.ok, added.error);
      ids.push(added.value);
    }
    for (const id of ids.slice(0, 2)) assert.ok((await call(app.driver, 'StartTask', id)).ok);
    // The run's work folder, and the part file ffmpeg writes in it.
    const part = () => fs.readdirSync(path.join(app.work, 'out')).find((f) => f.startsWith('.a.part-'));
    const writing = () => {
      const dir = part();
      return dir !== undefined && fs.readdirSync(path.join(app.work, 'out', dir)).length > 0;
    };
    for (let i = 0; i < 300 && !writing(); i++) await sleep(100);
    assert.ok(writing(), 'the running task writes its part file');
    assert.deepEqual((await tasks(app)).map((t) => t.status), ['running', 'queued', 'pending']);
    // The list is saved a moment after it changes; the crash comes once it is on disk.
    const saved = () => {
      try {
        const file = JSON.parse(fs.readFileSync(path.join(app.dataDir, 'clipwright', 'tasks.json'), 'utf8'));
        return JSON.stringify(file.tasks.map((t) => t.status)) === '["running","queued","pending"]';
      } catch { return false; }
    };
    for (let i = 0; i < 100 && !saved(); i++) await sleep(100);
    assert.ok(saved(), 'the task list is saved');

    const pid = programPid(app.dataDir);
    assert.ok(pid, 'the program process is found');
    process.kill(pid, 'SIGKILL');
    for (let i = 0; i < 100 && fs.existsSync(`/proc/${pid}`); i++) await sleep(100);
    await app.restart();

    const back = await tasks(app);
    assert.deepEqual(back.map((t) => [t.id, t.status]),
      [[ids[0], 'interrupted'], [ids[1], 'pending'], [ids[2], 'pending']]);
    assert.equal(part(), undefined, 'no part file is left');
    assert.equal(fs.readFileSync(out('a.mp4'), 'utf8'), 'an earlier output, kept byte for byte');
    assert.ok(!fs.existsSync(out('b.mp4')) && !fs.existsSync(out('c.mp4')));
    const recovery = await call(app.driver, 'GetRecovery');
    assert.deepEqual(recovery.value, { unfinished: 3, problem: '' });
    await waitFor(app.driver, 'return document.body.innerText.includes("上次有 3 个任务未完成")');
    await screenshot('recovered-after-a-crash');
    // Still nothing running a moment later: a restart never starts work by itself.
    await sleep(1000);
    assert.deepEqual((await tasks(app)).map((t) => t.status), ['interrupted', 'pending', 'pending']);
  });
});
