// The page's frame in the real window: theme kept across starts, header buttons and badge,
// the task drawer, the document guards, and a real encode followed in the drawer.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { call, geometry, screenshot, sleep, useProgram, waitFor, xdo } from './harness.mjs';
import { click, closeDrawer, finishedStatus, makeMedia, openDrawer, probe, settled, text } from './pages.mjs';

const theme = (driver) => driver.executeScript('return document.documentElement.getAttribute("data-theme")');

describe('theme', () => {
  const app = useProgram('theme');

  test('the theme toggle is saved and comes back at the next start', async () => {
    await waitFor(app.driver, 'return document.documentElement.getAttribute("data-theme") === "light"');
    await sleep(2000);
    screenshot('frame-light');
    await click(app.driver, '.theme-btn');
    assert.equal(await theme(app.driver), 'dark');
    const file = path.join(app.dataDir, 'clipwright', 'config.json');
    const saved = await (async () => {
      for (const end = Date.now() + 30000; Date.now() < end; await sleep(100)) {
        if (fs.existsSync(file) && JSON.parse(fs.readFileSync(file, 'utf8')).theme === 'dark') return true;
      }
      return false;
    })();
    assert.ok(saved, 'theme "dark" written to the configuration');
    screenshot('frame-dark');

    await app.restart();
    await waitFor(app.driver, 'return document.documentElement.getAttribute("data-theme") === "dark"');
    assert.equal(await app.driver.executeScript('return document.querySelector(".theme-btn").title'), '亮色模式');
  });
});

describe('frame', () => {
  const app = useProgram('frame');

  test('the settings button opens settings; the badge counts unfinished tasks', async () => {
    await click(app.driver, '.settings-btn');
    await waitFor(app.driver, `return document.querySelector('.nav-item[data-view="settings"]').classList.contains('active')
      && !!document.querySelector('.settings-page')`);
    await click(app.driver, '.nav-item[data-view="encode"]');
    assert.equal(await text(app.driver, '.task-badge'), '');

    // Added but not started: both wait as "pending".
    const clip = makeMedia(path.join(app.work, 'badge.mp4'));
    const ids = [];
    for (const name of ['a.mkv', 'b.mkv']) {
      const r = await call(app.driver, 'AddTask', {
        type: 'encode', inputFile: clip, outputFile: path.join(app.work, name),
        encode: { videoCodec: 'libx264', preset: 'ultrafast', crf: 30, audioCodec: 'aac', audioBitrate: '96k' },
      });
      assert.equal(r.ok, true, r.error);
      ids.push(r.value);
    }
    await waitFor(app.driver, `return document.querySelector('.task-badge')?.textContent.trim() === '2'`);

    // The not-started row's cross takes a task out of the list of work.
    await openDrawer(app.driver);
    assert.equal(await text(app.driver, '.pending-section .section-heading span'), '未开始 (2)');
    await click(app.driver, `.pending-row[data-id="${ids[0]}"] .row-cross`);
    await waitFor(app.driver, `return document.querySelector('.task-badge')?.textContent.trim() === '1'`);
    await click(app.driver, `.pending-row[data-id="${ids[1]}"] .row-cross`);
    await waitFor(app.driver, `return !document.querySelector('.task-badge')`);
    await closeDrawer(app.driver);
  });

  test('the drawer opens by its button and closes by button, outside click and Escape', async () => {
    const isOpen = () => app.driver.executeScript('return !!document.querySelector(".drawer-panel")');
    const closed = 'return !document.querySelector(".drawer-layer")';
    const g = geometry(app.win);
    const closers = [
      ['its cross', () => click(app.driver, '.drawer-close')],
      ['a click outside the panel', async () => {
        const r = await app.driver.executeScript(
          'const r = document.querySelector(".drawer-panel").getBoundingClientRect(); return { x: r.left, y: r.top + r.height / 2 }');
        xdo('mousemove', String(g.x + Math.round(r.x / 2)), String(g.y + Math.round(r.y)));
        xdo('click', '1');
      }],
      ['Escape', () => app.driver.actions().sendKeys(Key.ESCAPE).perform()],
    ];
    for (const [how, close] of closers) {
      await click(app.driver, '.task-btn');
      await settled(app.driver, '.drawer-panel');
      assert.ok(await isOpen(), how);
      await close();
      await waitFor(app.driver, closed, 5000).catch(() => assert.fail(`not closed by ${how}`));
    }
  });

  test('the guards: context menu, Ctrl + wheel, F5, Ctrl+R and a dropped file do nothing', async () => {
    await app.driver.executeScript(`
      window.__marker = 'still here';
      window.__guarded = [];
      for (const type of ['contextmenu', 'wheel', 'keydown', 'drop', 'dragover'])
        window.addEventListener(type, (e) => window.__guarded.push([type, e.key || '', e.defaultPrevented]));`);
    const g = geometry(app.win);
    const start = await app.driver.executeScript('return location.href');
    const zoom = () => app.driver.executeScript('return [window.devicePixelRatio, window.innerWidth]');
    const zoomBefore = await zoom();
    xdo('windowactivate', '--sync', app.win);
    xdo('mousemove', String(g.x + 500), String(g.y + 300));
    xdo('click', '3');
    xdo('keydown', 'ctrl');
    xdo('click', '4');
    xdo('click', '4');
    xdo('keyup', 'ctrl');
    xdo('key', 'F5');
    xdo('key', 'ctrl+r');
    // A file dropped on the page, as the engine delivers it.
    await app.driver.executeScript(`
      const dt = new DataTransfer();
      dt.items.add(new File(['x'], 'dropped.mp4', { type: 'video/mp4' }));
      for (const type of ['dragover', 'drop'])
        document.querySelector('.workspace').dispatchEvent(
          new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));`);
    const seen = await waitFor(app.driver, `
      const g = window.__guarded;
      const has = (t, k) => g.some(([type, key]) => type === t && (!k || key === k));
      return has('contextmenu') && has('wheel') && has('keydown', 'F5') && has('keydown', 'r') && has('drop') && g;`);
    for (const [type, key, prevented] of seen) {
      if (type === 'keydown' && key !== 'F5' && key !== 'r') continue; // the Ctrl press itself
      assert.equal(prevented, true, `${type} ${key} reached the engine's default`);
    }
    screenshot('frame-after-guards');
    assert.equal(await app.driver.executeScript('return window.__marker'), 'still here', 'page reloaded');
    assert.equal(await app.driver.executeScript('return location.href'), start);
    assert.deepEqual(await zoom(), zoomBefore);
    // No menu window opened over the page.
    let menus = '';
    try { menus = xdo('search', '--onlyvisible', '--class', 'clipwright'); } catch { /* none */ }
    assert.ok(menus.split('\n').filter(Boolean).length <= 1, `extra windows: ${menus}`);
  });

  test('a real encode shows in the drawer with a moving bar and ends "完成"', async () => {
    const clip = makeMedia(path.join(app.work, 'moving.mp4'), { seconds: 20, size: '640x360' });
    const output = path.join(app.work, 'moving.mkv');
    // Every width the running card's bar takes.
    await app.driver.executeScript(`
      window.__widths = [];
      const look = () => {
        const fill = document.querySelector('.run-card .progress-fill');
        if (fill) {
          // As drawn: the fill's width against its track's, whatever property moves it.
          const w = Math.round((fill.getBoundingClientRect().width * 1000)
            / fill.parentElement.getBoundingClientRect().width) / 10;
          if (window.__widths.at(-1) !== w) window.__widths.push(w);
        }
        window.__look = requestAnimationFrame(look);
      };
      look();`);
    await openDrawer(app.driver);
    // Software decoding: visiting settings may have picked an accelerator this machine lacks.
    await call(app.driver, 'SetHWAccel', '');
    const added = await call(app.driver, 'AddTask', {
      type: 'encode', inputFile: clip, outputFile: output,
      encode: { videoCodec: 'libx264', preset: 'slow', crf: 23, audioCodec: 'aac', audioBitrate: '128k' },
    });
    assert.equal(added.ok, true, added.error);
    assert.deepEqual(await call(app.driver, 'StartTask', added.value), { ok: true });
    await waitFor(app.driver, `return window.__widths.some((w) => w > 0 && w < 100)`, 60000).catch(async (e) => {
      const all = (await call(app.driver, 'GetTasks')).value.map((t) => [t.id, t.status, t.error]);
      throw new Error(`${e.message}; tasks ${JSON.stringify(all)}; widths ${await app.driver.executeScript('return window.__widths.slice(-5)')}`);
    });
    screenshot('frame-drawer-running');
    assert.equal(await finishedStatus(app.driver, added.value), '完成');
    screenshot('frame-drawer-done');
    const widths = await app.driver.executeScript('cancelAnimationFrame(window.__look); return window.__widths');
    const between = widths.filter((w) => w > 0 && w < 100);
    assert.ok(between.length >= 2, `bar did not move: ${widths}`);
    for (let i = 1; i < between.length; i++) assert.ok(between[i] >= between[i - 1], `bar went back: ${widths}`);
    assert.deepEqual(probe(output).streams.map((s) => s.codec_name), ['h264', 'aac']);
    await closeDrawer(app.driver);
  });
});
