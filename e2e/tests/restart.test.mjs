// The window-geometry plugin: size and position survive a restart.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';

after(stopAll);

test('window size and position survive a restart', async () => {
  const first = await startProgram();
  await first.waitForPage();
  await first.waitFor(() => first.x11Window()?.mapped, 'the window to be shown');
  await first.driver.manage().window().setRect({ x: 130, y: 90, width: 1000, height: 640 });
  await first.waitFor(() => {
    const w = first.x11Window();
    return w.width === 1000 && w.height === 640 && w.x === 130 && w.y === 90;
  }, 'the window to move and resize');
  await first.close();
  await first.stop();
  const saved = JSON.parse(fs.readFileSync(path.join(first.profile.appConfig, '.window-state.json'), 'utf8'));
  assert.deepEqual(saved, { main: { width: 1000, height: 640, x: 130, y: 90 } });

  const second = await startProgram({ profile: first.profile });
  await second.waitForPage();
  const w = await second.waitFor(() => second.x11Window()?.mapped && second.x11Window(), 'the window to be shown');
  assert.deepEqual([w.x, w.y, w.width, w.height], [130, 90, 1000, 640]);
  await second.stop();
});

test('the window cannot be made smaller than 880 by 560', async () => {
  const app = await startProgram();
  await app.waitForPage();
  await app.waitFor(() => app.x11Window()?.mapped, 'the window to be shown');
  try {
    await app.driver.manage().window().setRect({ width: 400, height: 300 });
  } catch {
    // a refused size is fine too: what counts is the size the window has
  }
  const w = app.x11Window();
  assert.ok(w.width >= 880 && w.height >= 560, JSON.stringify(w));
  await app.stop();
});
