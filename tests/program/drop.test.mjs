// Files and folders dragged from another program onto the window: a real drag through the X
// server from a small GTK drag source (built here), moved with xdotool, taken by the shell's drop
// handler and handed to the page.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { describe, test } from 'node:test';
import { geometry, screenshot, sleep, sourceDir, until, useProgram, waitFor, xdo } from './harness.mjs';
import { makeMedia, navigate, tid } from './pages.mjs';

/** Builds the drag source into `dir`; its path. */
function buildDragSource(dir) {
  const out = path.join(dir, 'drag_source');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gtk+-3.0'], { encoding: 'utf8' }).trim().split(/\s+/);
  execFileSync('cc', ['-o', out, path.join(sourceDir, 'tests', 'program', 'drag_source.c'), ...flags]);
  return out;
}

/**
 * Drags `uris` from a new drag source window onto the element `css` of the page: the button goes
 * down on the source, the pointer moves over in steps, and the button goes up over the element.
 * `whileOver` runs while the drag is over the window, before the drop.
 */
async function dragOnto(app, source, uris, css, whileOver) {
  const child = spawn(source, uris, { stdio: 'ignore' });
  const ended = new Promise((resolve) => child.once('exit', resolve));
  try {
    const win = await until('the drag source window', () => {
      try {
        return xdo('search', '--onlyvisible', '--name', '^cw-drag-source$').split('\n').filter(Boolean)[0];
      } catch { return ''; }
    }, 30000);
    xdo('windowmove', '--sync', win, '1400', '820');
    await sleep(300);
    const from = geometry(win);
    const main = geometry(app.win);
    const rect = await app.driver.executeScript(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`, css);
    const to = { x: Math.round(main.x + rect.x), y: Math.round(main.y + rect.y) };
    const sx = from.x + 80;
    const sy = from.y + 60;
    xdo('mousemove', '--sync', String(sx), String(sy));
    await sleep(200);
    xdo('mousedown', '1');
    await sleep(200);
    // Past the drag threshold first, then across in steps, as a hand moves.
    for (let i = 1; i <= 4; i++) {
      xdo('mousemove', String(sx - i * 5), String(sy - i * 5));
      await sleep(60);
    }
    const steps = 12;
    for (let i = 1; i <= steps; i++) {
      const x = Math.round(sx + ((to.x - sx) * i) / steps);
      const y = Math.round(sy + ((to.y - sy) * i) / steps);
      xdo('mousemove', String(x), String(y));
      await sleep(80);
    }
    xdo('mousemove', String(to.x + 1), String(to.y + 1));
    await sleep(150);
    await whileOver?.();
    xdo('mouseup', '1');
    await ended;
  } finally {
    if (child.exitCode === null) child.kill('SIGTERM');
    xdo('mousemove', '0', '0'); // off the window again, where the driver's clicks expect it
  }
}

const fileUri = (p) => pathToFileURL(p).href;

describe('dropping files and folders', () => {
  const app = useProgram('drop');
  let source = '';

  test('two files and a folder dropped on the encode page become a batch of the folder\'s media in natural order', async () => {
    source = buildDragSource(app.work);
    const dir = path.join(app.work, 'in');
    const show = path.join(dir, 'show');
    fs.mkdirSync(path.join(show, 'more'), { recursive: true });
    for (const f of ['a.mp4', 'b.mkv', 'show/ep10.mp4', 'show/ep2.mp4', 'show/.hidden.mp4', 'show/more/x.mp4'])
      makeMedia(path.join(dir, f), { seconds: 1, size: '160x120' });
    fs.writeFileSync(path.join(show, 'notes.txt'), 'not media');
    fs.symlinkSync(show, path.join(show, 'more', 'loop'));
    await navigate(app.driver, 'encode');
    let zone = false;
    await dragOnto(app, source, [path.join(dir, 'a.mp4'), path.join(dir, 'b.mkv'), show].map(fileUri),
      tid('input-choose'), async () => {
        zone = await until('the drop zone', () => app.driver.executeScript(
          `return !!document.querySelector('[data-testid="drop-zone"]')`), 15000);
        screenshot('drop-zone');
      });
    assert.ok(zone);
    await waitFor(app.driver, `return document.querySelectorAll('[data-testid^="batch-row-"]').length === 5
      && !document.querySelector('[data-testid="drop-zone"]')`, 60000);
    const rows = await app.driver.executeScript(
      `return [...document.querySelectorAll('[data-testid^="batch-row-"]')].map((r) => r.textContent)`);
    const names = ['a.mp4', 'b.mkv', 'ep2.mp4', 'ep10.mp4', 'x.mp4'];
    names.forEach((n, i) => assert.ok(rows[i].includes(n), `row ${i}: ${rows[i]} should be ${n}`));
    screenshot('drop-batch');
  });

  test('a web address and a text file are refused with their reasons', async () => {
    const notes = path.join(app.work, 'notes.txt');
    fs.writeFileSync(notes, 'text');
    await navigate(app.driver, 'encode');
    await dragOnto(app, source, ['http://example.com/v.mp4', fileUri(notes)], tid('input-choose'));
    const told = await until('the refusal', () => app.driver.executeScript(
      `const t = document.body.innerText; return t.includes('http://example.com/v.mp4') ? t : ''`), 30000);
    assert.match(told, /http:\/\/example\.com\/v\.mp4：不是本机上的文件/);
    assert.ok(told.includes(`${notes}：不是媒体文件`), told);
    screenshot('drop-refused');
  });
});
