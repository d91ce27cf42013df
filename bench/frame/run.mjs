// Times, in alternating rounds of one run:
//   shown:   inside the program's page, from the chosen path to the picture on screen: the probe
//            (GetMediaInfo, which the summary's text needs anyway, timed apart too), the picture
//            (GetMediaFrame), the image decoded and painted;
//   ffmpeg:  the same extraction as one ffmpeg process started here, with the arguments the
//            program uses, into a temporary file.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launch, tempDir } from '../../tests/program/harness.mjs';

const rounds = Number(process.argv[2] ?? 10);
const work = tempDir('bench-frame');
const clip = path.join(work, 'clip1080.mp4');
execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
  'testsrc2=size=1920x1080:rate=30:duration=20', '-f', 'lavfi', '-i', 'sine=duration=20',
  '-c:v', 'libx264', '-preset', 'veryfast', '-g', '60', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clip]);
const duration = Number(JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-print_format', 'json',
  '-show_format', clip], { encoding: 'utf8' })).format.duration);

function ffmpegAlone() {
  const out = path.join(work, 'alone.jpg');
  const t = process.hrtime.bigint();
  execFileSync('ffmpeg', ['-hide_banner', '-nostdin', '-v', 'error', '-ss', (duration * 0.1).toFixed(3),
    '-i', `file:${clip}`, '-map', '0:0', '-frames:v', '1', '-an', '-sn', '-dn', '-vf',
    "scale=w='min(320,iw)':h=-2", '-c:v', 'mjpeg', '-q:v', '4', '-f', 'image2', '-update', '1', '-y',
    `file:${out}`]);
  const ms = Number(process.hrtime.bigint() - t) / 1e6;
  fs.rmSync(out);
  return ms;
}

const shownScript = `
  const done = arguments[arguments.length - 1];
  const A = window.clipwright.App;
  (async () => {
    const t = performance.now();
    await A.GetMediaInfo(arguments[0]);
    const probed = performance.now() - t;
    const url = await A.GetMediaFrame(arguments[0]);
    const img = new Image();
    img.src = url;
    await img.decode();
    document.body.appendChild(img);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const ms = performance.now() - t;
    img.remove();
    return { ms, probed, width: img.naturalWidth };
  })().then(done, (e) => done({ error: String(e) }));`;

const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
const app = await launch({ env: { PATH: '/usr/bin:/bin' } });
const shown = [];
const probed = [];
const alone = [];
try {
  await app.driver.executeAsyncScript(shownScript, clip); // warm-up: start-up and file cache
  ffmpegAlone();
  for (let i = 0; i < rounds; i++) {
    const r = await app.driver.executeAsyncScript(shownScript, clip);
    if (r.error) throw new Error(r.error);
    if (r.width !== 320) throw new Error(`picture ${r.width} px wide`);
    shown.push(r.ms);
    probed.push(r.probed);
    alone.push(ffmpegAlone());
  }
} finally {
  await app.quit();
  fs.rmSync(app.dataDir, { recursive: true, force: true });
  fs.rmSync(work, { recursive: true, force: true });
}
const s = median(shown);
const a = median(alone);
console.log(`1080p H.264, 20 s, ${rounds} rounds (median)`);
console.log(`chosen file to frame shown: ${s.toFixed(0)} ms`);
console.log(`  of which the probe the summary's text waits for: ${median(probed).toFixed(0)} ms`);
console.log(`ffmpeg extraction alone:    ${a.toFixed(0)} ms`);
console.log(`ratio: ${(s / a).toFixed(2)}`);
