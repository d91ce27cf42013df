// Presets in the real window: the encode page's settings saved under a name, the program started
// again, the preset applied to a new input, and the output made with its settings.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { screenshot, useProgram, waitFor } from './harness.mjs';
import {
  answerDialog, choose, click, closeDrawer, finishedStatus, makeMedia, navigate, openDrawer, probe, rate,
  submitTask, text, tid, typeInto, value,
} from './pages.mjs';

describe('presets', () => {
  const app = useProgram('presets');
  const name = '小屏 HEVC';

  test('a preset saved on the encode page survives a restart and makes the next output', async () => {
    const dir = path.join(app.work, 'enc');
    fs.mkdirSync(dir);
    const first = makeMedia(path.join(dir, 'first.mp4'));
    const second = makeMedia(path.join(dir, 'second.mp4'));
    let d = app.driver;
    await navigate(d, 'encode');
    await answerDialog(d, tid('input-choose'), '选择输入文件', first);
    await waitFor(d, `return document.querySelector('${tid('input-path')}').value !== ''`);
    await choose(d, tid('video-codec'), 'libx265');
    await choose(d, tid('preset'), 'ultrafast');
    await typeInto(d, tid('width'), '160');
    await typeInto(d, tid('height'), '120');
    await choose(d, tid('fps'), '30');
    await choose(d, tid('output-format'), 'mkv');
    await click(d, tid('preset-new'));
    await typeInto(d, tid('preset-name'), name);
    await click(d, tid('preset-name-ok'));
    await waitFor(d, `return document.querySelector('${tid('preset-status')}').textContent.includes('${name}')`);
    assert.equal(await text(d, tid('preset-status')), `已保存预设「${name}」`);

    await app.restart();
    d = app.driver;
    await navigate(d, 'encode');
    await answerDialog(d, tid('input-choose'), '选择输入文件', second);
    await waitFor(d, `return document.querySelector('${tid('input-path')}').value !== ''`);
    // Back to the page's own choices before the preset is applied.
    assert.notEqual(await value(d, tid('video-codec')), 'libx265');
    await waitFor(d, `return [...document.querySelector('${tid('preset-select')}').options]
      .some((o) => o.textContent.includes('${name}'))`);
    await d.executeScript(`const s = document.querySelector('${tid('preset-select')}');
      const o = [...s.options].find((x) => x.textContent.includes('${name}'));
      s.value = o.value; s.dispatchEvent(new Event('change'));`);
    await waitFor(d, `return document.querySelector('${tid('video-codec')}').value === 'libx265'`);
    screenshot('presets-applied');

    const id = await submitTask(d);
    await openDrawer(d);
    assert.equal(await finishedStatus(d, id), '完成');
    await closeDrawer(d);
    const outputs = fs.readdirSync(dir).filter((n) => n.startsWith('second') && n !== 'second.mp4');
    assert.equal(outputs.length, 1, outputs.join(', '));
    assert.ok(outputs[0].endsWith('.mkv'), outputs[0]);
    const { streams } = probe(path.join(dir, outputs[0]));
    const video = streams.find((s) => s.codec_type === 'video');
    assert.equal(video.codec_name, 'hevc');
    assert.deepEqual([video.width, video.height], [160, 120]);
    assert.equal(rate(video), 30);
  });
});
