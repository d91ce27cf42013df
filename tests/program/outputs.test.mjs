// Outputs the user did not ask to replace stay as they are: the proposed name moves on to a free
// one, the save dialog confirms the name with its extension, and a job that cannot run says why
// beside its submit button.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { screenshot, sleep, useProgram, waitFor, xdo } from './harness.mjs';
import {
  answerDialog, choose, click, dialogGone, dialogWindow, expectValue, makeMedia, navigate, text, tid, value,
  writeSrt, pick,
} from './pages.mjs';

describe('outputs', () => {
  const app = useProgram('outputs');

  test('an existing output gets the next free name, and the dialog confirms the final name', async () => {
    const d = app.driver;
    const input = makeMedia(path.join(app.work, 'movie.mp4'));
    fs.writeFileSync(path.join(app.work, 'movie_H264.mp4'), 'earlier result');
    await navigate(d, 'encode');
    await answerDialog(d, tid('input-choose'), '选择输入文件', input);
    await expectValue(d, tid('output-path'), path.join(app.work, 'movie_H264 (2).mp4'));
    await waitFor(d, `return document.querySelector('${tid('output-notice')}')?.textContent.includes('同名文件已存在')`);

    // "movie" typed in the dialog becomes the existing movie.mp4 once the extension is added:
    // refused, then accepted.
    const typeName = async () => {
      await dialogWindow('选择输出文件');
      xdo('key', 'ctrl+a');
      await sleep(150);
      xdo('type', '--delay', '15', path.join(app.work, 'movie'));
      await sleep(250);
      xdo('key', 'Return');
      await dialogWindow('确认替换');
    };
    await pick(d, tid('mode-custom'));
    let clicking = click(d, tid('output-browse'));
    await typeName();
    screenshot('outputs-confirm-replace');
    xdo('key', 'Escape');
    await dialogGone('确认替换');
    await dialogWindow('选择输出文件');
    xdo('key', 'Escape');
    await dialogGone('选择输出文件');
    await clicking;
    assert.equal(await value(d, tid('output-path')), path.join(app.work, 'movie_H264 (2).mp4'));

    clicking = click(d, tid('output-browse'));
    await typeName();
    xdo('key', 'Return');
    await dialogGone('确认替换');
    await dialogGone('选择输出文件');
    await clicking;
    await expectValue(d, tid('output-path'), path.join(app.work, 'movie.mp4'));
    // Choosing is not writing: the input is refused as its own output.
    await waitFor(d, `return document.querySelector('${tid('submit')}').disabled`);
    assert.match(await text(d, tid('submit-hint')), /输出文件与输入文件相同|输出文件不能与输入文件相同/);
    assert.equal(fs.readFileSync(path.join(app.work, 'movie_H264.mp4'), 'utf8'), 'earlier result');
  });

  test('a job that cannot run says why beside the submit button, and a remux switches off what its container cannot carry', async () => {
    const d = app.driver;
    const input = makeMedia(path.join(app.work, 'clip.mp4'));
    await navigate(d, 'encode');
    await pick(d, tid('mode-default'));
    await answerDialog(d, tid('input-choose'), '选择输入文件', input);
    await expectValue(d, tid('output-path'), path.join(app.work, 'clip_H264.mp4'));
    await choose(d, tid('output-format'), 'webm');
    await waitFor(d, `return document.querySelector('${tid('submit-hint')}')?.textContent
      .includes('WebM 只支持 VP8/VP9/AV1 视频编码，不支持 libx264')`);
    assert.equal(await d.executeScript(`return document.querySelector('${tid('submit')}').disabled`), true);
    screenshot('outputs-encode-blocked');

    const srt = writeSrt(path.join(app.work, 'clip.srt'));
    const withSubs = makeMedia(path.join(app.work, 'subs.mkv'), { subtitle: srt });
    await navigate(d, 'remux');
    await answerDialog(d, tid('input-choose'), '选择输入文件', withSubs);
    await pick(d, tid('container-ts'));
    await waitFor(d, `return document.querySelector('${tid('switch-2')}')?.getAttribute('aria-checked') === 'false'`);
    assert.equal(await text(d, tid('carry-2')), 'TS 无法容纳此流');
    await click(d, tid('switch-2'));
    assert.equal(await d.executeScript(`return document.querySelector('${tid('switch-2')}').getAttribute('aria-checked')`), 'false');
    await pick(d, tid('container-mkv'));
    await waitFor(d, `return !document.querySelector('${tid('carry-2')}')`);
    screenshot('outputs-remux-switches');
  });
});
