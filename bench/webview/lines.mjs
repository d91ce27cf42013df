// The cost of one new log line on a showing log page, in the program's own web view: a running
// task's log shown, then a quiet stretch and a stretch with a line every 500 ms (as ffmpeg's status
// lines come), alternating; the CPU each process of the program's tree spent is read from /proc.
// The difference per line is what drawing one line costs. With `still` the view is first scrolled
// to the top, as when reading earlier lines: new lines then arrive out of view.
//   bench/webview/run lines [ROUNDS] [SECONDS] [still]
import fs from 'node:fs';
import { launch, sleep } from '../../tests/program/harness.mjs';
import { descendants, programPid, stat } from '../watching/procfs.mjs';

const args = process.argv.slice(2).filter((a) => a !== 'lines' && a !== 'still');
const [rounds, seconds] = [3, 20].map((d, i) => Number(args[i] ?? d));
const still = process.argv.includes('still');
const ticks = 100; // USER_HZ on Linux

// Seconds of CPU by process: the program's own process is "window".
function cpu(pid) {
  const parts = {};
  for (const p of descendants(pid)) {
    try {
      const name = p === pid ? 'window' : fs.readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      parts[name] = (parts[name] ?? 0) + stat(p).self / ticks;
    } catch { /* ended */ }
  }
  return parts;
}

const line = (i) =>
  `frame=${i * 12} fps= 25 q=28.0 size=    ${1024 + i}kB time=00:00:${String(i % 60).padStart(2, '0')}.00 bitrate=2000.0kbits/s speed=1.0x`;

const app = await launch({ env: { PATH: '/usr/bin:/bin' } });
const quiet = [];
const busy = [];
try {
  const pid = programPid('../../build/default/clipwright');
  await app.driver.executeScript(`
    const f = (name, payload) => window.clipwright.__deliver([[name, payload]]);
    window.__line = (taskId, line) => f('task:log', { taskId, line });
    document.querySelector('.nav-item[data-view="logs"]').click();
    f('task:updated', { id: 'watch', type: 'encode', inputFile: '/v/live.mkv', status: 'running',
      args: ['-i', '/v/live.mkv', '-c:v', 'libx264', '/v/live_H264.mp4'] });`);
  await sleep(500);
  await app.driver.executeScript(`document.querySelector('.log-tab[data-id="watch"]').click()`);
  // A log that already holds some lines, as after ffmpeg's banner; start-up work ends meanwhile.
  for (let i = 0; i < 40; i++) await app.driver.executeScript('window.__line("watch", arguments[0])', line(i));
  await sleep(2000);
  if (still) await app.driver.executeScript(`document.querySelector('.log-scroll').scrollTop = 0`);
  await sleep(6000);
  let n = 40;
  for (let r = 0; r < rounds; r++) {
    let c0 = cpu(pid);
    await sleep(seconds * 1000);
    let c1 = cpu(pid);
    quiet.push(Object.fromEntries(Object.entries(c1).map(([k, v]) => [k, v - (c0[k] ?? 0)])));
    c0 = c1;
    const end = Date.now() + seconds * 1000;
    // The line is handed over inside the page, so the driver's own work is not counted.
    await app.driver.manage().setTimeouts({ script: (seconds + 30) * 1000 });
    const sent = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const [first, count] = [arguments[0], arguments[1]];
       let i = 0;
       const line = (k) => 'frame=' + k * 12 + ' fps= 25 q=28.0 size=    ' + (1024 + k) +
         'kB time=00:00:' + String(k % 60).padStart(2, '0') + '.00 bitrate=2000.0kbits/s speed=1.0x';
       const timer = setInterval(() => {
         window.__line('watch', line(first + i));
         if (++i === count) { clearInterval(timer); done(i); }
       }, 500);`,
      n, seconds * 2);
    n += sent;
    await sleep(Math.max(0, end - Date.now()) + 300);
    c1 = cpu(pid);
    busy.push({ sent, ...Object.fromEntries(Object.entries(c1).map(([k, v]) => [k, v - (c0[k] ?? 0)])) });
  }
} finally {
  await app.quit();
  fs.rmSync(app.dataDir, { recursive: true, force: true });
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const names = [...new Set(busy.flatMap((b) => Object.keys(b)).filter((k) => k !== 'sent'))];
console.log(`${rounds} rounds of ${seconds} s quiet and ${seconds} s with a line every 500 ms, ${still ? 'view at the top' : 'view following the end'}`);
for (const name of names) {
  const perLine = busy.map((b, i) => (1000 * ((b[name] ?? 0) - (quiet[i][name] ?? 0))) / b.sent);
  console.log(`  ${name}: ${median(perLine).toFixed(1)} ms per line (${perLine.map((x) => x.toFixed(1)).join(', ')})`);
}
console.log(`load average ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}`);
