// Several inputs chosen at once in the native dialog, and the picture in the stream summary: the
// real window, the real dialog, real ffmpeg and ffprobe.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { geometry, screenshot, sleep, useProgram, waitFor, xdo } from './harness.mjs';
import {
  answerDialog, answerFolderDialog, click, closeDrawer, dialogGone, finishedStatus, makeMedia, navigate, openDialog, openDrawer,
  probe, tasks, text, tid, pick,
} from './pages.mjs';

/**
 * Clicks `buttonCss` and chooses every file of `folder` in the open dialog: the folder is typed
 * into the location box, then the whole list is selected and accepted.
 */
async function chooseAllIn(driver, buttonCss, title, folder) {
  const { clicking, id: dialog } = await openDialog(driver, buttonCss, title);
  xdo('key', 'ctrl+l');
  await sleep(150);
  xdo('type', '--delay', '15', `${folder}/`);
  await sleep(250);
  xdo('key', 'Return');
  await sleep(600);
  // A click on the empty part of the file list gives it the keys; ctrl+a there selects every file.
  const g = geometry(dialog);
  xdo('mousemove', '--window', dialog, String(Math.round(g.width * 0.6)), String(Math.round(g.height * 0.6)));
  xdo('click', '1');
  await sleep(300);
  xdo('key', 'ctrl+a');
  await sleep(300);
  screenshot('batch-dialog-selected');
  xdo('key', 'Return');
  await dialogGone(title);
  await clicking;
}

/** A file ffprobe lists but ffmpeg cannot read: the codec of its video track is unknown. */
function undecodable(file) {
  const clip = file.replace(/\.mkv$/, '.src.mkv');
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
    'testsrc2=size=320x240:rate=25:duration=1', '-c:v', 'mpeg4', clip]);
  const bytes = fs.readFileSync(clip);
  const at = bytes.indexOf('V_MPEG4/ISO/ASP');
  assert.ok(at > 0);
  bytes.write('V_QQQQQ/ISO/ASP', at);
  fs.writeFileSync(file, bytes);
  fs.rmSync(clip);
  return file;
}

describe('several inputs and the picture', () => {
  const app = useProgram('batch');

  test('three files chosen at once on the encode page make three tasks and three outputs', async () => {
    const dir = path.join(app.work, 'three');
    fs.mkdirSync(dir);
    for (const name of ['a', 'b', 'c']) makeMedia(path.join(dir, `${name}.mp4`), { seconds: 1, size: '160x120' });
    await navigate(app.driver, 'encode');
    await chooseAllIn(app.driver, tid('input-choose'), '选择输入文件', dir);
    await waitFor(app.driver, `return document.querySelectorAll('[data-testid^="batch-row-"]').length === 3
      && !document.querySelector('[data-testid="submit"]').disabled`);
    screenshot('batch-encode-list');
    const before = (await tasks(app.driver)).length;
    await click(app.driver, tid('submit'));
    const end = Date.now() + 60000;
    let mine = [];
    while (mine.length < 3) {
      mine = (await tasks(app.driver)).slice(before);
      assert.ok(mine.length <= 3, `${mine.length} tasks added`);
      if (Date.now() > end) throw new Error(`only ${mine.length} tasks added`);
      await sleep(100);
    }
    assert.deepEqual(mine.map((t) => path.basename(t.inputFile)), ['a.mp4', 'b.mp4', 'c.mp4']);
    await openDrawer(app.driver);
    for (const t of mine) assert.equal(await finishedStatus(app.driver, t.id), '完成');
    for (const name of ['a', 'b', 'c']) {
      const out = path.join(dir, `${name}_H264.mp4`);
      assert.ok(fs.existsSync(out), `${out} written`);
      const p = probe(out);
      const v = p.streams.find((s) => s.codec_type === 'video');
      assert.equal(v.codec_name, 'h264');
      assert.equal(`${v.width}x${v.height}`, '160x120');
      assert.ok(Math.abs(Number(p.format.duration) - 1) < 0.3, `duration ${p.format.duration}`);
    }
    await closeDrawer(app.driver);
  });
  test('a batch with a custom output folder writes every file there, named by the rule', async () => {
    const dir = path.join(app.work, 'custom');
    const outDir = path.join(app.work, 'custom-out');
    fs.mkdirSync(dir);
    fs.mkdirSync(outDir);
    for (const name of ['a', 'b']) makeMedia(path.join(dir, `${name}.mp4`), { seconds: 1, size: '160x120' });
    await navigate(app.driver, 'encode');
    await chooseAllIn(app.driver, tid('input-choose'), '选择输入文件', dir);
    await waitFor(app.driver, `return document.querySelectorAll('[data-testid^="batch-row-"]').length === 2`);
    await pick(app.driver, tid('mode-custom'));
    await answerFolderDialog(app.driver, tid('output-browse'), '选择默认输出目录', outDir);
    await waitFor(app.driver, `return !document.querySelector('[data-testid="submit"]').disabled`);
    const before = (await tasks(app.driver)).length;
    await click(app.driver, tid('submit'));
    let mine = [];
    for (const end = Date.now() + 60000; mine.length < 2; await sleep(100)) {
      mine = (await tasks(app.driver)).slice(before);
      if (Date.now() > end) throw new Error(`only ${mine.length} tasks added`);
    }
    assert.deepEqual(mine.map((t) => t.outputFile), ['a', 'b'].map((n) => path.join(outDir, `${n}_H264.mp4`)));
    await openDrawer(app.driver);
    for (const t of mine) assert.equal(await finishedStatus(app.driver, t.id), '完成');
    await closeDrawer(app.driver);
    for (const name of ['a', 'b']) {
      assert.ok(fs.existsSync(path.join(outDir, `${name}_H264.mp4`)), `${name} written in the folder`);
      assert.ok(!fs.existsSync(path.join(dir, `${name}_H264.mp4`)), `${name} not written beside its input`);
    }
  });
  test('files with different track layouts on the remux page: the file is named and the per-file form offered', async () => {
    const dir = path.join(app.work, 'layouts');
    fs.mkdirSync(dir);
    const srt = path.join(app.work, 'cue.srt');
    fs.writeFileSync(srt, '1\n00:00:00,000 --> 00:00:01,000\nHello\n');
    makeMedia(path.join(dir, 'a.mkv'), { seconds: 1, size: '160x120' });
    makeMedia(path.join(dir, 'b.mkv'), { seconds: 1, size: '160x120', subtitle: srt });
    await navigate(app.driver, 'remux');
    await chooseAllIn(app.driver, tid('input-choose'), '选择输入文件', dir);
    await waitFor(app.driver, `return !!document.querySelector('[data-testid="batch-differs"]')`);
    assert.match(await text(app.driver, tid('batch-differs')), /“b\.mkv”的轨道结构与“a\.mkv”不同/);
    assert.equal(await app.driver.executeScript(`return document.querySelector('[data-testid="submit"]').disabled`), true);
    screenshot('batch-remux-differs');
    await click(app.driver, tid('batch-per-file'));
    await waitFor(app.driver, `return !document.querySelector('[data-testid="batch-list"]')
      && document.querySelector('[data-testid="input-path"]').value.endsWith('/a.mkv')`);
  });

  test('the summary shows a frame of the video at most 320 px wide', async () => {
    const clip = makeMedia(path.join(app.work, 'wide.mp4'), { seconds: 2, size: '640x360' });
    await navigate(app.driver, 'encode');
    await answerDialog(app.driver, tid('input-choose'), '选择输入文件', clip);
    await waitFor(app.driver, `const i = document.querySelector('[data-testid="input-frame"]');
      return i && i.complete && i.naturalWidth > 0`);
    const size = await app.driver.executeScript(`const i = document.querySelector('[data-testid="input-frame"]');
      return [i.naturalWidth, i.naturalHeight, i.getBoundingClientRect().width, i.src.slice(0, 23)]`);
    assert.deepEqual(size, [320, 180, 320, 'data:image/jpeg;base64,']);
    assert.match(await text(app.driver, '.si-summary'), /640×360/);
    screenshot('frame-of-input');
  });

  test('an audio file shows its cover; a file ffmpeg cannot decode shows no picture and its summary', async () => {
    const song = path.join(app.work, 'song.mp3');
    execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=duration=2',
      '-f', 'lavfi', '-i', 'testsrc2=size=200x200:duration=1', '-map', '0', '-map', '1', '-frames:v', '1',
      '-c:v', 'mjpeg', '-disposition:v', 'attached_pic', '-c:a', 'libmp3lame', song]);
    await navigate(app.driver, 'encode');
    await answerDialog(app.driver, tid('input-choose'), '选择输入文件', song);
    await waitFor(app.driver, `const i = document.querySelector('[data-testid="input-frame"]');
      return i && i.complete && i.naturalWidth === 200 && i.naturalHeight === 200`);
    screenshot('frame-cover');

    const broken = undecodable(path.join(app.work, 'broken.mkv'));
    await answerDialog(app.driver, tid('input-choose'), '选择输入文件', broken);
    await waitFor(app.driver, `const s = document.querySelector('.stream-info');
      return s && s.dataset.frame === 'none'
        && document.querySelector('[data-testid="input-path"]').value.endsWith('/broken.mkv')`);
    assert.equal(await app.driver.executeScript(`return !!document.querySelector('[data-testid="input-frame"]')`), false);
    assert.match(await text(app.driver, '.si-summary'), /320×240/);
    assert.equal(await text(app.driver, tid('input-error')), '');
    screenshot('frame-none');
  });
});
