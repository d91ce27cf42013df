// The whole program as a newcomer uses it, in one sitting: settings, an encode with the defaults,
// a remux to MKV with a subtitle, a burn-in, a long encode stopped from the drawer, a failed
// task's log, the dark theme, and quitting by the window's close button.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { screenshot, sleep, useProgram, waitFor, xdo } from './harness.mjs';
import {
  answerDialog, choose, click, closeDrawer, expectValue, finishedStatus, makeMedia, navigate, openDrawer,
  probe, submitTask, tid, typeInto, writeSrt, pick,
} from './pages.mjs';

describe('one sitting', () => {
  // Fresh folders: the program's first start.
  const app = useProgram('scenario');

  test('a newcomer encodes, remuxes, burns subtitles, stops a task, reads a log and quits', async () => {
    const { work, dataDir, win } = app;
    const d = app.driver;
    const shot = (name) => screenshot(`scenario-${name}`);
    const submitted = () => waitFor(d, `return document.querySelector('${tid('input-path')}').value === ''`);
    // Submits the form and follows the task it added to its end in the drawer.
    async function submitAndFinish(want = '完成') {
      const id = await submitTask(d);
      await submitted();
      await openDrawer(d);
      assert.equal(await finishedStatus(d, id), want, id);
      await closeDrawer(d);
      return id;
    }
    const pid = Number(xdo('getwindowpid', win));

    // Settings first: are the tools there?
    await navigate(d, 'settings');
    await waitFor(d, `return document.querySelector('${tid('tool-ffmpeg')} .tool-path').textContent.trim() === '/usr/bin/ffmpeg'
      && !document.querySelector('${tid('detecting')}')`);
    shot('1-settings');

    // An encode with every default.
    const clip = makeMedia(path.join(work, 'first clip.mp4'), { seconds: 3 });
    await navigate(d, 'encode');
    await answerDialog(d, tid('input-choose'), '选择输入文件', clip);
    const encoded = path.join(work, 'first clip_H264.mp4');
    await expectValue(d, tid('output-path'), encoded);
    shot('2-encode');
    await submitAndFinish();
    assert.deepEqual(probe(encoded).streams.map((s) => s.codec_name), ['h264', 'aac']);

    // That output remuxed to MKV with a subtitle file.
    const srt = writeSrt(path.join(work, 'first clip.srt'), 3);
    await navigate(d, 'remux');
    await answerDialog(d, tid('input-choose'), '选择输入文件', encoded);
    await waitFor(d, `return !!document.querySelector('${tid('switch-1')}')`);
    await pick(d, tid('container-mkv'));
    await click(d, tid('add-sub'));
    await answerDialog(d, `${tid('extra-0')} ${tid('extra-browse')}`, '选择字幕文件', srt);
    const remuxed = path.join(work, 'first clip_H264_copy.mkv');
    await expectValue(d, tid('output-path'), remuxed);
    shot('3-remux');
    await submitAndFinish();
    assert.deepEqual(probe(remuxed).streams.map((s) => [s.codec_type, s.codec_name]),
      [['video', 'h264'], ['audio', 'aac'], ['subtitle', 'subrip']]);

    // The subtitle burnt into the picture.
    await navigate(d, 'burn');
    await answerDialog(d, tid('input-choose'), '选择输入文件', remuxed);
    await waitFor(d, `return !!document.querySelector('.burn-page .stream-info')`);
    await click(d, tid('add-row'));
    await expectValue(d, `${tid('row-0')} ${tid('row-stream')}`, '2');
    const burnt = path.join(work, 'first clip_H264_copy_burn.mp4');
    await expectValue(d, tid('output-path'), burnt);
    shot('4-burn');
    await submitAndFinish();
    assert.deepEqual(probe(burnt).streams.map((s) => [s.codec_type, s.codec_name]), [['video', 'h264'], ['audio', 'aac']]);
    assert.deepEqual(fs.readdirSync(work).filter((n) => n.includes('_tmp')), [], 'temporary subtitle copies left');

    // A long encode, stopped from the drawer while it runs.
    const long = makeMedia(path.join(work, 'long take.mp4'), { seconds: 120, size: '1280x720' });
    await navigate(d, 'encode');
    await answerDialog(d, tid('input-choose'), '选择输入文件', long);
    await expectValue(d, tid('output-path'), path.join(work, 'long take_H264.mp4'));
    const longId = await submitTask(d);
    await submitted();
    await openDrawer(d);
    await waitFor(d, `return !!document.querySelector('.run-card[data-id="${longId}"] .stop-btn')`, 30000);
    shot('5-long-running');
    await click(d, `.run-card[data-id="${longId}"] .stop-btn`);
    assert.equal(await finishedStatus(d, longId), '取消');
    await closeDrawer(d);

    // WebM with the default H.264 encoder: refused before it starts, the reason beside the button.
    await answerDialog(d, tid('input-choose'), '选择输入文件', clip);
    await choose(d, tid('output-format'), 'webm');
    await waitFor(d, `return !!document.querySelector('${tid('webm-hint')}')
      && document.querySelector('${tid('submit-hint')}')?.textContent.includes('WebM 只支持 VP8/VP9/AV1 视频编码')
      && document.querySelector('${tid('submit')}').disabled`);
    shot('6-webm-refused');

    // A task that fails as it runs: an odd width the encoder refuses. The first result keeps its
    // name; this one is proposed beside it.
    await choose(d, tid('output-format'), 'mp4');
    await typeInto(d, tid('width'), '333');
    await expectValue(d, tid('output-path'), path.join(work, 'first clip_H264 (2).mp4'));
    const failedId = await submitAndFinish('失败');
    await navigate(d, 'logs');
    await waitFor(d, `return [...document.querySelectorAll('.log-tab')].some((t) =>
      t.dataset.id === ${JSON.stringify(failedId)}
      && t.querySelector('.tab-status').textContent.trim() === '失败')`);
    await click(d, `.log-tab[data-id="${failedId}"]`);
    await waitFor(d, `return document.querySelector('.log-command-text').textContent.includes(${JSON.stringify(clip)})
      && !!document.querySelector('.log-line.log-error')`);
    assert.equal(fs.existsSync(path.join(work, 'first clip_H264 (2).mp4')), false);
    shot('6-failed-log');

    // Dark theme, then quit by the close button.
    await click(d, '.theme-btn');
    await waitFor(d, 'return document.documentElement.getAttribute("data-theme") === "dark"');
    await sleep(300); // the theme's colour transition
    shot('7-dark');
    const configFile = path.join(dataDir, 'clipwright', 'config.json');
    for (const end = Date.now() + 30000; Date.now() < end; await sleep(100)) {
      if (JSON.parse(fs.readFileSync(configFile, 'utf8')).theme === 'dark') break;
    }
    assert.equal(JSON.parse(fs.readFileSync(configFile, 'utf8')).theme, 'dark');
    d.findElement({ css: '.close-btn' }).then((b) => b.click()).catch(() => {});
    const alive = () => {
      try {
        return !/^\S+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
      } catch {
        return false;
      }
    };
    for (const end = Date.now() + 30000; Date.now() < end && alive(); ) await sleep(100);
    assert.ok(!alive(), 'the program ended');
  });
});
