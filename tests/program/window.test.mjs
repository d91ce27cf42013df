// Window control, drag region, resize edges, native dialogs and quitting, in the real window.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { call, geometry, mainWindow, screenshot, sleep, useProgram, xdo } from './harness.mjs';

async function until(check, what, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await sleep(100);
  }
}

// Drags with the primary button from one screen point to another, in small steps.
async function drag(from, to) {
  xdo('mousemove', String(from.x), String(from.y));
  await sleep(200);
  xdo('mousedown', '1');
  await sleep(150);
  for (let i = 1; i <= 5; i++) {
    const x = Math.round(from.x + ((to.x - from.x) * i) / 5);
    const y = Math.round(from.y + ((to.y - from.y) * i) / 5);
    xdo('mousemove', String(x), String(y));
    await sleep(80);
  }
  await sleep(200);
  xdo('mouseup', '1');
  await sleep(400);
}

describe('window', () => {
  const app = useProgram('window');

  test('opens frameless at its size with the page', async () => {
    const g = geometry(app.win);
    assert.deepEqual([g.width, g.height], [1100, 750]);
    screenshot('window-opened');
  });

  test('MaximizeWindow toggles and IsMaximised follows', async () => {
    const normal = geometry(app.win);
    assert.deepEqual(await call(app.driver, 'IsMaximised'), { ok: true, value: false });
    await call(app.driver, 'MaximizeWindow');
    assert.deepEqual(await call(app.driver, 'IsMaximised'), { ok: true, value: true });
    await until(() => geometry(app.win).width > normal.width, 'maximised size');
    screenshot('window-maximised');
    await call(app.driver, 'MaximizeWindow');
    assert.deepEqual(await call(app.driver, 'IsMaximised'), { ok: true, value: false });
    await until(() => geometry(app.win).width === normal.width, 'restored size');
  });

  test('a drag region moves the window', async () => {
    const start = geometry(app.win);
    const rect = await app.driver.executeScript(`
      for (const el of document.querySelectorAll('*')) {
        if (getComputedStyle(el).getPropertyValue('--app-region').trim() !== 'drag') continue;
        const r = el.getBoundingClientRect();
        if (r.width > 40 && r.height > 10) return { x: r.left + 20, y: r.top + r.height / 2 };
      }
      return null;`);
    assert.ok(rect, 'the page marks a drag region');
    const from = { x: start.x + Math.round(rect.x), y: start.y + Math.round(rect.y) };
    await drag(from, { x: from.x + 60, y: from.y + 40 });
    const moved = geometry(app.win);
    assert.ok(moved.x !== start.x || moved.y !== start.y, `moved from ${JSON.stringify(start)}`);
    assert.deepEqual([moved.width, moved.height], [start.width, start.height]);
  });

  test('an edge resizes the window and the minimum size holds', async () => {
    const g = geometry(app.win);
    const corner = { x: g.x + g.width - 2, y: g.y + g.height - 2 };
    await drag(corner, { x: corner.x + 60, y: corner.y + 30 });
    const bigger = geometry(app.win);
    assert.ok(bigger.width > g.width && bigger.height > g.height, JSON.stringify(bigger));
    const c2 = { x: bigger.x + bigger.width - 2, y: bigger.y + bigger.height - 2 };
    await drag(c2, { x: bigger.x + 200, y: bigger.y + 150 });
    const smallest = geometry(app.win);
    assert.deepEqual([smallest.width, smallest.height], [800, 600]);
  });

  test('MinimizeWindow hides the window', async () => {
    await call(app.driver, 'MinimizeWindow');
    await until(() => {
      try {
        return !xdo('search', '--onlyvisible', '--name', '^Clipwright$');
      } catch {
        return true;  // xdotool exits non-zero when nothing matches
      }
    }, 'window hidden');
    xdo('windowactivate', app.win);
    await mainWindow();
  });
});

describe('dialogs', () => {
  const app = useProgram('dialogs');

  // Starts a dialog method, waits for its window, does `answer` there and returns the reply.
  async function withDialog(title, method, args, answer) {
    const pending = call(app.driver, method, ...args);
    const id = await until(() => {
      try {
        return xdo('search', '--onlyvisible', '--name', title).split('\n')[0];
      } catch {
        return null;
      }
    }, `dialog ${title}`, 15000);
    await sleep(700);
    screenshot(`dialog-${method}`);
    await answer(id);
    return pending;
  }

  test('SelectInputFile returns the typed path; cancelling returns ""', async () => {
    const file = path.join(app.work, 'input.mp4');
    fs.writeFileSync(file, '');
    const chosen = await withDialog('选择输入文件', 'SelectInputFile', [], async () => {
      xdo('key', 'ctrl+l');
      await sleep(200);
      xdo('type', '--delay', '20', file);
      await sleep(300);
      xdo('key', 'Return');
    });
    assert.deepEqual(chosen, { ok: true, value: file });
    const cancelled = await withDialog('选择输入文件', 'SelectInputFile', [], async () => {
      xdo('key', 'Escape');
    });
    assert.deepEqual(cancelled, { ok: true, value: '' });
  });

  test('SelectOutputFile opens with the proposed name and adds the filter extension', async () => {
    const proposed = await withDialog('选择输出文件', 'SelectOutputFile', ['output.mp4'], async () => {
      xdo('key', 'Return');
    });
    assert.equal(proposed.ok, true);
    assert.equal(path.basename(proposed.value), 'output.mp4');
    // A name typed without an extension gets the selected filter's.
    const typed = await withDialog('选择输出文件', 'SelectOutputFile', ['output.mp4'], async () => {
      xdo('key', 'ctrl+a');
      xdo('type', '--delay', '20', path.join(app.work, 'clip'));
      await sleep(300);
      xdo('key', 'Return');
    });
    assert.deepEqual(typed, { ok: true, value: path.join(app.work, 'clip.mp4') });
  });

  test('SelectOutputDir returns the chosen folder', async () => {
    const chosen = await withDialog('选择默认输出目录', 'SelectOutputDir', [], async () => {
      // The dialog opens on the recent files, where no folder can be chosen: go home first.
      xdo('key', 'alt+Home');
      await sleep(400);
      xdo('key', 'ctrl+l');
      await sleep(200);
      xdo('type', '--delay', '20', app.work);
      await sleep(500);
      xdo('key', 'Return');
    });
    assert.equal(chosen.ok, true);
    assert.equal(chosen.value.replace(/\/$/, ''), app.work);
  });
});

describe('quitting', () => {
  const app = useProgram('quitting');

  test('CloseWindow ends the program', async () => {
    const pid = Number(xdo('getwindowpid', app.win));
    assert.ok(pid > 0);
    // The call may not get its answer: the program is gone by then.
    app.driver.executeScript('window.clipwright.App.CloseWindow()').catch(() => {});
    await until(() => {
      try {
        process.kill(pid, 0);
        return false;
      } catch {
        return true;
      }
    }, 'program ended', 10000);
  });
});
