// The cost of watching: an encode through the program (started through its bound methods, the
// harness waiting for the output file and asking for the task list only at the end) against the
// same arguments run by ffmpeg directly, in alternating pairs; once with the encode page showing
// and the drawer closed, once with the drawer open over the log page. Prints the wall ratio and
// the program's own CPU (the program and its web processes, ffmpeg excluded) as a share of
// ffmpeg's CPU, for a short and a long clip; the difference between the two is the cost of
// watching per second of encoding, without what every task costs once (its start and end).
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { call, launch, sleep, tempDir } from '../../tests/program/harness.mjs';
import { descendants, programPid, stat } from './procfs.mjs';

const pairs = Number(process.argv[2] ?? 3);
const lengths = [Number(process.argv[3] ?? 20), Number(process.argv[4] ?? 80)];
const ticks = 100; // USER_HZ on Linux
const work = tempDir('watching');
const clips = lengths.map((seconds) => {
  const clip = path.join(work, `clip${seconds}.mp4`);
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', `testsrc2=size=1280x720:rate=25:duration=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-shortest', clip]);
  return clip;
});

// CPU (s) of the program and its web processes, without the tools it runs, and of the reaped
// tools (the program's children's share); `parts` splits the own CPU by process name.
function cpu(pid) {
  let own = 0;
  const parts = {};
  for (const p of descendants(pid)) {
    try {
      const name = p === pid ? 'program' : fs.readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      if (name === 'ffmpeg' || name === 'ffprobe') continue;
      const t = stat(p).self;
      own += t;
      parts[name] = (parts[name] ?? 0) + t / ticks;
    } catch { /* ended */ }
  }
  return { own: own / ticks, parts, tools: stat(pid).children / ticks };
}

const minus = (a, b) => Object.fromEntries(Object.entries(a).map(([k, v]) => [k, v - (b[k] ?? 0)]));

async function throughProgram(app, pid, clip, out, drawerOpen) {
  await app.driver.executeScript(`
    document.querySelector('.nav-item[data-view="${drawerOpen ? 'logs' : 'encode'}"]').click();
    const open = !!document.querySelector('.drawer-panel');
    if (open !== ${drawerOpen}) document.querySelector('.task-btn').click();`);
  await sleep(1000);
  const task = { type: 'encode', inputFile: clip, outputFile: out,
    encode: { videoCodec: 'libx264', preset: 'veryfast', crf: 23, audioCodec: 'aac', audioBitrate: '128k' } };
  // As the form does when the file is chosen; the submission then checks, adds and starts.
  await call(app.driver, 'GetMediaInfo', clip);
  const before = cpu(pid);
  const t0 = Date.now();
  await call(app.driver, 'CheckTask', task);
  const id = (await call(app.driver, 'AddTask', task)).value;
  await call(app.driver, 'StartTask', id);
  // Wait for the end without asking the program: its output appears only when the task ends
  // (a failed task leaves no output, so the end is also read from the list after a long wait).
  // The CPU is read before the harness asks for the list, which is its own cost, not the task's.
  let t;
  let after;
  for (let waited = 0; ; waited += 50) {
    await sleep(50);
    if (!fs.existsSync(out) && waited % 30000 !== 29950) continue;
    if (!after) {
      await sleep(300); // the end reaches the page
      after = cpu(pid);
    }
    t = (await call(app.driver, 'GetTasks')).value.find((x) => x.id === id);
    if (['done', 'failed', 'canceled'].includes(t.status)) break;
  }
  if (t.status !== 'done') throw new Error(`task ${t.status}: ${t.error}`);
  // From the submission to the task's own end time, without the harness's polling interval.
  const wall = (Date.parse(t.completedAt) - t0) / 1000;
  return { wall, own: after.own - before.own, parts: minus(after.parts, before.parts),
    tools: after.tools - before.tools, args: t.args };
}

function direct(args, out) {
  const a = [...args];
  a[a.length - 1] = out;
  const r = spawnSync('/usr/bin/time', ['-f', '%e %U %S', 'ffmpeg', ...a], { encoding: 'utf8' });
  const [e, u, s] = r.stderr.trim().split('\n').at(-1).split(' ').map(Number);
  return { wall: e, tools: u + s };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const range = (xs, digits) => `${Math.min(...xs).toFixed(digits)}-${Math.max(...xs).toFixed(digits)}`;
const app = await launch({ env: { PATH: '/usr/bin:/bin' } });
try {
  const pid = programPid('build/default/clipwright');
  await sleep(5000); // start-up work (adapter detection) is over
  for (const drawerOpen of [false, true]) {
    console.log(drawerOpen ? 'drawer open over the log page' : 'encode page, drawer closed');
    const perLength = [];
    for (const [k, clip] of clips.entries()) {
      const rows = [];
      for (let i = 0; i < pairs; i++) {
        const mine = await throughProgram(app, pid, clip, path.join(work, `p${k}${i}${drawerOpen}.mp4`), drawerOpen);
        const theirs = direct(mine.args, path.join(work, `d${k}${i}${drawerOpen}.mp4`));
        rows.push({ mine, theirs });
      }
      const wall = rows.map((r) => r.mine.wall / r.theirs.wall);
      const share = rows.map((r) => (100 * r.mine.own) / r.mine.tools);
      const names = [...new Set(rows.flatMap((r) => Object.keys(r.mine.parts)))];
      const own = median(rows.map((r) => r.mine.own));
      const tools = median(rows.map((r) => r.mine.tools));
      perLength.push({ own, tools });
      console.log(`  ${lengths[k]} s clip`);
      console.log(`    wall: program ${median(rows.map((r) => r.mine.wall)).toFixed(2)} s, ffmpeg directly ${median(rows.map((r) => r.theirs.wall)).toFixed(2)} s, ratio ${median(wall).toFixed(3)} (${range(wall, 3)})`);
      console.log(`    own CPU ${own.toFixed(2)} s = ${median(share).toFixed(2)} % of ffmpeg's (${range(share, 2)}); ffmpeg ${tools.toFixed(1)} s through the program, ${median(rows.map((r) => r.theirs.tools)).toFixed(1)} s directly`);
      console.log(`    own CPU by process (median s): ${names.map((n) => `${n} ${median(rows.map((r) => r.mine.parts[n] ?? 0)).toFixed(3)}`).join(', ')}`);
    }
    const [short, long] = perLength;
    console.log(`  per second of encoding (the longer clip's extra): own CPU ${(long.own - short.own).toFixed(2)} s for ${(long.tools - short.tools).toFixed(1)} s of ffmpeg = ${((100 * (long.own - short.own)) / (long.tools - short.tools)).toFixed(2)} %`);
  }
} finally {
  await app.quit();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(`load average ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}`);
