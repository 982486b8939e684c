// Names that are not valid UTF-8, in the real program against a real OpenSSH server:
// a folder on the host and the local home each hold two names that differ only in a
// byte that is not UTF-8 (both reach the page as the same text, with U+FFFD for the
// byte), a file really named with U+FFFD, and plain files. Every listing is drawn whole,
// and acting on such a row (open, preview, mark for a delete) says why it cannot and
// touches no file, neither the row's own nor the one whose name reads the same.
//
// With CORVANE_E2E_SHOTS set to a folder, screenshots of the tab at the default window
// size in both themes are saved there.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { startSshd } from '../lib/sshd.mjs';
import { clickTitled, themeOf } from './page_fixture.mjs';
import * as pane from './sftp_fixture.mjs';

const bytes = (...parts) => Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p, 'utf8') : Buffer.from(p))));

// The names of the folder, as bytes: two that differ only in a byte that is not UTF-8,
// one that holds U+FFFD itself (the text the other two reach the page as), a folder
// whose name is not UTF-8, and a plain file.
const BAD_A = bytes('bad', [0x80], 'name');
const BAD_B = bytes('bad', [0x81], 'name');
const REAL_FFFD = bytes('bad\uFFFDname');
const BAD_DIR = bytes('dir', [0xff]);
const SHOWN = 'bad\uFFFDname';

let sshd;
let app;
let remoteDir;

function fillFolder(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const at = (name) => Buffer.concat([Buffer.from(`${dir}/`), name]);
  fs.writeFileSync(at(BAD_A), 'first\n');
  fs.writeFileSync(at(BAD_B), 'second\n');
  fs.writeFileSync(at(REAL_FFFD), 'real\n');
  fs.mkdirSync(at(BAD_DIR));
  fs.writeFileSync(path.join(dir, 'plain.txt'), 'plain\n');
  return () =>
    fs
      .readdirSync(dir, { encoding: 'buffer' })
      .map((n) => n.toString('hex'))
      .sort();
}

let remoteNames;
let localNames;

before(async () => {
  sshd = await startSshd();
  remoteDir = path.join(sshd.dir, 'names');
  remoteNames = fillFolder(remoteDir);
  app = await startProgram({ files: { 'hosts.toml': sshd.hostsToml('fixture') } });
  localNames = fillFolder(path.join(app.profile.home, 'names'));
  await app.waitForPage();
});

after(async () => {
  await stopAll();
  await sshd?.stop();
});

const statusText = () => app.script('return document.querySelector(".statusbar .message")?.textContent.trim() ?? null');

// Clicks the `index`-th row named `name` of a pane (its entry, or its mark box).
async function clickRow(which, name, index, part) {
  await app.script(
    `const pane = document.querySelector('[aria-label="' + arguments[0] + '"]');
     const rows = [...pane.querySelectorAll('.row')].filter((r) => r.querySelector('.name').textContent === arguments[1]);
     const row = rows[arguments[2]];
     if (!row) throw new Error('no row ' + arguments[2] + ' named ' + arguments[1]);
     row.querySelector(arguments[3]).click();`,
    pane.PANE[which],
    name,
    index,
    part,
  );
}

// Each refusal below says something other than the one before it, so the status bar's
// text shows that this click was answered.
async function expectRefused(which, name, index, part, text) {
  await clickRow(which, name, index, part);
  let said;
  await app.waitFor(async () => (said = await statusText()) === text, `the status bar to say: ${text}`).catch((e) => {
    throw new Error(`${e.message}; it said: ${said}`);
  });
}

async function settledScreenshot(name) {
  await app.waitFor(() => app.script('return document.getAnimations().length === 0'), `the transitions to end before ${name}`);
  await app.driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
  );
  const shot = await app.screenshot(name);
  fs.mkdirSync(process.env.CORVANE_E2E_SHOTS, { recursive: true });
  fs.copyFileSync(shot, path.join(process.env.CORVANE_E2E_SHOTS, `${name}.png`));
}

test('both panes draw every name and act on none that is not UTF-8', async () => {
  const before = { remote: remoteNames(), local: localNames() };
  await app.waitFor(
    () => app.script('return !!document.querySelector(\'button[title="files on fixture"]\')'),
    'the card of the fixture host',
  );
  await clickTitled(app, 'files on fixture');
  await app.waitFor(async () => (await pane.panePath(app, 'local')) === app.profile.home, 'the local pane at home');
  await app.waitFor(() => pane.reveal(app, 'local', 'names'), 'the local folder "names"');
  await pane.clickEntry(app, 'local', 'names');
  const localDir = path.join(app.profile.home, 'names');
  await app.waitFor(async () => (await pane.panePath(app, 'local')) === localDir, 'the local pane in "names"');
  await pane.openRemoteFolder(app, remoteDir);

  // Every entry is drawn: the three names that read the same among them.
  const expected = [
    { name: '..', size: '' },
    { name: 'dir\uFFFD', size: '' },
    { name: SHOWN, size: '6 B' },
    { name: SHOWN, size: '7 B' },
    { name: SHOWN, size: '5 B' },
    { name: 'plain.txt', size: '6 B' },
  ];
  const sorted = (list) => [...list].sort((a, b) => (a.name + a.size).localeCompare(b.name + b.size));
  for (const which of ['remote', 'local']) {
    const rows = await app.waitFor(async () => {
      const list = await pane.rows(app, which);
      return list?.length === expected.length ? list : null;
    }, `the ${which} pane with every entry`);
    assert.deepEqual(sorted(rows), sorted(expected), `${which}: ${JSON.stringify(rows)}`);
  }

  // Opening the folder, previewing a file and marking one are refused with the reason.
  for (const which of ['remote', 'local']) {
    await expectRefused(which, 'dir\uFFFD', 0, '.entry', 'Cannot open “dir\uFFFD”: its name is not valid UTF-8');
    for (const index of [0, 1, 2]) {
      await expectRefused(which, SHOWN, index, '.entry', `Cannot open “${SHOWN}”: its name is not valid UTF-8`);
      await expectRefused(which, SHOWN, index, '.mark', `Cannot mark “${SHOWN}”: its name is not valid UTF-8`);
    }
  }
  assert.equal(await pane.panePath(app, 'remote'), remoteDir);
  assert.equal(await pane.panePath(app, 'local'), localDir);
  assert.equal(await app.script('return !!document.querySelector(\'[aria-label="File preview"]\')'), false);
  assert.equal(await app.script('return document.querySelectorAll(\'.row [aria-checked="true"]\').length'), 0);
  assert.equal(await app.script('return document.querySelector(\'button[aria-label="Delete marked entries"]\').disabled'), true);

  // The plain file beside them is still marked and deleted as ever; nothing else goes.
  await pane.mark(app, 'remote', 'plain.txt');
  await app.script('document.querySelector(\'button[aria-label="Delete marked entries"]\').click()');
  await app.waitFor(async () => !(await pane.listed(app, 'remote', 'plain.txt')), 'plain.txt gone from the remote pane');
  assert.deepEqual(remoteNames(), before.remote.filter((n) => n !== Buffer.from('plain.txt').toString('hex')));
  assert.deepEqual(localNames(), before.local);
  assert.equal((await pane.rows(app, 'remote')).filter((r) => r.name === SHOWN).length, 3);

  if (process.env.CORVANE_E2E_SHOTS) {
    for (const [theme, part, verb] of [
      ['dark', '.entry', 'open'],
      ['light', '.mark', 'mark'],
    ]) {
      if ((await themeOf(app)) !== theme) await clickTitled(app, theme === 'light' ? 'Switch to light theme' : 'Switch to dark theme');
      await app.waitFor(async () => (await themeOf(app)) === theme, `the ${theme} theme`);
      await expectRefused('remote', SHOWN, 1, part, `Cannot ${verb} “${SHOWN}”: its name is not valid UTF-8`);
      await settledScreenshot(`sftp-unreadable-names-${theme}`);
    }
  }
});
