// The interface language in the real program: the system's locale chooses it, the setting
// overrides it at once, and the back end's own texts follow.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';
import { call, screenshot, useProgram, waitFor } from './harness.mjs';

const HAN = /[\u3400-\u9fff]/;

const sidebarText = (d) => d.executeScript(
  "return [...document.querySelectorAll('.nav-item')].map((e) => e.textContent.trim()).join(' ')");

describe('an English desktop', () => {
  const app = useProgram('language-en', { env: { LANG: 'en_US.UTF-8', LC_ALL: '' } });

  test('the page and the back end speak English, and the setting turns both to Chinese', async () => {
    const d = app.driver;
    assert.deepEqual((await call(d, 'GetLanguage')).value, { setting: 'system', language: 'en' });
    await waitFor(d, "return document.documentElement.lang === 'en'");
    assert.doesNotMatch(await sidebarText(d), HAN);
    const missing = path.join(app.work, 'missing.mkv');
    const failed = await call(d, 'GetMediaInfo', missing);
    assert.equal(failed.ok, false);
    assert.match(failed.error, new RegExp(missing.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
    assert.doesNotMatch(failed.error, HAN);
    screenshot('language-en');

    assert.equal((await call(d, 'SaveConfig', 'language', 'zh')).ok, true);
    assert.deepEqual((await call(d, 'GetLanguage')).value, { setting: 'zh', language: 'zh' });
    const again = await call(d, 'GetMediaInfo', missing);
    assert.match(again.error, HAN);
  });
});

describe('a desktop whose locale names no language', () => {
  const app = useProgram('language-c', { env: { LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' } });

  test('stays in Chinese', async () => {
    const d = app.driver;
    assert.deepEqual((await call(d, 'GetLanguage')).value, { setting: 'system', language: 'zh' });
    await waitFor(d, "return document.documentElement.lang === 'zh-CN'");
    assert.match(await sidebarText(d), HAN);
  });
});
