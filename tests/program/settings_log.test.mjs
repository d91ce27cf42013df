// Settings and log pages in the real window: the real tools and adapters, preferences that the
// job pages then use, the degraded start, and a real task's log with copying.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { call, screenshot, sleep, useProgram, waitFor } from './harness.mjs';
import {
  answerDialog, answerFolderDialog, choose, click, expectValue, makeMedia, navigate, text, tid,
} from './pages.mjs';

describe('settings and log with the tools found', () => {
  const app = useProgram('settings');

  test('settings shows the real tools and this machine\'s adapters', async () => {
    const d = app.driver;
    await navigate(d, 'settings');
    for (const tool of ['ffmpeg', 'ffprobe']) {
      const box = tid(`tool-${tool}`);
      await waitFor(d, `return document.querySelector('${box} .tool-path').textContent.trim() !== '—'`);
      assert.equal(await text(d, `${box} .tool-path`), `/usr/bin/${tool}`);
      const firstLine = execFileSync(tool, ['-version'], { encoding: 'utf8' }).split('\n')[0];
      const shown = await text(d, `${box} .tool-ver`);
      assert.ok(shown !== '' && firstLine.includes(shown), `${tool}: "${shown}" not from "${firstLine}"`);
    }
    const gpus = (await call(d, 'GetGPUInfo')).value;
    await waitFor(d, `return !document.querySelector('${tid('detecting')}')
      && document.querySelectorAll('${tid('adapter')}').length === ${gpus.length}`);
    const names = await d.executeScript(`return [...document.querySelectorAll('${tid('adapter')} .adapter-name')]
      .map((e) => e.textContent.trim())`);
    assert.deepEqual(names, gpus.map((g) => g.name));
    screenshot('settings-page');
  });

  test('a naming rule and an output folder are saved and used for the next input', async () => {
    const d = app.driver;
    const outDir = path.join(app.work, 'outputs');
    fs.mkdirSync(outDir);
    await navigate(d, 'settings');
    await choose(d, tid('naming-rule'), '{name}_encoded');
    await answerFolderDialog(d, tid('output-dir-browse'), '选择默认输出目录', outDir);
    await waitFor(d, `return document.querySelector('${tid('output-dir')}').value !== ''`);
    const file = path.join(app.dataDir, 'clipwright', 'config.json');
    let cfg = {};
    for (const end = Date.now() + 30000; Date.now() < end; await sleep(100)) {
      cfg = JSON.parse(fs.readFileSync(file, 'utf8'));
      if (cfg.namingRule === '{name}_encoded' && cfg.outputDir) break;
    }
    assert.equal(cfg.namingRule, '{name}_encoded');
    assert.equal(cfg.outputDir.replace(/\/$/, ''), outDir);

    const input = makeMedia(path.join(app.work, 'family.mp4'));
    await navigate(d, 'encode');
    await answerDialog(d, tid('input-choose'), '选择输入文件', input);
    await expectValue(d, tid('output-path'), path.join(outDir, 'family_encoded.mp4'));
  });

  test('the log page shows a failed task\'s command and coloured lines, and copies them', async () => {
    const d = app.driver;
    const input = makeMedia(path.join(app.work, 'broken rate.mp4'));
    // An audio bit rate ffmpeg cannot parse: the run fails with error lines in its output.
    await call(d, 'SetHWAccel', '');
    const added = await call(d, 'AddTask', {
      type: 'encode', inputFile: input, outputFile: path.join(app.work, 'broken.mkv'),
      encode: { videoCodec: 'libx264', preset: 'ultrafast', crf: 30, audioCodec: 'aac', audioBitrate: 'lots' },
    });
    assert.equal(added.ok, true, added.error);
    await call(d, 'StartTask', added.value);
    await navigate(d, 'logs');
    await waitFor(d, `return [...document.querySelectorAll('.log-tab')].some((t) =>
      t.dataset.id === ${JSON.stringify(added.value)}
      && t.querySelector('.tab-status').textContent.trim() === '失败')`, 60000);
    await click(d, `.log-tab[data-id="${added.value}"]`);
    const task = (await call(d, 'GetTasks')).value.find((t) => t.id === added.value);
    assert.ok(task.args.includes(`file:${input}`));
    assert.equal(await text(d, '.log-command-text'), `Command: ffmpeg ${task.args.join(' ')}`);
    await waitFor(d, `return !!document.querySelector('.log-line.log-error')`);
    screenshot('log-page-failed');

    const logs = (await call(d, 'GetTaskLogs', added.value)).value;
    assert.ok(logs.length > 0);
    await click(d, '.copy-btn');
    await waitFor(d, `return document.querySelector('.copy-btn').textContent.trim() === '已复制 ✓'`);
    // Paste into a box of our own: what the system clipboard now holds.
    await d.executeScript(`
      const box = document.createElement('textarea');
      box.id = 'paste-here';
      box.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:80px;z-index:9999;user-select:text';
      document.body.appendChild(box);
      box.focus();`);
    const box = await d.findElement(By.css('#paste-here'));
    await box.sendKeys(Key.chord(Key.CONTROL, 'v'));
    await waitFor(d, `return document.getElementById('paste-here').value !== ''`);
    const pasted = await d.executeScript(`const b = document.getElementById('paste-here'); b.remove(); return b.value`);
    assert.equal(pasted, logs.join('\n'));
  });

  // Debian's ffmpeg lists NVENC, QSV and VAAPI encoders and five accelerators; without a device
  // every try fails, so nothing but the processor may be offered.
  const noDevice = !fs.existsSync('/dev/dri') && !fs.existsSync('/dev/nvidia0');
  test('without a graphics device only the CPU is offered', { skip: !noDevice && 'this machine has a graphics device' }, async () => {
    const d = app.driver;
    await navigate(d, 'settings');
    const gpus = (await call(d, 'GetGPUInfo')).value;
    assert.deepEqual(gpus.map((g) => g.vendor), ['cpu']);
    const accels = (await call(d, 'GetAccelerators')).value;
    assert.deepEqual(accels.map((a) => a.name), ['cuda', 'vaapi', 'qsv', 'vulkan', 'vdpau']);
    for (const a of accels) {
      assert.equal(a.available, false, a.name);
      assert.notEqual(a.reason, '', a.name);
    }
    const encoders = (await call(d, 'GetHardwareEncoders')).value;
    const nvenc = encoders.find((e) => e.name === 'h264_nvenc');
    assert.equal(nvenc.available, false);
    assert.notEqual(nvenc.reason, '此 ffmpeg 未提供');  // listed, tried and refused
    assert.ok(encoders.every((e) => !e.available));

    await waitFor(d, `return !document.querySelector('${tid('detecting')}')
      && document.querySelectorAll('${tid('adapter')}').length === 1`);
    const select = tid('preferred-accel');
    await waitFor(d, `return document.querySelector('${select}').value === 'cpu'`);
    const options = await d.executeScript(`const s = document.querySelector('${select}');
      return { all: [...s.options].map((o) => o.textContent.trim()), chosen: s.selectedOptions[0].textContent.trim() }`);
    assert.deepEqual(options, { all: ['CPU 软件编码'], chosen: 'CPU 软件编码' });
    screenshot('settings-cpu-only');

    for (const view of ['encode', 'remux', 'burn']) {
      await navigate(d, view);
      await waitFor(d, `return !!document.querySelector('${tid('hw-accel')}')`);
      const values = await d.executeScript(`return [...document.querySelector('${tid('hw-accel')}').options].map((o) => o.value)`);
      assert.deepEqual(values, [''], view);
    }

    // A VAAPI encode asked for anyway is refused for want of the device, and says so.
    const input = makeMedia(path.join(app.work, 'vaapi.mp4'));
    const added = await call(d, 'AddTask', {
      type: 'encode', inputFile: input, outputFile: path.join(app.work, 'vaapi.mkv'),
      encode: { videoCodec: 'h264_vaapi', preset: 'medium', crf: 23, audioCodec: 'copy', width: 64 },
    });
    assert.equal(added.ok, true, added.error);
    await call(d, 'StartTask', added.value);
    let task;
    for (let i = 0; i < 600; i++) {
      task = (await call(d, 'GetTasks')).value.find((t) => t.id === added.value);
      if (['done', 'failed', 'canceled'].includes(task.status)) break;
      await sleep(100);
    }
    assert.equal(task.status, 'failed');
    const at = task.args.indexOf('-vaapi_device');
    assert.ok(at >= 0 && at < task.args.indexOf('-i'), task.args.join(' '));
    assert.equal(task.args[task.args.indexOf('-vf') + 1], 'scale=64:-2,format=nv12,hwupload');
    assert.ok(!task.args.includes('-preset'));
    assert.match(task.error ?? '', /vaapi|VA|device/i);
    assert.ok(!fs.existsSync(path.join(app.work, 'vaapi.mkv')));
  });
});

describe('without tools', () => {
  // The empty work folder as the whole PATH.
  const app = useProgram('nopath', { env: ({ work }) => ({ PATH: work }) });

  test('both boxes say "未检测到" and the banner shows outside settings', async () => {
    const d = app.driver;
    await navigate(d, 'settings');
    await waitFor(d, `return [...document.querySelectorAll('.tool-ver')].map((e) => e.textContent.trim()).join() === '未检测到,未检测到'`);
    assert.equal(await d.executeScript('return !!document.querySelector(".tool-banner")'), false);
    screenshot('settings-no-tools');
    for (const view of ['encode', 'remux', 'burn', 'logs']) {
      await navigate(d, view);
      await waitFor(d, 'return !!document.querySelector(".tool-banner")').catch(() => assert.fail(`no banner on ${view}`));
    }
    await click(d, '.banner-btn');
    await waitFor(d, `return !!document.querySelector('.settings-page') && !document.querySelector('.tool-banner')`);
  });
});
