// The Settings screen in the real program: its four cards, the refresh interval kept in
// settings.json and local storage across a restart, the Updates card showing what the
// native update commands answer, and streamer mode giving one fake per address on the
// Dashboard and in the palette, again after a restart.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { makeProfile, startProgram, stopAll } from '../lib/harness.mjs';
import { mask } from '../../frontend/src/lib/mask.js';
import { chord, clickTitled, HOSTS_TOML, Key, paletteHostRows, paletteOpen, press, waitForHosts } from './page_fixture.mjs';

after(stopAll);

const settingsFile = (profile) => path.join(profile.appConfig, 'settings.json');
const readSettings = (profile) => JSON.parse(fs.readFileSync(settingsFile(profile), 'utf8'));
const writeSettings = (profile, values) => {
  fs.mkdirSync(profile.appConfig, { recursive: true });
  fs.writeFileSync(settingsFile(profile), JSON.stringify(values));
};
const messageOf = (answer) => (typeof answer.error === 'string' ? answer.error : answer.error?.message);

async function openSettings(app) {
  await clickTitled(app, 'Settings');
  await app.waitFor(() => app.script('return !!document.querySelector("[data-screen=settings] h1")'), 'the Settings screen');
}

const pressedIntervals = (app) =>
  app.script(
    `return [...document.querySelectorAll('[role="group"][aria-label="Auto-refresh interval"] button')]
       .filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.textContent.trim())`,
  );

test('the four cards, and the interval and the sidebar kept through settings.json and local storage', async () => {
  const profile = makeProfile();
  let app = await startProgram({ profile });
  await app.waitForPage();
  await openSettings(app);
  const cards = await app.script('return [...document.querySelectorAll("[data-screen=settings] section.card h2")].map((h) => h.textContent)');
  assert.deepEqual(cards, ['Appearance', 'Privacy', 'Dashboard', 'Updates']);
  const labels = await app.script(
    `return [...document.querySelectorAll('[role="group"][aria-label="Auto-refresh interval"] button')].map((b) => b.textContent.trim())`,
  );
  assert.deepEqual(labels, ['10s', '30s', '1m', '2m', '5m']);
  assert.deepEqual(await pressedIntervals(app), ['30s']);

  await app.script(
    `[...document.querySelectorAll('[role="group"][aria-label="Auto-refresh interval"] button')].find((b) => b.textContent.trim() === '1m').click()`,
  );
  await app.waitFor(async () => (await pressedIntervals(app))[0] === '1m', '1m pressed');
  await app.waitFor(() => fs.existsSync(settingsFile(profile)) && readSettings(profile).refreshInterval === 60, 'settings.json to hold 60');
  assert.equal(await app.script('return localStorage.getItem("corvane-refresh-interval")'), '60');

  // The collapsed sidebar is kept the same way.
  await app.script('document.activeElement?.blur()');
  await chord(app, Key.CONTROL, 'b');
  await app.waitFor(() => fs.existsSync(settingsFile(profile)) && readSettings(profile).sidebarCollapsed === true, 'settings.json to hold the sidebar');
  assert.equal(await app.script('return localStorage.getItem("corvane-sidebar-collapsed")'), 'true');
  await app.stop();

  // An interval that is not offered: kept as it is, no button pressed, mirrored locally.
  writeSettings(profile, { ...readSettings(profile), refreshInterval: 45 });
  app = await startProgram({ profile });
  await app.waitForPage();
  await app.waitFor(() => app.script('return localStorage.getItem("corvane-refresh-interval") === "45"'), 'local storage to follow the file');
  assert.equal(await app.script('return document.querySelector(".frame").classList.contains("collapsed")'), true);
  await openSettings(app);
  assert.deepEqual(await pressedIntervals(app), []);
  await app.stop();
});

test('the Updates card shows what the update commands answer', async () => {
  const app = await startProgram();
  await app.waitForPage();
  const loaded = await app.invoke('load_update_config');
  const checked = await app.invoke('check_update');
  await openSettings(app);

  const updateSwitch = 'button[role="switch"][aria-label="Check for updates on startup"]';
  if (loaded.ok) {
    await app.waitFor(() => app.script(`return !document.querySelector('${updateSwitch}').disabled`), 'the switch to be enabled');
    assert.equal(
      await app.script(`return document.querySelector('${updateSwitch}').getAttribute('aria-checked')`),
      String(loaded.value.checkOnStartup),
    );
  } else {
    // The load failed: its message, unchanged, in the status bar; the switch stays off.
    await app.waitFor(
      () => app.script('return document.querySelector(".statusbar .message").textContent.trim()').then((t) => t === messageOf(loaded)),
      `the status bar to read "${messageOf(loaded)}"`,
    );
    assert.equal(await app.script(`return document.querySelector('${updateSwitch}').disabled`), true);
  }

  const status = () => app.script('return document.querySelector("[data-testid=update-status]").textContent.trim()');
  assert.equal(await status(), 'Check GitHub for a newer release.');
  await app.script(
    `[...document.querySelectorAll('[data-screen=settings] button')].find((b) => b.textContent.trim() === 'Check now').click()`,
  );
  let expected;
  if (!checked.ok) expected = messageOf(checked);
  else if (checked.value === null) expected = "You're on the latest version.";
  else expected = `Version ${checked.value.version} is available.`;
  // A failed request's text tells how long the connect took ("after 4 ms"), which differs
  // from one check to the next.
  const sameCheck = (text) => text.replace(/after \d+ ms/g, 'after … ms');
  await app.waitFor(async () => sameCheck(await status()) === sameCheck(expected), `the check status "${expected}"`);
  const button = await app.script(
    `return [...document.querySelectorAll('[data-screen=settings] button')].find((b) => b.textContent.trim() === 'Check now').disabled`,
  );
  assert.equal(button, false);
  await app.stop();
});

test('streamer mode: one fake per address on the Dashboard and in the palette, again after a restart', async () => {
  const profile = makeProfile({ files: { 'hosts.toml': HOSTS_TOML } });
  let app = await startProgram({ profile });
  await app.waitForPage();
  await waitForHosts(app, 2);
  const cardAddress = (name) =>
    app.script(`return document.querySelector('article.host-card[data-host="' + arguments[0] + '"] [data-address]')?.textContent.trim()`, name);
  assert.equal(await cardAddress('web-1'), 'deploy@127.0.0.1:22');

  await openSettings(app);
  await app.script('document.querySelector(\'button[aria-label="Streamer mode"]\').click()');
  await app.waitFor(() => fs.existsSync(settingsFile(profile)) && readSettings(profile).streamerMode === true, 'settings.json to hold it');
  await clickTitled(app, 'Dashboard');

  const fakeWeb = mask('127.0.0.1', true);
  const fakeDb = mask('localhost', true);
  const check = async () => {
    await app.waitFor(async () => (await cardAddress('web-1')) === `deploy@${fakeWeb}:22`, 'the masked card address');
    assert.equal(await cardAddress('db-primary'), `postgres@${fakeDb}:2222`);
    await chord(app, Key.CONTROL, 'k');
    await app.waitFor(() => paletteOpen(app), 'the palette to open');
    assert.deepEqual(await paletteHostRows(app), [
      { name: 'web-1', address: `deploy@${fakeWeb}` },
      { name: 'db-primary', address: `postgres@${fakeDb}` },
    ]);
    await press(app, Key.ESCAPE);
    await app.waitFor(async () => !(await paletteOpen(app)), 'the palette to close');
  };
  await check();
  await app.stop();

  app = await startProgram({ profile });
  await app.waitForPage();
  await waitForHosts(app, 2);
  await check();

  // Off again: every address as stored.
  await openSettings(app);
  await app.script('document.querySelector(\'button[aria-label="Streamer mode"]\').click()');
  await clickTitled(app, 'Dashboard');
  await app.waitFor(async () => (await cardAddress('web-1')) === 'deploy@127.0.0.1:22', 'the real card address');
  await app.stop();
});
