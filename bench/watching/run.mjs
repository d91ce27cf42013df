// The cost of watching: an encode through the program (started through its bound methods, the
// harness waiting for the output file and asking for the task list only at the end) against the same arguments run by ffmpeg
// directly, in alternating pairs; once with the encode page showing and the drawer closed, once
// with the drawer open over the log page. Prints the wall ratio and the program's own CPU
// (the program and its web processes, ffmpeg excluded) as a share of ffmpeg's CPU.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { call, launch, sleep, tempDir } from '../../tests/program/harness.mjs';

const pairs = Number(process.argv[2] ?? 3);
const seconds = Number(process.argv[3] ?? 20);
const ticks = 100; // USER_HZ on Linux
const work = tempDir('watching');
const clip = path.join(work, 'clip.mp4');
execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y',
  '-f', 'lavfi', '-i', `testsrc2=size=1280x720:rate=25:duration=${seconds}`,
  '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
  '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-shortest', clip]);

function stat(pid) {
  const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(f[1]), self: Number(f[11]) + Number(f[12]), children: Number(f[13]) + Number(f[14]) };
}

function descendants(root) {
  const out = [root];
  for (let i = 0; i < out.length; i++) {
    for (const e of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(e)) continue;
      try { if (stat(Number(e)).ppid === out[i]) out.push(Number(e)); } catch { /* ended */ }
    }
  }
  return out;
}

function programPid() {
  const want = fs.realpathSync(path.resolve('build/default/clipwright'));
  for (const e of fs.readdirSync('/proc')) {
    try { if (fs.readlinkSync(`/proc/${e}/exe`) === want) return Number(e); } catch { /* not ours */ }
  }
  throw new Error('program process not found');
}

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

async function throughProgram(app, pid, out, drawerOpen) {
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
  let t;
  for (let waited = 0; ; waited += 50) {
    await sleep(50);
    if (!fs.existsSync(out) && waited % 30000 !== 29950) continue;
    t = (await call(app.driver, 'GetTasks')).value.find((x) => x.id === id);
    if (['done', 'failed', 'canceled'].includes(t.status)) break;
  }
  const after = cpu(pid);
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
const app = await launch({ env: { PATH: '/usr/bin:/bin' } });
try {
  const pid = programPid();
  await sleep(5000); // start-up work (adapter detection) is over
  for (const drawerOpen of [false, true]) {
    const rows = [];
    for (let i = 0; i < pairs; i++) {
      const mine = await throughProgram(app, pid, path.join(work, `p${i}${drawerOpen}.mp4`), drawerOpen);
      const theirs = direct(mine.args, path.join(work, `d${i}${drawerOpen}.mp4`));
      rows.push({ mine, theirs });
    }
    const wall = rows.map((r) => r.mine.wall / r.theirs.wall);
    const share = rows.map((r) => (100 * r.mine.own) / r.mine.tools);
    console.log(drawerOpen ? 'drawer open over the log page' : 'encode page, drawer closed');
    console.log(`  wall: program ${median(rows.map((r) => r.mine.wall)).toFixed(2)} s, ffmpeg directly ${median(rows.map((r) => r.theirs.wall)).toFixed(2)} s, ratio ${median(wall).toFixed(3)} (${Math.min(...wall).toFixed(3)}-${Math.max(...wall).toFixed(3)})`);
    const names = [...new Set(rows.flatMap((r) => Object.keys(r.mine.parts)))];
    console.log(`  own CPU by process (median s): ${names.map((n) => `${n} ${median(rows.map((r) => r.mine.parts[n] ?? 0)).toFixed(3)}`).join(', ')}`);
    console.log(`  program's own CPU ${median(rows.map((r) => r.mine.own)).toFixed(2)} s = ${median(share).toFixed(2)} % of ffmpeg's (${Math.min(...share).toFixed(2)}-${Math.max(...share).toFixed(2)}); ffmpeg ${median(rows.map((r) => r.mine.tools)).toFixed(1)} s through the program, ${median(rows.map((r) => r.theirs.tools)).toFixed(1)} s directly`);
  }
} finally {
  await app.quit();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(`load average ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}`);
