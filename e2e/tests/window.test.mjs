// The main window: shown once the page has loaded, a screenshot of it, and its size and
// position kept across a restart.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';

after(stopAll);

test('window becomes visible and focused when the page has loaded', async () => {
  const app = await startProgram();
  await app.waitForPage();
  const w = await app.waitFor(() => app.x11Window()?.mapped && app.x11Window(), 'the window to be mapped');
  assert.equal(w.title, 'Corvane');
  assert.equal(w.width, 1100);
  assert.equal(w.height, 720);
  // The page-load hook also gives the window the focus (the fallback does not).
  await app.waitFor(() => app.script('return document.hasFocus()'), 'the page to have the focus');
  const file = await app.screenshot('window-loaded');
  assert.ok(file.endsWith('.png'));

  // A reload of the page leaves the window as it is, and the new page talks to the program.
  await app.script('window.__before_reload = true');
  await app.driver.navigate().refresh();
  await app.waitFor(async () => (await app.script('return !window.__before_reload && document.readyState === "complete" && !!window.__CORVANE__')), 'the reloaded page');
  const after = app.x11Window();
  assert.deepEqual([after.mapped, after.width, after.height], [true, 1100, 720]);
  assert.equal((await app.invoke('list_hosts')).ok, true);
  await app.stop();
});

test('the window starts dark; the page may switch its theme, and nothing else of the window', async () => {
  const app = await startProgram();
  await app.waitForPage();
  const dark = () => app.script('return matchMedia("(prefers-color-scheme: dark)").matches');
  assert.equal(await dark(), true);
  const setTheme = (theme) => app.invoke('plugin:window|set_theme', { theme });
  assert.deepEqual(await setTheme('light'), { ok: true, value: null });
  await app.waitFor(async () => !(await dark()), 'the light theme');
  assert.deepEqual(await setTheme(null), { ok: true, value: null }); // back to the configured theme
  await app.waitFor(dark, 'the dark theme again');
  assert.deepEqual(await setTheme('purple'), { ok: false, error: 'unknown theme "purple"' });
  for (const op of ['plugin:window|close', 'plugin:window|set_size', 'plugin:window|hide', 'plugin:webview|print']) {
    assert.deepEqual(await app.invoke(op), { ok: false, error: `${op} not allowed` });
  }
  assert.equal(app.x11Window().mapped, true);
  await app.stop();
});
