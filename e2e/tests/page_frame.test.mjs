// The page frame in the real program: the palette's keys, the sidebar shortcut, the
// status bar, and screenshots of both themes.
import assert from 'node:assert/strict';
import os from 'node:os';
import { after, before, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { startSshd } from '../lib/sshd.mjs';
import { chord, clickTitled, settle, HOSTS_TOML, Key, paletteHostRows, paletteOpen, press, themeOf, waitForHosts } from './page_fixture.mjs';

let sshd;
after(async () => {
  await stopAll();
  await sshd?.stop();
});

// The fixture's inventory, with db-primary served by a real sshd of this test (its
// terminal must stay open); web-1 stays on port 22, where no terminal is ever opened.
const LOGIN = os.userInfo().username;
function hostsWithServedDbPrimary(server) {
  const served = HOSTS_TOML.replace(
    'user = "postgres"\nport = 2222\n',
    `user = "${LOGIN}"\nport = ${server.port}\nidentity_file = "${server.clientKey}"\n`,
  );
  assert.notEqual(served, HOSTS_TOML, 'the fixture inventory changed: db-primary not found');
  return served;
}

let app;
before(async () => {
  sshd = await startSshd();
  app = await startProgram({ files: { 'hosts.toml': hostsWithServedDbPrimary(sshd) } });
  await app.waitForPage();
  await waitForHosts(app, 2);
});

test('the status bar reads Ready and counts the hosts', async () => {
  const statusText = () => app.script('return document.querySelector(".statusbar").innerText');
  // A start-up message, if any, leaves the line after its 8 s.
  await app.waitFor(async () => /^Ready/.test(await statusText()), 'the status line to read Ready');
  const text = await statusText();
  assert.match(text, /2 hosts/);
  assert.match(text, /0 online/);
  assert.match(text, /0 alert/);
});

test('Ctrl+K opens the palette with the hosts, arrows wrap, Escape closes it', async () => {
  await app.script('document.body.focus()');
  await chord(app, Key.CONTROL, 'k');
  await app.waitFor(() => paletteOpen(app), 'the palette to open');
  const rows = await paletteHostRows(app);
  assert.deepEqual(
    rows.map((r) => r.name),
    ['web-1', 'db-primary'],
  );
  assert.deepEqual(
    rows.map((r) => r.address),
    ['deploy@127.0.0.1', `${LOGIN}@localhost`],
  );
  const focusedPlaceholder = await app.script('return document.activeElement?.placeholder');
  assert.equal(focusedPlaceholder, 'Search hosts and sessions…');

  const selected = () => app.script('return document.querySelector(\'[role="option"][aria-selected="true"] .label\')?.textContent');
  assert.equal(await selected(), 'web-1');
  await press(app, Key.ARROW_UP);
  assert.equal(await selected(), 'db-primary');
  await press(app, Key.ARROW_DOWN);
  assert.equal(await selected(), 'web-1');

  // Every word must match, in any order: the user and a piece of the name.
  await press(app, 'web deploy');
  assert.deepEqual((await paletteHostRows(app)).map((r) => r.name), ['web-1']);
  await press(app, 'zzz');
  const empty = await app.script('return document.querySelector(".results .empty")?.textContent');
  assert.equal(empty, 'No matches.');

  await settle(app);

  await app.screenshot('page-palette-dark');
  await press(app, Key.ESCAPE);
  await app.waitFor(async () => !(await paletteOpen(app)), 'the palette to close');
});

test('a palette opening under a resting pointer keeps the first row selected', async () => {
  // Where the second host row will be: open once to measure, then close.
  await chord(app, Key.CONTROL, 'k');
  await app.waitFor(() => paletteOpen(app), 'the palette to open');
  const spot = await app.script(`const r = document.querySelectorAll('[role="option"]')[1].getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  await press(app, Key.ESCAPE);
  await app.waitFor(async () => !(await paletteOpen(app)), 'the palette to close');

  await app.driver.actions().move({ x: spot.x, y: spot.y, origin: 'viewport' }).perform();
  await chord(app, Key.CONTROL, 'k');
  await app.waitFor(() => paletteOpen(app), 'the palette to open');
  await settle(app);
  const selected = () => app.script('return document.querySelector(\'[role="option"][aria-selected="true"] .label\')?.textContent');
  assert.equal(await selected(), 'web-1');
  // Moving the pointer does select the row under it.
  await app.driver.actions().move({ x: spot.x + 3, y: spot.y, origin: 'viewport' }).perform();
  await app.waitFor(async () => (await selected()) === 'db-primary', 'the row under the pointer');
  await press(app, Key.ESCAPE);
  await app.waitFor(async () => !(await paletteOpen(app)), 'the palette to close');
});

test('Ctrl+K also closes the palette, even from its search field', async () => {
  await chord(app, Key.CONTROL, 'k');
  await app.waitFor(() => paletteOpen(app), 'the palette to open');
  await chord(app, Key.CONTROL, 'k');
  await app.waitFor(async () => !(await paletteOpen(app)), 'the palette to close');
});

test('Ctrl+B collapses and expands the sidebar, but not while typing', async () => {
  const collapsed = () => app.script('return document.querySelector(".frame").classList.contains("collapsed")');
  await app.script('document.activeElement?.blur()');
  assert.equal(await collapsed(), false);
  await chord(app, Key.CONTROL, 'b');
  await app.waitFor(() => collapsed(), 'the sidebar to collapse');
  assert.ok(await app.script('return !!document.querySelector(\'button[title="Expand sidebar (Ctrl+B)"]\')'));
  await settle(app);
  await app.screenshot('page-sidebar-collapsed');
  await chord(app, Key.CONTROL, 'b');
  await app.waitFor(async () => !(await collapsed()), 'the sidebar to expand');

  // Typing in the palette's search field: Ctrl+B belongs to the field.
  await chord(app, Key.CONTROL, 'k');
  await app.waitFor(() => paletteOpen(app), 'the palette to open');
  assert.equal(await app.script('return document.activeElement?.tagName'), 'INPUT');
  await chord(app, Key.CONTROL, 'b');
  assert.equal(await collapsed(), false);
  await press(app, Key.ESCAPE);
  await app.waitFor(async () => !(await paletteOpen(app)), 'the palette to close');
});

const tabCount = () => app.script('return document.querySelectorAll(".tabs .tab").length');

// SFTP in the sidebar, then the host pick it opens.
async function openHostPick() {
  await clickTitled(app, 'SFTP');
  await app.waitFor(
    () => app.script('return !!document.querySelector(\'[role="dialog"][aria-label="Pick a host"]\')'),
    'the host pick',
  );
}

test('SFTP in the sidebar picks a host; Ctrl+K abandons the pick and opens no tab', async () => {
  const before = await tabCount();
  await openHostPick();
  assert.equal(await app.script('return document.activeElement?.placeholder'), 'Pick a host…');
  assert.equal(await app.script('return document.querySelectorAll(".heading").length'), 0);
  await chord(app, Key.CONTROL, 'k');
  await app.waitFor(async () => !(await paletteOpen(app)), 'the palette to close');
  assert.equal(await tabCount(), before);
});

test('SFTP in the sidebar on a picked host opens a file-transfer tab, as the card\'s "files" button does', async () => {
  const before = await tabCount();
  await openHostPick();
  await press(app, 'web-1', Key.ENTER);
  await app.waitFor(async () => !(await paletteOpen(app)), 'the palette to close');
  // A file-transfer tab on the host, as the card's button opens.
  await app.waitFor(async () => (await tabCount()) === before + 1, 'the file-transfer tab');
  await app.script('document.querySelectorAll(".tabs .tab")[arguments[0]].querySelector("button[aria-label^=\'Close\']").click()', before);
  await app.waitFor(async () => (await tabCount()) === before, 'the file-transfer tab to close');
});

test('choosing a host in the palette opens a terminal tab on it', async () => {
  await chord(app, Key.CONTROL, 'k');
  await app.waitFor(() => paletteOpen(app), 'the palette to open');
  await press(app, 'db-primary', Key.ENTER);
  await app.waitFor(async () => !(await paletteOpen(app)), 'the palette to close');
  const tab = await app.waitFor(
    () => app.script('return document.querySelector(".tabs .tab .tab-main")?.getAttribute("aria-label")'),
    'a tab in the sidebar',
  );
  assert.equal(tab, 'db-primary · terminal');
  assert.equal(await app.script('return document.querySelector(".tabs .tab").classList.contains("active")'), true);
  // The shell on db-primary answered: the tab's dot turns ok with the first output.
  await app.waitFor(
    () => app.script('return document.querySelector(".tabs .tab [data-tone]")?.dataset.tone === "ok"'),
    'the terminal tab to connect',
  );

  // Ctrl+B typed into the terminal belongs to the terminal: the sidebar stays.
  const collapsed = () => app.script('return document.querySelector(".frame").classList.contains("collapsed")');
  const terminalInput = await app.driver.findElement({ css: '.xterm-helper-textarea' });
  await terminalInput.click();
  assert.equal(await app.script('return document.activeElement?.classList.contains("xterm-helper-textarea")'), true);
  await chord(app, Key.CONTROL, 'b');
  assert.equal(await collapsed(), false);

  // The palette now lists the tab under "Sessions" before the hosts.
  await chord(app, Key.CONTROL, 'k');
  await app.waitFor(() => paletteOpen(app), 'the palette to open');
  const headings = await app.script('return [...document.querySelectorAll(".results .heading")].map((h) => h.textContent)');
  assert.deepEqual(headings, ['Sessions', 'Hosts']);
  await press(app, Key.ESCAPE);
  await app.waitFor(async () => !(await paletteOpen(app)), 'the palette to close');

  // Closing the shown tab goes back to the Dashboard.
  await app.script('document.querySelector(\'.tabs button[aria-label="Close db-primary"]\').click()');
  await app.waitFor(() => app.script('return document.querySelectorAll(".tabs .tab").length === 0'), 'the tab to close');
  assert.equal(await app.script('return document.querySelector("[data-screen]")?.dataset.screen'), 'dashboard');
});

test('both themes look finished', async () => {
  assert.equal(await themeOf(app), 'dark');
  assert.equal(
    await app.script('return getComputedStyle(document.documentElement).getPropertyValue("--bg").trim()'),
    '#171717',
  );
  await settle(app);
  await app.screenshot('page-dashboard-dark');
  await clickTitled(app, 'Settings');
  await app.waitFor(() => app.script('return !!document.querySelector("[data-screen=settings] h1")'), 'the Settings screen');
  await settle(app);
  await app.screenshot('page-settings-dark');
  await clickTitled(app, 'Switch to light theme');
  await app.waitFor(async () => (await themeOf(app)) === 'light', 'the light theme');
  const token = (name) => app.script('return getComputedStyle(document.documentElement).getPropertyValue(arguments[0]).trim()', name);
  assert.equal(await token('--bg'), '#eaeff5');
  assert.equal(await token('--accent'), '#212121');
  // Let the 200 ms colour transition finish before the pictures.
  await app.waitFor(
    () => app.script('return getComputedStyle(document.body).backgroundColor').then((c) => c === 'rgb(234, 239, 245)'),
    'the light background',
  );
  await settle(app);
  await app.screenshot('page-settings-light');
  await clickTitled(app, 'Dashboard');
  await settle(app);
  await app.screenshot('page-dashboard-light');
  await chord(app, Key.CONTROL, 'k');
  await app.waitFor(() => paletteOpen(app), 'the palette to open');
  await settle(app);
  await app.screenshot('page-palette-light');
  await press(app, Key.ESCAPE);
  await clickTitled(app, 'Support Corvane');
  await app.waitFor(() => app.script('return !!document.querySelector(\'[role="dialog"][aria-label="Support Corvane"]\')'), 'the support dialog');
  await settle(app);
  await app.screenshot('page-support-light');
  await press(app, Key.ESCAPE);
  await app.waitFor(
    () => app.script('return !document.querySelector(\'[role="dialog"][aria-label="Support Corvane"]\')'),
    'the support dialog to close',
  );
});
