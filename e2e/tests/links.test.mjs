// The URL opener's link-click rule through the real program: an external link opens with
// the system's default handler (a fake one installed in the test's XDG folders) and the
// page stays where it was; an Alt-click and addresses outside the opener's scope do not.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { makeProfile, startProgram, stopAll } from '../lib/harness.mjs';

after(stopAll);

function installFakeBrowser(profile) {
  const opened = path.join(profile.root, 'opened.txt');
  const handler = path.join(profile.root, 'fake-browser.sh');
  fs.writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const apps = path.join(profile.data, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(
    path.join(apps, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${handler} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n',
  );
  fs.writeFileSync(
    path.join(profile.config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/http=fake-browser.desktop\n',
  );
  return () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').trim().split('\n') : []);
}

test('external links open outside the program; Alt-clicks and other addresses do not', async () => {
  const profile = makeProfile();
  const opened = installFakeBrowser(profile);
  const app = await startProgram({ profile });
  await app.waitForPage();
  const before = await app.script('return location.href');
  await app.script(`
    for (const [id, href, target] of arguments[0]) {
      const a = document.createElement('a');
      a.id = id; a.href = href; a.target = target; a.textContent = id;
      a.style.display = 'block';
      document.body.prepend(a);
    }`, [
    ['repo', 'https://github.com/vasquill7/corvane', '_blank'],
    ['release', 'https://github.com/vasquill7/corvane/releases/tag/v9.9.9', '_blank'],
    ['chat', 'https://t.me/vasquill7', '_blank'],
    ['elsewhere', 'https://example.com/', '_blank'],
  ]);
  const click = async (id, modifier) => {
    const el = await app.driver.findElement({ id });
    if (!modifier) return el.click();
    await app.driver.actions().keyDown(modifier).click(el).keyUp(modifier).perform();
  };

  await click('repo');
  await app.waitFor(() => opened().includes('https://github.com/vasquill7/corvane'), 'the repository link to open');
  await click('chat', Key.ALT); // left to the page, which keeps its own origin
  await click('elsewhere'); // outside the opener's scope: refused
  await click('release');
  await app.waitFor(() => opened().length >= 2, 'the release link to open');
  assert.deepEqual(opened(), [
    'https://github.com/vasquill7/corvane',
    'https://github.com/vasquill7/corvane/releases/tag/v9.9.9',
  ]);
  assert.equal(await app.script('return location.href'), before);
  await app.stop();
});
