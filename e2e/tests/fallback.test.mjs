// A page that never finishes loading: the set-up hook's fallback still shows the window.
// CORVANE_TEST_STALL_PAGE (honoured only with --automation) keeps the entry document's
// request open for ever.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';

after(stopAll);

test('window is shown by the fallback when the page never finishes loading', async () => {
  const app = await startProgram({ env: { CORVANE_TEST_STALL_PAGE: '1' } });
  const w = await app.waitFor(() => app.x11Window()?.mapped && app.x11Window(), 'the fallback to show the window');
  assert.equal(w.width, 1100);
  assert.equal(w.height, 720);
  await app.stop();
});
