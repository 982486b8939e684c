// A file-transfer tab through the real program and page against a real OpenSSH
// server: opened from a host card, a file uploaded from the local pane shows up on
// the host with its size, comes back by download, and is deleted; both themes. A
// download of many chunks shows its progress up to the whole size before it is done.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { startSshd } from '../lib/sshd.mjs';
import { clickTitled, dialogButton, shotsWanted, themeOf, visibleIn } from './page_fixture.mjs';
import * as pane from './sftp_fixture.mjs';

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

test('upload, see it listed with its size, download it back and delete it', async () => {
  const home = app.profile.home;
  await app.waitFor(
    () => app.script('return !!document.querySelector(\'button[title="files on fixture"]\')'),
    'the card of the fixture host',
  );
  await clickTitled(app, 'files on fixture');

  await app.waitFor(async () => (await pane.panePath(app, 'local')) === home, 'the local pane at home');
  await app.waitFor(async () => (await pane.panePath(app, 'remote')) === '/', 'the remote pane at the root');
  assert.ok(await pane.listed(app, 'local', 'upload-me.txt'), 'the local file is listed');
  // The tab's dot follows the session: connected.
  await app.waitFor(
    async () =>
      (await app.script(
        'return document.querySelector(\'[aria-label="Open tabs"] [aria-label="fixture · sftp"] .dot\')?.dataset.tone',
      )) === 'ok',
    'the tab connected',
  );

  // Into the server's folder on the remote side, one directory at a time.
  await pane.openRemoteFolder(app, sshd.dir);
  assert.deepEqual((await pane.rows(app, 'remote'))[0], { name: '..', size: '' });

  await pane.mark(app, 'local', 'upload-me.txt');
  await clickTitled(app, 'Upload marked files to the remote directory');
  await app.waitFor(async () => (await pane.listed(app, 'remote', 'upload-me.txt'))?.size === '2.1 KB', 'the uploaded file with its size');
  assert.equal(fs.readFileSync(path.join(sshd.dir, 'upload-me.txt'), 'utf8'), PAYLOAD);
  await settledScreenshot('sftp-dark');

  // Back again, into the local folder after the local copy is gone.
  fs.unlinkSync(path.join(home, 'upload-me.txt'));
  await clickLabelled('Refresh local');
  await app.waitFor(async () => !(await pane.listed(app, 'local', 'upload-me.txt')), 'the local copy gone');
  await pane.mark(app, 'remote', 'upload-me.txt');
  await clickTitled(app, 'Download marked files to the local directory');
  await app.waitFor(async () => (await pane.listed(app, 'local', 'upload-me.txt'))?.size === '2.1 KB', 'the downloaded file');
  assert.equal(fs.readFileSync(path.join(home, 'upload-me.txt'), 'utf8'), PAYLOAD);

  // A preview of the remote file.
  await pane.clickEntry(app, 'remote', 'upload-me.txt');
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
  assert.equal(await pane.marked(app, 'remote', 'upload-me.txt'), true);
  await clickLabelled('Delete marked entries');
  await app.waitFor(async () => !(await pane.listed(app, 'remote', 'upload-me.txt')), 'the remote file gone from the pane');
  assert.equal(fs.existsSync(path.join(sshd.dir, 'upload-me.txt')), false);
  await settledScreenshot('sftp-light');
});

test('a download of many chunks shows its progress and ends on the whole size before it is done', async () => {
  // The tab of the first test, in the server's folder.
  const SIZE = 3 * 1024 * 1024 + 1000;  // 49 chunks of 64 KiB
  const content = crypto.randomBytes(SIZE);
  fs.writeFileSync(path.join(sshd.dir, 'many-chunks.bin'), content);
  await clickLabelled('Refresh remote');
  await app.waitFor(() => pane.reveal(app, 'remote', 'many-chunks.bin'), 'the remote entry many-chunks.bin');
  await pane.mark(app, 'remote', 'many-chunks.bin');
  await app.script(
    `window.__transferEvents = [];
     window.__CORVANE__.listen('transfer-progress', (e) => window.__transferEvents.push(['progress', e.payload.done, e.payload.total]));
     window.__CORVANE__.listen('sftp-op-done', (e) => window.__transferEvents.push(['done', e.payload.ok]));`,
  );
  await clickTitled(app, 'Download marked files to the local directory');
  await app.waitFor(
    () => app.script("return window.__transferEvents.some(([kind]) => kind === 'done')"),
    'the end of the download',
  );
  const seen = await app.script('return window.__transferEvents');
  assert.deepEqual(seen.at(-1), ['done', true]);
  const progress = seen.slice(0, -1);
  assert.ok(progress.length >= 1, JSON.stringify(seen));
  assert.ok(progress.every(([kind, , total]) => kind === 'progress' && total === SIZE), JSON.stringify(seen));
  assert.ok(progress.every(([, done], i) => i === 0 || done > progress[i - 1][1]), JSON.stringify(seen));
  assert.deepEqual(progress.at(-1), ['progress', SIZE, SIZE]);
  assert.ok(content.equals(fs.readFileSync(path.join(app.profile.home, 'many-chunks.bin'))));
  // The transfer's line is gone once it is done.
  await app.waitFor(
    () => app.script('return !document.querySelector(\'[aria-label="transfer progress"]\')'),
    'the transfer line gone',
  );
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
    // The remote header takes two lines there; the paths and the rows of both panes still line up.
    const tops = await app.script(`const top = (css) => [...document.querySelectorAll('.tab-view.shown .pane ' + css)]
        .map((e) => Math.round(e.getBoundingClientRect().top));
      const remote = document.querySelectorAll('.tab-view.shown .pane')[1];
      return { wrapped: remote.querySelector('.toolbar').getBoundingClientRect().top >= remote.querySelector('.title').getBoundingClientRect().bottom,
        paths: top('.path'), bodies: top('.body') };`);
    assert.ok(tops.wrapped, 'the remote toolbar below its title');
    assert.deepEqual([tops.paths[0], tops.bodies[0]], [tops.paths[1], tops.bodies[1]], `the paths and bodies line up: ${JSON.stringify(tops)}`);
    await settledScreenshot(`sftp-880x560-${theme}`);
    // A preview of a hundred lines scrolls while its Close stays in view.
    await app.script(`const row = [...document.querySelectorAll('.tab-view.shown [aria-label="Local files"] .row')]
      .find((r) => r.querySelector('.name').textContent === 'upload-me.txt');
      row.querySelector('.entry').click();`);
    await app.waitFor(
      () => app.script('return document.querySelector(\'[aria-label="File preview"] pre\')?.textContent === arguments[0]', PAYLOAD),
      'the preview of the local file',
    );
    assert.equal(await visibleIn(app, dialogButton('File preview', 'Close')), 'visible', `${theme}: the preview's Close`);
    assert.ok(
      await app.script(`const b = document.querySelector('[aria-label="File preview"] [data-modal-body]');
        return b.scrollHeight > b.clientHeight;`),
      `${theme}: the preview scrolls`,
    );
    if (shotsWanted) await settledScreenshot(`sftp-preview-880x560-${theme}`);
    await app.script(`(() => { ${dialogButton('File preview', 'Close')} })().click()`);
    await app.waitFor(() => app.script('return !document.querySelector(\'[aria-label="File preview"]\')'), 'the preview to close');
  }
});
