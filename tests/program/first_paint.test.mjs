// The first picture of the window is the page, its ground and its title: never an empty window.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { artifacts, program, sleep, useProgram, xdo } from './harness.mjs';

// Colour of one pixel as "r,g,b" (0-255).
function pixel(file, x, y) {
  const out = execFileSync('convert', [file, '-format', `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, 'info:'], { encoding: 'utf8' });
  return out.trim();
}

// Darkest grey level (0-1) in a rectangle.
function darkest(file, w, h, x, y) {
  const out = execFileSync('convert', [file, '-crop', `${w}x${h}+${x}+${y}`, '-colorspace', 'Gray', '-format', '%[fx:minima.r]', 'info:'], { encoding: 'utf8' });
  return Number(out.trim());
}

// The window must be caught the moment it shows: the test starts the program itself, without the
// driver, and takes only the folders.
const app = useProgram('paint', { start: false });

test('the window is mapped with the page already drawn', async () => {
  const child = spawn(program, [], {
    env: { ...process.env, XDG_CONFIG_HOME: app.dataDir, GSETTINGS_BACKEND: 'memory' },
    stdio: 'ignore',
  });
  try {
    // Catch the window as soon as the X server has it visible, and take its picture at once.
    let win = '';
    const end = Date.now() + 60000;
    while (!win) {
      try {
        win = xdo('search', '--onlyvisible', '--name', '^Clipwright$').split('\n')[0];
      } catch { /* not yet */ }
      assert.ok(Date.now() < end, 'the window appears');
      if (!win) await sleep(5);
    }
    fs.mkdirSync(artifacts, { recursive: true });
    const file = path.join(artifacts, 'first-frame.png');
    execFileSync('import', ['-window', win, file]);
    // The header's own colour (not the ground the window shows before the page's first frame),
    // the title's dark letters on it, and the page's ground below the forms.
    assert.equal(pixel(file, 600, 8), '245,246,248', 'header drawn');
    assert.ok(darkest(file, 110, 20, 40, 14) < 0.3, 'title drawn');
    assert.equal(pixel(file, 1090, 740), '232,236,241', 'page ground drawn');
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
  }
});
