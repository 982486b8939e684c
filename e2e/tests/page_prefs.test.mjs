// Preferences through the real program: the theme survives a restart through
// settings.json, and streamer mode masks the addresses on the palette's rows.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { mask } from '../../frontend/src/lib/mask.js';
import { chord, clickTitled, settle, HOSTS_TOML, Key, paletteHostRows, paletteOpen, press, themeOf, waitForHosts } from './page_fixture.mjs';

after(stopAll);

const settingsFile = (app) => path.join(app.profile.appConfig, 'settings.json');
const readSettings = (app) => JSON.parse(fs.readFileSync(settingsFile(app), 'utf8'));

test('the theme toggle survives a restart through settings.json', async () => {
  let app = await startProgram({ files: { 'hosts.toml': HOSTS_TOML } });
  await app.waitForPage();
  assert.equal(await themeOf(app), 'dark');
  await clickTitled(app, 'Switch to light theme');
  await app.waitFor(async () => (await themeOf(app)) === 'light', 'the light theme');
  await app.waitFor(() => fs.existsSync(settingsFile(app)) && readSettings(app).theme === 'light', 'settings.json to hold the theme');
  const profile = app.profile;
  await app.stop();

  app = await startProgram({ profile });
  await app.waitForPage();
  await app.waitFor(async () => (await themeOf(app)) === 'light', 'the light theme after the restart');
  assert.equal(await app.script('return localStorage.getItem("corvane-theme")'), 'light');

  // The file wins over local storage at start-up.
  await app.script('localStorage.setItem("corvane-theme", "dark")');
  await app.stop();
  app = await startProgram({ profile });
  await app.waitForPage();
  await app.waitFor(async () => (await themeOf(app)) === 'light', 'the theme of settings.json');
  await app.waitFor(
    () => app.script('return localStorage.getItem("corvane-theme") === "light"'),
    'local storage to follow the file',
  );
  await app.stop();
});

test('streamer mode masks the host addresses on the palette rows', async () => {
  const app = await startProgram({ files: { 'hosts.toml': HOSTS_TOML } });
  await app.waitForPage();
  await waitForHosts(app, 2);

  await clickTitled(app, 'Settings');
  await app.waitFor(() => app.script('return !!document.querySelector(\'button[aria-label="Streamer mode"]\')'), 'the switch');
  await app.script('document.querySelector(\'button[aria-label="Streamer mode"]\').click()');
  await app.waitFor(
    () => app.script('return document.querySelector(\'button[aria-label="Streamer mode"]\').getAttribute("aria-checked") === "true"'),
    'streamer mode on',
  );
  await app.waitFor(() => fs.existsSync(settingsFile(app)) && readSettings(app).streamerMode === true, 'settings.json to hold it');

  await chord(app, Key.CONTROL, 'k');
  await app.waitFor(() => paletteOpen(app), 'the palette to open');
  const rows = await paletteHostRows(app);
  assert.deepEqual(rows, [
    { name: 'web-1', address: `deploy@${mask('127.0.0.1', true)}` },
    { name: 'db-primary', address: `postgres@${mask('localhost', true)}` },
  ]);
  for (const row of rows) {
    assert.doesNotMatch(row.address, /127\.0\.0\.1|localhost/);
  }
  // The search still matches the real address.
  await press(app, '127.0.0');
  assert.deepEqual((await paletteHostRows(app)).map((r) => r.name), ['web-1']);
  await settle(app);
  await app.screenshot('page-palette-streamer');
  await press(app, Key.ESCAPE);
  await app.stop();
});
