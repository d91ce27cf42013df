// Keeping a part of the input in the real window: the remux page says where a copied cut really
// begins before submit, and the outputs of a fast remux cut and an exact encode cut hold the
// asked part.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { screenshot, useProgram, waitFor } from './harness.mjs';
import {
  answerDialog, closeDrawer, finishedStatus, navigate, openDrawer, probe, submitTask, text, tid, typeInto,
} from './pages.mjs';

// Ten seconds with a key frame every two seconds exactly.
function makeKeyedClip(file) {
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25:duration=10',
    '-f', 'lavfi', '-i', 'sine=frequency=440:duration=10', '-map', '0:v', '-map', '1:a',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '50', '-keyint_min', '50', '-sc_threshold', '0',
    '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', file]);
  return file;
}

const videoSeconds = (file) => {
  const { streams } = probe(file);
  return Number(streams.find((s) => s.codec_type === 'video').duration ?? probe(file).format.duration);
};

describe('cuts', () => {
  const app = useProgram('cut');

  async function submitAndFollow(d) {
    const id = await submitTask(d);
    await openDrawer(d);
    const status = await finishedStatus(d, id);
    await closeDrawer(d);
    return status;
  }

  test('a fast remux cut names its key frame before submit and keeps from there to the end', async () => {
    const dir = path.join(app.work, 'remux');
    fs.mkdirSync(dir);
    const input = makeKeyedClip(path.join(dir, 'match.mkv'));
    const d = app.driver;
    await navigate(d, 'remux');
    await answerDialog(d, tid('input-choose'), '选择输入文件', input);
    await waitFor(d, `return !!document.querySelector('${tid('cut-start')}')`);
    await typeInto(d, tid('cut-start'), '00:03.5');
    await typeInto(d, tid('cut-end'), '7');
    await waitFor(d, `return !!document.querySelector('${tid('cut-key-frame')}')`);
    // The key frame at 2 s of the picture, which the sound's encoder delay puts a little later.
    assert.match(await text(d, tid('cut-key-frame')), /^实际从 00:00:02\.0\d\d 开始 \(此前最近的关键帧\)$/);
    screenshot('cut-remux-key-frame');

    assert.equal(await submitAndFollow(d), '完成');
    const out = fs.readdirSync(dir).filter((n) => n !== 'match.mkv');
    assert.equal(out.length, 1, out.join(', '));
    // From the key frame at 2 s to the end at 7 s.
    const seconds = videoSeconds(path.join(dir, out[0]));
    assert.ok(Math.abs(seconds - 5) <= 0.1, `${seconds} s`);
  });

  test('an encode keeps exactly the asked part, and a start after the end is refused in the page', async () => {
    const dir = path.join(app.work, 'encode');
    fs.mkdirSync(dir);
    const input = makeKeyedClip(path.join(dir, 'talk.mp4'));
    const d = app.driver;
    await navigate(d, 'encode');
    await answerDialog(d, tid('input-choose'), '选择输入文件', input);
    await waitFor(d, `return !!document.querySelector('${tid('cut-start')}')`);
    await typeInto(d, tid('cut-start'), '6');
    await typeInto(d, tid('cut-end'), '4');
    await waitFor(d, `return !!document.querySelector('${tid('cut-error')}')`);
    assert.equal(await text(d, tid('cut-error')), '开始时间须早于结束时间');
    assert.equal(await d.executeScript(`return document.querySelector('${tid('submit')}').disabled`), true);

    await typeInto(d, tid('cut-start'), '3.5');
    await typeInto(d, tid('cut-end'), '6');
    await waitFor(d, `return !document.querySelector('${tid('cut-error')}')`);
    assert.equal(await submitAndFollow(d), '完成');
    const out = fs.readdirSync(dir).filter((n) => n !== 'talk.mp4');
    assert.equal(out.length, 1, out.join(', '));
    const seconds = videoSeconds(path.join(dir, out[0]));
    assert.ok(Math.abs(seconds - 2.5) <= 0.08, `${seconds} s`);
  });
});
