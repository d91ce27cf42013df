// The three job pages driven like a user in the real window: files chosen through the native
// dialogs, the form filled, the task followed to its end in the drawer, the output checked.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { screenshot, useProgram, waitFor } from './harness.mjs';
import {
  answerDialog, choose, click, closeDrawer, expectValue, finishedStatus, leftovers, makeMedia, navigate,
  openDrawer, probe, rate, submitTask, tid, typeInto, value, writeAss, writeSrt, pick,
} from './pages.mjs';

describe('job pages', () => {
  const app = useProgram('jobs');

  // Submits the form, waits for the form to reset, runs the task it added to its end in the
  // drawer and gives its status label.
  async function submitAndFollow() {
    const id = await submitTask(app.driver);
    await waitFor(app.driver, `return document.querySelector('${tid('input-path')}').value === ''`);
    await openDrawer(app.driver);
    const status = await finishedStatus(app.driver, id);
    await closeDrawer(app.driver);
    return status;
  }

  test('encode: chosen codec, size and frame rate reach the output', async () => {
    const dir = path.join(app.work, 'encode');
    fs.mkdirSync(dir);
    const input = makeMedia(path.join(dir, 'holiday clip.mp4'));
    const d = app.driver;
    await navigate(d, 'encode');

    // A cancelled dialog changes nothing.
    await answerDialog(d, tid('input-choose'), '选择输入文件', null);
    assert.equal(await value(d, tid('input-path')), '');

    await answerDialog(d, tid('input-choose'), '选择输入文件', input);
    await waitFor(d, `return document.querySelector('${tid('input-path')}').value !== ''`);
    assert.equal(await value(d, tid('input-path')), input);
    await choose(d, tid('video-codec'), 'libx265');
    await choose(d, tid('preset'), 'ultrafast');
    await typeInto(d, tid('width'), '160');
    await typeInto(d, tid('height'), '120');
    await choose(d, tid('fps'), '30');
    await choose(d, tid('output-format'), 'mkv');
    const output = path.join(dir, 'holiday clip_HEVC.mkv');
    await expectValue(d, tid('output-path'), output);

    // An emptied number box keeps that side in proportion: 160 wide gives 120 high.
    await typeInto(d, tid('height'), '');

    screenshot('jobs-encode-filled');
    // A successful submission resets the form.
    assert.equal(await submitAndFollow(), '完成');

    const { streams } = probe(output);
    const video = streams.find((s) => s.codec_type === 'video');
    assert.equal(video.codec_name, 'hevc');
    assert.deepEqual([video.width, video.height], [160, 120]);
    assert.equal(rate(video), 30);
    assert.equal(streams.find((s) => s.codec_type === 'audio').codec_name, 'aac');
  });

  test('remux: a stream switched off and an extra subtitle file, stream by stream', async () => {
    const dir = path.join(app.work, 'remux');
    fs.mkdirSync(dir);
    const input = makeMedia(path.join(dir, 'talk.mp4'));
    const srt = writeSrt(path.join(dir, 'talk.en.srt'));
    const d = app.driver;
    await navigate(d, 'remux');
    await answerDialog(d, tid('input-choose'), '选择输入文件', input);
    await waitFor(d, `return !!document.querySelector('${tid('switch-1')}')`);
    await click(d, tid('switch-1'));
    await waitFor(d, `return document.querySelector('${tid('switch-1')}').getAttribute('aria-checked') === 'false'`);

    await pick(d, tid('container-mkv'));
    await click(d, tid('add-sub'));
    await answerDialog(d, `${tid('extra-0')} ${tid('extra-browse')}`, '选择字幕文件', srt);
    const output = path.join(dir, 'talk_copy.mkv');
    await expectValue(d, tid('output-path'), output);
    screenshot('jobs-remux-filled');
    assert.equal(await submitAndFollow(), '完成');

    const got = probe(output).streams.map((s) => [s.codec_type, s.codec_name]);
    assert.deepEqual(got, [['video', 'h264'], ['subtitle', 'subrip']]);
    const source = probe(input).streams[0];
    const copied = probe(output).streams[0];
    assert.deepEqual([copied.width, copied.height, copied.profile], [source.width, source.height, source.profile]);
  });

  test('burn-in: an internal stream and an external .ass; video re-encoded, no temporary files left', async () => {
    const dir = path.join(app.work, 'burn');
    fs.mkdirSync(dir);
    const srt = writeSrt(path.join(dir, 'inner.srt'), 2, 'Inside');
    // MPEG-4 Part 2 video, so the output's H.264 shows the re-encode.
    const input = makeMedia(path.join(dir, 'lecture.mkv'), { subtitle: srt, video: 'mpeg4' });
    fs.rmSync(srt);
    const ass = writeAss(path.join(dir, 'notes.ass'));
    const d = app.driver;
    await navigate(d, 'burn');
    await answerDialog(d, tid('input-choose'), '选择输入文件', input);
    await waitFor(d, `return !!document.querySelector('.burn-page .stream-info')`);

    await click(d, tid('add-row'));
    await expectValue(d, `${tid('row-0')} ${tid('row-stream')}`, '2');
    await click(d, tid('add-row'));
    await choose(d, `${tid('row-1')} ${tid('row-source')}`, 'external');
    await answerDialog(d, `${tid('row-1')} ${tid('row-browse')}`, '选择字幕文件', ass);
    await expectValue(d, `${tid('row-1')} ${tid('row-file')}`, ass);
    const output = path.join(dir, 'lecture_burn.mp4');
    await expectValue(d, tid('output-path'), output);
    screenshot('jobs-burn-filled');
    assert.equal(await submitAndFollow(), '完成');

    const streams = probe(output).streams.map((s) => [s.codec_type, s.codec_name]);
    assert.deepEqual(streams, [['video', 'h264'], ['audio', 'aac']]);
    assert.deepEqual(leftovers(dir, ['lecture.mkv', 'notes.ass', path.basename(output)]), []);
  });
});
