// The Dashboard's host form and deletion dialog in the real program: a host added through
// the form appears as a card after the reload, its password lands in the keyring and not
// in hosts.toml, an edit with the password left blank keeps it, and a deletion removes
// the card and the stored password. Screenshots of the form in both themes.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { clickTitled, themeOf } from './page_fixture.mjs';

after(stopAll);

// The keyring is shared by the test files that run side by side: names are unique.
const NAME = `e2e-form-${process.pid}`;
const PASSWORD = `pw-${process.pid}-secret`;

/** The password the keyring holds for a host, or null. */
function keyringPassword(name) {
  const r = spawnSync('secret-tool', ['lookup', 'host', name], { encoding: 'utf8' });
  return r.status === 0 ? r.stdout : null;
}

const dialogOpen = (app, label) => app.script(`return !!document.querySelector('[role="dialog"][aria-label="${label}"]')`);

async function typeInto(app, name, text) {
  const field = await app.driver.findElement(By.css(`[role="dialog"] [name="${name}"]`));
  await field.clear();
  await field.sendKeys(text);
}

async function clickDialogButton(app, text) {
  await app.script(
    `const b = [...document.querySelectorAll('[role="dialog"] button')].find((x) => x.textContent.trim() === arguments[0]);
     if (!b) throw new Error('no dialog button ' + arguments[0]);
     b.click();`,
    text,
  );
}

const cardAddress = (app, name) =>
  app.script(`return document.querySelector('article.host-card[data-host="${name}"] [data-address]')?.textContent ?? null`);

test('add, edit with a blank password, and delete a host through the page', async () => {
  const app = await startProgram({
    files: {
      'hosts.toml': '[[hosts]]\nname = "existing"\nhostname = "127.0.0.1"\nuser = "me"\nmonitoring = "tcp_port"\nmonitor_port = 9\n',
    },
  });
  await app.waitForPage();
  await app.waitFor(async () => (await cardAddress(app, 'existing')) !== null, 'the existing card');
  const hostsFile = path.join(app.profile.settings, 'hosts.toml');

  // Add: the Name field has the focus; typing goes there.
  await clickDialogButtonOutside(app, 'Add host');
  await app.waitFor(() => dialogOpen(app, 'Add host'), 'the add form');
  await app.waitFor(
    () => app.script('return document.activeElement?.getAttribute("name") === "name"'),
    'the focus on the Name field',
  );
  await app.driver.actions().sendKeys('existing').perform();
  await typeInto(app, 'hostname', '127.0.0.1');
  await clickDialogButton(app, 'Add host');
  await app.waitFor(
    () => app.script('return document.querySelector(\'[role="dialog"] .error\')?.textContent'),
    'the duplicate complaint',
  );
  assert.equal(
    await app.script('return document.querySelector(\'[role="dialog"] .error\').textContent'),
    'A host named "existing" already exists',
  );

  await typeInto(app, 'name', NAME);
  await typeInto(app, 'user', 'deploy');
  await typeInto(app, 'port', '2222');
  await typeInto(app, 'password', PASSWORD);
  await typeInto(app, 'tags', 'e2e, form');
  await app.script(
    `const select = document.querySelector('[role="dialog"] [name="monitoring"]');
     select.value = 'tcpPort';
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
  );
  await app.waitFor(() => app.script('return !!document.querySelector(\'[role="dialog"] [name="monitorPort"]\')'), 'the probe port');
  await typeInto(app, 'monitorPort', '9');
  assert.equal(await themeOf(app), 'dark');
  await app.driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
  );
  await app.screenshot('host-form-add-dark');
  // Enter in a one-line field submits.
  await app.driver.findElement(By.css('[role="dialog"] [name="tags"]')).sendKeys(Key.ENTER);
  await app.waitFor(async () => (await cardAddress(app, NAME)) === 'deploy@127.0.0.1:2222', 'the new card');
  // The list arrives by event, the reload's answer on its own way: the form closes on the answer.
  await app.waitFor(async () => !(await dialogOpen(app, 'Add host')), 'the add form to close');

  let text = fs.readFileSync(hostsFile, 'utf8');
  assert.match(text, new RegExp(`name = "${NAME}"`));
  assert.ok(!text.includes(PASSWORD), 'the password stays out of hosts.toml');
  assert.equal(keyringPassword(NAME), PASSWORD);

  // Edit: the Hostname field has the focus, the password is left blank.
  await clickTitled(app, `Edit ${NAME}`);
  await app.waitFor(() => dialogOpen(app, 'Edit host'), 'the edit form');
  await app.waitFor(
    () => app.script('return document.activeElement?.getAttribute("name") === "hostname"'),
    'the focus on the Hostname field',
  );
  assert.equal(await app.script('return document.querySelector(\'[role="dialog"] [name="password"]\').value'), '');
  await typeInto(app, 'hostname', '127.0.0.2');
  await clickDialogButton(app, 'Save');
  await app.waitFor(async () => (await cardAddress(app, NAME)) === 'deploy@127.0.0.2:2222', 'the edited card');
  await app.waitFor(async () => !(await dialogOpen(app, 'Edit host')), 'the edit form to close');
  text = fs.readFileSync(hostsFile, 'utf8');
  assert.match(text, /hostname = "127\.0\.0\.2"/);
  assert.equal(keyringPassword(NAME), PASSWORD, 'a blank password keeps the stored one');

  // The form in the light theme.
  await clickTitled(app, `Edit ${NAME}`);
  await app.waitFor(() => dialogOpen(app, 'Edit host'), 'the edit form again');
  if ((await themeOf(app)) !== 'light') {
    await app.script(`document.querySelector('button[title="Switch to light theme"]')?.click()`);
  }
  await app.waitFor(async () => (await themeOf(app)) === 'light', 'the light theme');
  await app.screenshot('host-form-edit-light');
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await app.waitFor(async () => !(await dialogOpen(app, 'Edit host')), 'Escape to close the form');

  // Delete: the card goes, and so does the stored password.
  await clickTitled(app, `Delete ${NAME}`);
  await app.waitFor(() => dialogOpen(app, 'Delete host'), 'the deletion dialog');
  await clickDialogButton(app, 'Delete');
  await app.waitFor(async () => (await cardAddress(app, NAME)) === null, 'the card to go');
  await app.waitFor(async () => !(await dialogOpen(app, 'Delete host')), 'the deletion dialog to close');
  assert.ok(!fs.readFileSync(hostsFile, 'utf8').includes(NAME));
  assert.equal(keyringPassword(NAME), null);
  assert.notEqual(await cardAddress(app, 'existing'), null);
  await app.stop();
});

// The header's "Add host" button (not one inside a dialog).
async function clickDialogButtonOutside(app, text) {
  await app.script(
    `const b = [...document.querySelectorAll('.dashboard .tools button')].find((x) => x.textContent.trim() === arguments[0]);
     if (!b) throw new Error('no header button ' + arguments[0]);
     b.click();`,
    text,
  );
}
