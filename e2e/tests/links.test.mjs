// The URL opener's link-click rule through the real program: an external link opens with
// the system's default handler (a fake one installed in the test's XDG folders) and the
// page stays where it was; an Alt-click and addresses outside the opener's scope do not.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { installFakeBrowser } from '../lib/fake_browser.mjs';
import { makeProfile, startProgram, stopAll } from '../lib/harness.mjs';

after(stopAll);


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
