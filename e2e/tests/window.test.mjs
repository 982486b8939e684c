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
