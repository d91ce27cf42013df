// Driving the page like a user: clicks on the real buttons, native dialogs answered by typing a
// path, the task drawer, media made and checked with the real ffmpeg/ffprobe.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { screenshot, sleep, waitFor, xdo } from './harness.mjs';

/** CSS selector of a data-testid. */
export const tid = (id) => `[data-testid="${id}"]`;

/** The element for a CSS selector, waiting until it is in the document. */
export async function find(driver, css, ms = 30000) {
  await waitFor(driver, `return !!document.querySelector(${JSON.stringify(css)})`, ms);
  return driver.findElement(By.css(css));
}

// The input's picture arrives after the summary and pushes the form down: a click aimed before
// it lands would hit whatever moved under the element's old place.
const pictureSettled = `return !document.querySelector('.stream-info[data-frame="waiting"]') &&
  Array.from(document.querySelectorAll('[data-testid="input-frame"]')).every((i) => i.complete)`;

/**
 * Clicks the element for a CSS selector, scrolled into view first as a user would: the driver
 * does not scroll an inner area such as the log page's tab rows. Waits for the input's picture.
 */
export async function click(driver, css) {
  await waitFor(driver, pictureSettled);
  const el = await find(driver, css);
  await driver.executeScript('arguments[0].scrollIntoView({ block: "nearest", inline: "nearest" })', el);
  await stillAt(driver, el);
  await el.click();
}

// Rows, summaries and forecasts arrive while a test goes on and move what is below them: the
// click is aimed once the element has stayed put for a few frames.
async function stillAt(driver, el) {
  const where = () => driver.executeScript(
    'const r = arguments[0].getBoundingClientRect(); return `${r.x},${r.y},${r.width},${r.height}`', el);
  let last = await where();
  for (let same = 0, end = Date.now() + 5000; same < 3 && Date.now() < end;) {
    await sleep(50);
    const now = await where();
    same = now === last ? same + 1 : 0;
    last = now;
  }
}

/**
 * Clicks `buttonCss` and waits for the native dialog titled `title`: its window id. A click the
 * page never took (something moved under it) is made once more, only after a long wait, so that
 * a dialog slow to open is not asked for twice. `clicking` is the click's own promise, to await
 * once the dialog is answered.
 */
export async function openDialog(driver, buttonCss, title) {
  const clicking = click(driver, buttonCss);
  try {
    return { clicking, id: await dialogWindow(title, 15000) };
  } catch {
    screenshot(`no-dialog-yet`);
    clicking.catch(() => {});
    const again = click(driver, buttonCss);
    return { clicking: again, id: await dialogWindow(title) };
  }
}

/**
 * Chooses a toggle (a radio button, or a button that shows `aria-pressed`) and waits until it is
 * on. Under load a click can land while rows arriving above move the page; it is made again,
 * which changes nothing once the choice has taken.
 */
export async function pick(driver, css) {
  const on = `const e = document.querySelector(${JSON.stringify(css)});
    return !!e && (e.checked === true || e.getAttribute('aria-pressed') === 'true')`;
  for (let tries = 1; ; tries++) {
    await click(driver, css);
    try {
      await waitFor(driver, on, 5000);
      return;
    } catch (e) {
      if (tries === 3) throw e;
    }
  }
}

/** Text of the element for a CSS selector ("" when absent). */
export function text(driver, css) {
  return driver.executeScript(
    `const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : ''`, css);
}

/** Value of a form element. */
export function value(driver, css) {
  return driver.executeScript(`return document.querySelector(arguments[0]).value`, css);
}

/** Opens a view through the sidebar and waits until it shows. */
export async function navigate(driver, view) {
  await click(driver, `.nav-item[data-view="${view}"]`);
  await waitFor(driver, `return document.querySelector('.nav-item[data-view="${view}"]')
    .classList.contains('active')`);
}

/** Picks the option with `optionValue` in a select, by clicking it as a user does. */
export async function choose(driver, selectCss, optionValue) {
  const option = await find(driver, `${selectCss} option[value="${optionValue}"]`);
  await option.click();
  await waitFor(driver,
    `return document.querySelector(${JSON.stringify(selectCss)}).value === ${JSON.stringify(optionValue)}`);
}

/** Replaces the text of an input box as a user does: select all, delete, type. */
export async function typeInto(driver, css, text) {
  const el = await find(driver, css);
  await el.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  if (text !== '') await el.sendKeys(text);
}

// Polls without blocking: the click that opens the dialog still has requests to send.
export async function dialogWindow(title, ms = 30000) {
  const end = Date.now() + ms;
  let id = '';
  while (!id) {
    try {
      id = xdo('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
    } catch {
      if (Date.now() > end) throw new Error(`no dialog "${title}"`);
      await sleep(100);
    }
  }
  await sleep(400);
  xdo('windowactivate', '--sync', id);
  // Keys typed before the dialog holds the input focus would reach the page (Ctrl+L opens the
  // task drawer there).
  const focusEnd = Date.now() + 10000;
  for (;;) {
    let focused = '';
    try { focused = xdo('getwindowfocus').trim(); } catch { /* none yet */ }
    if (focused === id || Date.now() > focusEnd) break;
    await sleep(50);
  }
  await sleep(150);
  return id;
}

export async function dialogGone(title, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      xdo('search', '--onlyvisible', '--name', `^${title}$`);
    } catch {
      return; // nothing matches any more
    }
    if (Date.now() > end) {
      screenshot(`dialog-stayed-open`);
      throw new Error(`dialog "${title}" stayed open`);
    }
    await sleep(100);
  }
}

/**
 * Clicks `buttonCss`, waits for the native dialog titled `title` and answers it: an open or
 * folder dialog through its location box, a save dialog through its name box (a full path
 * typed there names the folder too). `file` null cancels with Escape.
 */
export async function answerDialog(driver, buttonCss, title, file, { save = false } = {}) {
  // The click returns while the dialog runs; the page's call resolves once it closes.
  const { clicking } = await openDialog(driver, buttonCss, title);
  if (file === null) {
    xdo('key', 'Escape');
  } else {
    xdo('key', save ? 'ctrl+a' : 'ctrl+l');
    await sleep(150);
    xdo('type', '--delay', '15', file);
    await sleep(250);
    xdo('key', 'Return');
    // A folder typed with its final slash is first opened; the second Return chooses it. Only
    // then: a Return that lands after the dialog closed would press the page's focused button.
    if (file.endsWith('/')) await dialogGone(title, 1500).catch(() => xdo('key', 'Return'));
  }
  await dialogGone(title);
  await clicking;
}

/**
 * Clicks `buttonCss` and chooses `folder` in the folder dialog that opens. The dialog starts on
 * the recent files, where no folder can be chosen, so it goes to the home folder first.
 */
export async function answerFolderDialog(driver, buttonCss, title, folder) {
  const { clicking } = await openDialog(driver, buttonCss, title);
  xdo('key', 'alt+Home');
  await sleep(400);
  xdo('key', 'ctrl+l');
  await sleep(200);
  xdo('type', '--delay', '15', folder);
  await sleep(500);
  xdo('key', 'Return');
  await dialogGone(title);
  await clicking;
}

/** Opens the task drawer by its header button (no-op when open). */
export async function openDrawer(driver) {
  if (await driver.executeScript(`return !!document.querySelector('.drawer-panel')`)) return;
  await click(driver, '.task-btn');
  await settled(driver, '.drawer-panel');
}

/** Waits until `css` is in the document and no transition or animation runs on the page. */
export function settled(driver, css) {
  return waitFor(driver, `return !!document.querySelector(${JSON.stringify(css)})
    && document.getAnimations().every((a) => a.playState !== 'running')`);
}

/** Closes the drawer with Escape (no-op when closed). */
export async function closeDrawer(driver) {
  if (!(await driver.executeScript(`return !!document.querySelector('.drawer-panel')`))) return;
  await driver.executeScript(
    `document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`);
  await waitFor(driver, `return !document.querySelector('.drawer-layer')`);
}

/**
 * Waits until the drawer lists the task `id` as finished and returns its status label ("完成",
 * "失败", "取消"). Only the newest 20 finished rows are listed, which is plenty here.
 */
export async function finishedStatus(driver, id, ms = 120000) {
  return waitFor(driver, `
    const row = [...document.querySelectorAll('.finished-item')].find((r) => r.dataset.id === ${JSON.stringify(id)});
    return row ? row.querySelector('.status-badge').textContent.trim() : '';`, ms);
}

/** The task list as the back end holds it. */
export async function tasks(driver) {
  const r = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.clipwright.App.GetTasks().then((v) => done(v || []), () => done([]));`);
  return r;
}

/**
 * Clicks the page's submit button and returns the id of the one task it added: the id the back
 * end holds now that it did not hold before the click.
 */
export async function submitTask(driver, ms = 30000) {
  const before = new Set((await tasks(driver)).map((t) => t.id));
  await click(driver, tid('submit'));
  const end = Date.now() + ms;
  for (;;) {
    const added = (await tasks(driver)).map((t) => t.id).filter((id) => !before.has(id));
    if (added.length > 1) throw new Error(`one submission added ${added.length} tasks`);
    if (added.length === 1) return added[0];
    if (Date.now() > end) throw new Error('the submission added no task');
    await sleep(100);
  }
}

/** Makes a clip with the real ffmpeg: testsrc2 video and a sine tone, optional subtitle track. */
export function makeMedia(file, { seconds = 2, size = '320x240', rate = 25, subtitle = null, video = 'libx264' } = {}) {
  const args = ['-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=${rate}:duration=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`];
  if (subtitle) args.push('-i', subtitle);
  args.push('-map', '0:v', '-map', '1:a');
  if (subtitle) args.push('-map', '2:s', '-c:s', file.endsWith('.mp4') ? 'mov_text' : 'srt');
  args.push('-c:v', video, ...(video === 'libx264' ? ['-preset', 'ultrafast'] : []), '-pix_fmt', 'yuv420p', '-c:a', 'aac',
    '-shortest', file);
  execFileSync('ffmpeg', args);
  return file;
}

/** Writes a small SubRip file with one cue per second. */
export function writeSrt(file, cues = 2, label = 'Hello') {
  const t = (s) => `00:00:${String(s).padStart(2, '0')},000`;
  const body = Array.from({ length: cues }, (_, i) =>
    `${i + 1}\n${t(i)} --> ${t(i + 1)}\n${label} ${i + 1}\n`).join('\n');
  fs.writeFileSync(file, body);
  return file;
}

/** Writes a small ASS file with one dialogue line per second. */
export function writeAss(file, cues = 2) {
  const t = (s) => `0:00:${String(s).padStart(2, '0')}.00`;
  const events = Array.from({ length: cues }, (_, i) =>
    `Dialogue: 0,${t(i)},${t(i + 1)},Default,,0,0,0,,ASS line ${i + 1}`).join('\n');
  fs.writeFileSync(file, `[Script Info]
ScriptType: v4.00+
PlayResX: 320
PlayResY: 240

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,DejaVu Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
${events}
`);
  return file;
}

/** ffprobe's view of a file: { streams, format }. */
export function probe(file) {
  return JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-print_format', 'json',
    '-show_streams', '-show_format', file], { encoding: 'utf8' }));
}

/** Frame rate of a stream as a number ("25/1" → 25). */
export function rate(stream) {
  const [n, d] = stream.r_frame_rate.split('/').map(Number);
  return d ? n / d : 0;
}

/** Names in a folder other than `keep`: leftovers of a run such as temporary subtitle copies. */
export function leftovers(dir, keep) {
  return fs.readdirSync(dir).filter((n) => !keep.includes(n)).sort();
}

/** Waits until a form element holds `expected`; on timeout fails showing what it holds. */
export async function expectValue(driver, css, expected, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await driver.executeScript(
      `const e = document.querySelector(arguments[0]); return e ? e.value : null`, css);
    if (v === expected) return;
    if (Date.now() > end) throw new Error(`${css}: expected ${JSON.stringify(expected)}, holds ${JSON.stringify(v)}`);
    await sleep(100);
  }
}
