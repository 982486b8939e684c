// The support dialog through the real program: its two links open with the system's
// default handler (a fake one installed in the test's XDG folders), and Escape or the
// close button dismisses it.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { installFakeBrowser } from '../lib/fake_browser.mjs';
import { makeProfile, startProgram, stopAll } from '../lib/harness.mjs';
import { clickTitled, Key, press } from './page_fixture.mjs';

after(stopAll);


const dialogShown = (app) => app.script('return !!document.querySelector(\'[role="dialog"][aria-label="Support Corvane"]\')');

test('the support links open the repository and the chat channel', async () => {
  const profile = makeProfile();
  const opened = installFakeBrowser(profile);
  const app = await startProgram({ profile });
  await app.waitForPage();

  await clickTitled(app, 'Support Corvane');
  await app.waitFor(() => dialogShown(app), 'the support dialog');
  const text = await app.script('return document.querySelector(\'[role="dialog"][aria-label="Support Corvane"]\').innerText');
  for (const line of [
    'Free and open source, forever.',
    'No paid tiers, no ads, no upsells. I build Corvane in the open and I do not plan to monetize it.',
    'Star it on GitHub',
    'Follow on Telegram',
    'Telegram is where I post release notes and the rest of what I build.',
  ]) {
    assert.ok(text.includes(line), `the dialog says "${line}"`);
  }

  const follow = (title) =>
    app.script(
      `[...document.querySelectorAll('[aria-label="Support Corvane"] .link')]
         .find((b) => b.querySelector('.link-title').textContent === arguments[0]).click();`,
      title,
    );
  await follow('Star it on GitHub');
  await app.waitFor(() => opened().length === 1, 'the repository to open');
  await follow('Follow on Telegram');
  await app.waitFor(() => opened().length === 2, 'the chat channel to open');
  assert.deepEqual(opened(), ['https://github.com/vasquill7/corvane', 'https://t.me/vasquill7']);

  await press(app, Key.ESCAPE);
  await app.waitFor(async () => !(await dialogShown(app)), 'Escape to close the dialog');
  await clickTitled(app, 'Support Corvane');
  await app.waitFor(() => dialogShown(app), 'the support dialog again');
  await app.script('document.querySelector(\'[aria-label="Support Corvane"] button[title="Close"]\').click()');
  await app.waitFor(async () => !(await dialogShown(app)), 'the close button to close the dialog');
  await app.stop();
});
