// The file-transfer tab on folders that are hard to draw, through the real program and
// page against a real OpenSSH server: a local folder of 10,000 entries opens with only
// the rows in view drawn and scrolls to its last entry, which can be marked; a folder
// whose names are equal once their invalid bytes are replaced (same path, same name
// on the page) is drawn whole. How long the big folder took to show is reported, never
// asserted.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { startSshd } from '../lib/sshd.mjs';
import { clickTitled } from './page_fixture.mjs';

const BIG = 10000;
const lastName = `file-${String(BIG - 1).padStart(5, '0')}`;

let sshd;
let app;

before(async () => {
  sshd = await startSshd();
  app = await startProgram({ files: { 'hosts.toml': sshd.hostsToml('fixture') } });
  const home = app.profile.home;
  const big = path.join(home, 'big');
  fs.mkdirSync(big);
  for (let i = 0; i < BIG; i++) fs.writeFileSync(path.join(big, `file-${String(i).padStart(5, '0')}`), '');
  // Two names that differ only in a byte that is not UTF-8: both read "bad\uFFFDname".
  const odd = path.join(home, 'odd');
  fs.mkdirSync(odd);
  for (const byte of [0xfe, 0xff]) {
    fs.writeFileSync(Buffer.concat([Buffer.from(`${odd}/bad`), Buffer.from([byte]), Buffer.from('name')]), '');
  }
  fs.writeFileSync(path.join(odd, 'plain.txt'), 'x');
  await app.waitForPage();
});

after(async () => {
  await stopAll();
  await sshd?.stop();
});

const LOCAL = 'Local files';

// The drawn rows of the local pane: names, and the listing size the rows announce.
const drawnRows = () =>
  app.script(
    `const pane = document.querySelector('[aria-label="' + arguments[0] + '"]');
     if (!pane) return null;
     const rows = [...pane.querySelectorAll('.row')];
     return { names: rows.map((r) => r.querySelector('.name').textContent), size: rows[0]?.getAttribute('aria-setsize') ?? null };`,
    LOCAL,
  );

const panePath = () =>
  app.script(`return document.querySelector('[aria-label="' + arguments[0] + '"] .path')?.textContent ?? null`, LOCAL);

async function openFolder(name) {
  await app.script(
    `const pane = document.querySelector('[aria-label="' + arguments[0] + '"]');
     const row = [...pane.querySelectorAll('.row')].find((r) => r.querySelector('.name').textContent === arguments[1]);
     if (!row) throw new Error('no entry ' + arguments[1]);
     row.querySelector('.entry').click();`,
    LOCAL,
    name,
  );
}

test('a folder of 10,000 entries opens with the rows in view and scrolls to its last entry', async (t) => {
  const home = app.profile.home;
  await app.waitFor(
    () => app.script('return !!document.querySelector(\'button[title="files on fixture"]\')'),
    'the card of the fixture host',
  );
  await clickTitled(app, 'files on fixture');
  await app.waitFor(async () => (await panePath()) === home, 'the local pane at home');
  await app.waitFor(async () => (await drawnRows())?.names.includes('big'), 'the entry "big"');

  const started = Date.now();
  await openFolder('big');
  const target = path.join(home, 'big');
  await app.waitFor(async () => (await panePath()) === target, 'the local pane in "big"');
  await app.waitFor(async () => (await drawnRows()).names.includes('file-00000'), 'the first rows of "big"');
  t.diagnostic(`10,000 entries shown ${((Date.now() - started) / 1000).toFixed(2)} s after the click`);
  const first = await drawnRows();
  assert.equal(first.size, String(BIG + 1), 'the rows count the whole listing, ".." included');
  assert.ok(first.names.length < 200, `only the rows in view are drawn, not ${first.names.length}`);
  assert.deepEqual(first.names.slice(0, 2), ['..', 'file-00000']);

  // Scrolled down step by step, as a wheel does, then to the end: the last entry is drawn.
  for (const fraction of [0.25, 0.5, 0.75, 1]) {
    await app.script(
      `const body = document.querySelector('[aria-label="' + arguments[0] + '"] .body');
       body.scrollTop = (body.scrollHeight - body.clientHeight) * arguments[1];`,
      LOCAL,
      fraction,
    );
    const wanted = Math.min(BIG - 1, Math.floor(fraction * BIG) - 20);
    await app.waitFor(
      async () => {
        const { names } = await drawnRows();
        return names.length < 200 && names.some((n) => n >= `file-${String(wanted).padStart(5, '0')}`);
      },
      `the rows at ${fraction * 100} % of the folder`,
    );
  }
  await app.waitFor(async () => (await drawnRows()).names.at(-1) === lastName, `the last entry ${lastName} drawn`);
  // It is in view: its row lies inside the pane's body.
  const inView = await app.script(
    `const pane = document.querySelector('[aria-label="' + arguments[0] + '"]');
     const body = pane.querySelector('.body').getBoundingClientRect();
     const row = pane.querySelector('[aria-label="Mark ' + arguments[1] + '"]').closest('.row').getBoundingClientRect();
     return row.top >= body.top - 1 && row.bottom <= body.bottom + 1;`,
    LOCAL,
    lastName,
  );
  assert.equal(inView, true, 'the last entry is in view at the end of the folder');
  await app.script(
    `document.querySelector('[aria-label="' + arguments[0] + '"] [aria-label="Mark ' + arguments[1] + '"]').click()`,
    LOCAL,
    lastName,
  );
  await app.waitFor(
    () =>
      app.script(
        `return document.querySelector('[aria-label="' + arguments[0] + '"] [aria-label="Mark ' + arguments[1] + '"]')?.getAttribute('aria-checked') === 'true'`,
        LOCAL,
        lastName,
      ),
    'the last entry marked',
  );
  await app.screenshot('sftp-big-folder-end');

  // Back up through "..", which is the first row again.
  await app.script(`document.querySelector('[aria-label="' + arguments[0] + '"] .body').scrollTop = 0`, LOCAL);
  await app.waitFor(async () => (await drawnRows()).names[0] === '..', 'the ".." row at the top again');
  await openFolder('..');
  await app.waitFor(async () => (await panePath()) === home, 'the local pane back at home');
});

test('names that are equal after their invalid bytes are replaced are all drawn', async () => {
  const home = app.profile.home;
  await app.waitFor(async () => (await drawnRows())?.names.includes('odd'), 'the entry "odd"');
  await openFolder('odd');
  await app.waitFor(async () => (await panePath()) === path.join(home, 'odd'), 'the local pane in "odd"');
  await app.waitFor(
    async () => (await drawnRows()).names.length === 4,
    'the four rows of "odd"',
  );
  assert.deepEqual((await drawnRows()).names, ['..', 'bad\uFFFDname', 'bad\uFFFDname', 'plain.txt']);
});
