// A file-transfer tab through the real program and page against a real OpenSSH
// server: opened from a host card, a file uploaded from the local pane shows up on
// the host with its size, comes back by download, and is deleted; both themes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { startSshd } from '../lib/sshd.mjs';
import { clickTitled, themeOf } from './page_fixture.mjs';

const PAYLOAD = 'corvane file transfer\n'.repeat(100);  // 2200 bytes

let sshd;
let app;

before(async () => {
  sshd = await startSshd();
  app = await startProgram({
    files: { 'hosts.toml': sshd.hostsToml('fixture') },
    home: { 'upload-me.txt': PAYLOAD },
  });
  await app.waitForPage();
});

after(async () => {
  await stopAll();
  await sshd?.stop();
});

const PANE = { local: 'Local files', remote: 'Remote files' };

// The rows of a pane: [{ name, size }] (size '' for directories).
function rows(which) {
  return app.script(
    `const pane = document.querySelector('[aria-label="' + arguments[0] + '"]');
     if (!pane) return null;
     return [...pane.querySelectorAll('.row')].map((r) => ({
       name: r.querySelector('.name').textContent,
       size: r.querySelector('.size')?.textContent ?? '',
     }));`,
    PANE[which],
  );
}

const panePath = (which) =>
  app.script(
    `return document.querySelector('[aria-label="' + arguments[0] + '"] .path')?.textContent ?? null`,
    PANE[which],
  );

async function clickEntry(which, name) {
  await app.script(
    `const pane = document.querySelector('[aria-label="' + arguments[0] + '"]');
     const row = [...pane.querySelectorAll('.row')].find((r) => r.querySelector('.name').textContent === arguments[1]);
     if (!row) throw new Error('no entry ' + arguments[1]);
     row.querySelector('.entry').click();`,
    PANE[which],
    name,
  );
}

async function mark(which, name) {
  await app.script(
    `const pane = document.querySelector('[aria-label="' + arguments[0] + '"]');
     const b = pane.querySelector('[aria-label="Mark ' + arguments[1] + '"]');
     if (!b) throw new Error('no mark box for ' + arguments[1]);
     b.click();`,
    PANE[which],
    name,
  );
}

const marked = (which, name) =>
  app.script(
    `return document.querySelector('[aria-label="' + arguments[0] + '"] [aria-label="Mark ' + arguments[1] + '"]')
       ?.getAttribute('aria-checked') === 'true'`,
    PANE[which],
    name,
  );

async function clickLabelled(label) {
  await app.script(
    `const b = document.querySelector('button[aria-label="' + arguments[0] + '"]');
     if (!b) throw new Error('no button ' + arguments[0]);
     if (b.disabled) throw new Error('button ' + arguments[0] + ' is disabled');
     b.click();`,
    label,
  );
}

// A screenshot once the page has settled: no transition running, two frames painted.
async function settledScreenshot(name) {
  await app.waitFor(
    () => app.script('return document.getAnimations().length === 0'),
    `the transitions to end before ${name}`,
  );
  await app.driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
  );
  await app.screenshot(name);
}

const listed = async (which, name) => ((await rows(which)) ?? []).find((r) => r.name === name);

// Whether the entry `name` is drawn in a pane. A pane draws only the rows in view: when
// the entry is not drawn, the pane scrolls on by most of a view (back to its top after
// its end), so that polling this finds an entry anywhere in a long listing.
const reveal = (which, name) =>
  app.script(
    `const pane = document.querySelector('[aria-label="' + arguments[0] + '"]');
     if (!pane) return false;
     if ([...pane.querySelectorAll('.row .name')].some((n) => n.textContent === arguments[1])) return true;
     const body = pane.querySelector('.body');
     const end = body.scrollHeight - body.clientHeight;
     body.scrollTop = body.scrollTop >= end - 1 ? 0 : body.scrollTop + body.clientHeight * 0.8;
     return false;`,
    PANE[which],
    name,
  );

test('upload, see it listed with its size, download it back and delete it', async () => {
  const home = app.profile.home;
  await app.waitFor(
    () => app.script('return !!document.querySelector(\'button[title="files on fixture"]\')'),
    'the card of the fixture host',
  );
  await clickTitled(app, 'files on fixture');

  await app.waitFor(async () => (await panePath('local')) === home, 'the local pane at home');
  await app.waitFor(async () => (await panePath('remote')) === '/', 'the remote pane at the root');
  assert.ok(await listed('local', 'upload-me.txt'), 'the local file is listed');
  // The tab's dot follows the session: connected.
  await app.waitFor(
    async () =>
      (await app.script(
        'return document.querySelector(\'[aria-label="Open tabs"] [aria-label="fixture · sftp"] .dot\')?.dataset.tone',
      )) === 'ok',
    'the tab connected',
  );

  // Into the server's folder on the remote side, one directory at a time.
  let target = '/';
  for (const part of sshd.dir.split('/').filter(Boolean)) {
    await app.waitFor(() => reveal('remote', part), `the remote entry ${part}`);
    await clickEntry('remote', part);
    target = path.posix.join(target, part);
    await app.waitFor(async () => (await panePath('remote')) === target, `the remote pane at ${target}`);
  }
  assert.deepEqual((await rows('remote'))[0], { name: '..', size: '' });

  await mark('local', 'upload-me.txt');
  await clickTitled(app, 'Upload marked files to the remote directory');
  await app.waitFor(async () => (await listed('remote', 'upload-me.txt'))?.size === '2.1 KB', 'the uploaded file with its size');
  assert.equal(fs.readFileSync(path.join(sshd.dir, 'upload-me.txt'), 'utf8'), PAYLOAD);
  await settledScreenshot('sftp-dark');

  // Back again, into the local folder after the local copy is gone.
  fs.unlinkSync(path.join(home, 'upload-me.txt'));
  await clickLabelled('Refresh local');
  await app.waitFor(async () => !(await listed('local', 'upload-me.txt')), 'the local copy gone');
  await mark('remote', 'upload-me.txt');
  await clickTitled(app, 'Download marked files to the local directory');
  await app.waitFor(async () => (await listed('local', 'upload-me.txt'))?.size === '2.1 KB', 'the downloaded file');
  assert.equal(fs.readFileSync(path.join(home, 'upload-me.txt'), 'utf8'), PAYLOAD);

  // A preview of the remote file.
  await clickEntry('remote', 'upload-me.txt');
  await app.waitFor(
    () => app.script('return document.querySelector(\'[aria-label="File preview"] pre\')?.textContent ?? null'),
    'the preview',
  );
  assert.equal(
    await app.script('return document.querySelector(\'[aria-label="File preview"] pre\').textContent'),
    PAYLOAD,
  );
  await settledScreenshot('sftp-preview-dark');
  await app.script(
    `[...document.querySelectorAll('[aria-label="File preview"] button')].find((b) => b.textContent === 'Close').click()`,
  );
  await app.waitFor(
    () => app.script('return !document.querySelector(\'[aria-label="File preview"]\')'),
    'the preview to close',
  );

  // Delete it on the host (in the light theme); the pane is listed again without it.
  assert.equal(await themeOf(app), 'dark');
  await clickTitled(app, 'Switch to light theme');
  await app.waitFor(async () => (await themeOf(app)) === 'light', 'the light theme');
  // The download listed only the local pane again: the remote mark still stands.
  assert.equal(await marked('remote', 'upload-me.txt'), true);
  await clickLabelled('Delete marked entries');
  await app.waitFor(async () => !(await listed('remote', 'upload-me.txt')), 'the remote file gone from the pane');
  assert.equal(fs.existsSync(path.join(sshd.dir, 'upload-me.txt')), false);
  await settledScreenshot('sftp-light');
});

test('the sidebar\'s "SFTP" entry opens another tab on the host picked in the palette', async () => {
  await clickTitled(app, 'SFTP');
  const search = await app.waitFor(
    () => app.driver.findElement({ css: '[aria-label="Pick a host"] input' }),
    'the host picker',
  );
  await search.sendKeys('fixture', Key.ENTER);
  await app.waitFor(
    async () =>
      (await app.script(
        'return [...document.querySelectorAll(\'[aria-label="Open tabs"] [aria-label="fixture · sftp"] .dot\')].map((d) => d.dataset.tone)',
      )).join() === 'ok,ok',
    'two connected file-transfer tabs',
  );
  // The new tab is the one shown, with its own panes.
  const shown = await app.script(
    'return [...document.querySelectorAll(".tab-view.shown [data-sftp-tab]")].map((t) => t.dataset.sftpTab)',
  );
  assert.equal(shown.length, 1);
  await app.waitFor(
    async () =>
      (await app.script(
        'return document.querySelector(".tab-view.shown [aria-label=\\"Remote files\\"] .path")?.textContent',
      )) === '/',
    'the new tab\'s remote pane at the root',
  );
});

test('at the smallest window size both panes show their whole titles, in both themes', async () => {
  await app.driver.manage().window().setRect({ width: 880, height: 560 });
  await app.waitFor(
    () => app.script('return [innerWidth, innerHeight]').then(([w, h]) => w === 880 && h === 560),
    'the page at 880x560',
  );
  for (const theme of ['dark', 'light']) {
    if ((await themeOf(app)) !== theme) await clickTitled(app, theme === 'light' ? 'Switch to light theme' : 'Switch to dark theme');
    await app.waitFor(async () => (await themeOf(app)) === theme, `the ${theme} theme`);
    const titles = await app.script(`return [...document.querySelectorAll('.tab-view.shown .pane .title')].map((t) =>
      ({ text: t.textContent, clipped: t.scrollWidth > t.clientWidth, width: t.getBoundingClientRect().width }));`);
    assert.deepEqual(titles.map((t) => [t.text, t.clipped]), [['Local', false], ['fixture', false]], JSON.stringify(titles));
    await settledScreenshot(`sftp-880x560-${theme}`);
  }
});
