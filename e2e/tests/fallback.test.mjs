// A page that never finishes loading: the set-up hook's fallback still shows the window.
// CORVANE_TEST_STALL_PAGE (honoured only with --automation) keeps the entry document's
// request open for ever.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';

after(stopAll);

test('window is shown by the fallback when the page never finishes loading', async () => {
  // Taken before the program starts: the fallback cannot show the window sooner than 3 s
  // after this, and a window shown on the page's start of loading would be seen earlier.
  const started = Date.now();
  const app = await startProgram({ env: { CORVANE_TEST_STALL_PAGE: '1' } });
  const w = await app.waitFor(() => app.x11Window()?.mapped && app.x11Window(), 'the fallback to show the window');
  const shownAfter = Date.now() - started;
  assert.ok(shownAfter >= 3000, `the window was shown ${shownAfter} ms after start`);
  assert.equal(w.title, 'Corvane');
  assert.equal(w.width, 1100);
  assert.equal(w.height, 720);
  await app.stop();
});
