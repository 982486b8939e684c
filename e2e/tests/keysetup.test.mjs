// Key setup in the real program against managed-host sshd instances (each one's /etc/ssh
// a private copy inside the server's mount namespace, its service manager a stand-in
// that reloads it): started from the host card's key button, the dialog follows the six
// steps and shows the outcome; each outcome (key only, password kept because sudo asks
// for a password, rolled back, failed) reads apart from the others, a running setup
// stays in view when another key button is pressed, and the cards keep the key button
// of every host that did not reach key-only login.
//
// With CORVANE_E2E_SHOTS set, a picture of the running setup and of each outcome in both
// themes goes to the artifacts folder, for a person to look at.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';
import { closedPort, scaled, startProgram, stopAll, waitFor, withDeadline } from '../lib/harness.mjs';
import { Key, clickTitled, press, settle, shotsWanted, themeOf } from './page_fixture.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const servers = [];

after(async () => {
  await stopAll();
  for (const server of servers) {
    if (server.gate) fs.rmSync(path.dirname(server.gate), { recursive: true, force: true });
    server.proc.stdin.end();
    await waitFor(() => server.proc.exitCode !== null, 'the managed sshd to stop', 15000);
  }
});

/**
 * Starts a managed sshd; its root password is stored in the keyring for `hostName`.
 * `hold`: its reload waits for the test's word (`fs.writeFileSync(server.gate, '')`);
 * `flags`: further flags of corvane_managed_sshd.
 */
async function startManagedSshd(hostName, { hold = false, flags = [] } = {}) {
  const program =
    process.env.CORVANE_MANAGED_SSHD ?? path.resolve(here, '../../build/release/core/tests/support/corvane_managed_sshd');
  const gate = hold ? path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-keysetup-')), 'reload') : null;
  const args = ['--password-for', hostName, ...(gate ? ['--hold-reload', gate] : []), ...flags];
  const proc = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const server = { proc, gate };
  servers.push(server);
  const lines = readline.createInterface({ input: proc.stdout });
  const first = new Promise((resolve, reject) => {
    lines.once('line', resolve);
    proc.once('exit', (code) => reject(new Error(`corvane_managed_sshd exited with ${code}`)));
  });
  return Object.assign(server, JSON.parse(await withDeadline(first, scaled(30000), `the managed sshd of ${hostName} to listen`)));
}

const hostEntry = (name, port) => `[[hosts]]
name = "${name}"
hostname = "127.0.0.1"
user = "root"
port = ${port}
monitoring = "tcp_port"
monitor_port = ${port}
`;

const dialogText = (app, selector) =>
  app.script(
    `return document.querySelector('[role="dialog"][aria-label="Key setup"] ' + arguments[0])?.textContent.replace(/\\s+/g, ' ').trim() ?? null`,
    selector,
  );
const dialogOpen = (app) => app.script('return !!document.querySelector(\'[role="dialog"][aria-label="Key setup"]\')');
const keyButton = (name) => `[aria-label="Set up an SSH key for ${name}"]`;
const hasKeyButton = (app, name) => app.script('return !!document.querySelector(arguments[0])', keyButton(name));
const pressKeyButton = (app, name) =>
  app.script(
    `const b = document.querySelector(arguments[0]);
     if (!b) throw new Error('no key button for ' + arguments[1]);
     b.click();`,
    keyButton(name),
    name,
  );
const badges = (app, name) =>
  app.script(
    `return [...(document.querySelector('article.host-card[data-host="' + arguments[0] + '"]')?.querySelectorAll('.badge') ?? [])]
       .map((b) => b.textContent.trim())`,
    name,
  );

async function clickDialogButton(app, text) {
  await app.script(
    `const b = [...document.querySelectorAll('[aria-label="Key setup"] .actions button')].find((b) => b.textContent.trim() === arguments[0]);
     if (!b) throw new Error('no dialog button ' + arguments[0]);
     b.click();`,
    text,
  );
  await app.waitFor(async () => !(await dialogOpen(app)), `the key-setup dialog to close with ${text}`);
}

/** The outcome block once it reads `heading`: { outcome, tone, heading }. */
const outcomeShown = (app, heading) =>
  app.waitFor(
    () =>
      app.script(`const o = document.querySelector('[role="dialog"][aria-label="Key setup"] .outcome');
        const heading = o?.querySelector('.title').textContent.trim();
        return heading === arguments[0] ? { outcome: o.dataset.outcome, tone: o.dataset.tone, heading } : null;`, heading),
    `the outcome "${heading}"`,
  );

/** When pictures are wanted: one of the page in each theme, named `keysetup-name-<theme>`. */
async function shots(app, name) {
  if (!shotsWanted) return;
  for (let i = 0; i < 2; i++) {
    if (i > 0) await clickTitled(app, (await themeOf(app)) === 'dark' ? 'Switch to light theme' : 'Switch to dark theme');
    await settle(app);
    await app.screenshot(`keysetup-${name}-${await themeOf(app)}`);
  }
}

test('the key button moves a password host to key-only login; every other outcome keeps it', async () => {
  const prod = await startManagedSshd('prod', { hold: true });
  const kept = await startManagedSshd('kept', { flags: ['--sudo-needs-password'] });
  const broken = await startManagedSshd('broken', { flags: ['--key-login-breaks-on-reload'] });
  const reserved = await closedPort();
  const closed = reserved.port;
  const app = await startProgram({
    files: {
      'hosts.toml': [hostEntry('prod', prod.port), hostEntry('gone', closed), hostEntry('kept', kept.port), hostEntry('broken', broken.port)].join('\n'),
    },
  });
  await app.waitForPage();
  await app.waitFor(() => hasKeyButton(app, 'prod'), 'the key button on the card of prod');

  // Everything the dialog shows while it runs (its heading and step line), and every
  // step event the page gets.
  await app.script(`
    window.__shown = [];
    window.__headings = [];
    window.__steps = [];
    window.__CORVANE__.listen('key-setup-progress', (e) => window.__steps.push(e.payload.step.index));
    const seen = () => {
      const d = document.querySelector('[role="dialog"][aria-label="Key setup"]');
      const label = d?.querySelector('.step-label');
      if (!label) return;
      const heading = d.querySelector('h2').textContent.trim();
      if (window.__headings[window.__headings.length - 1] !== heading) window.__headings.push(heading);
      const line = label.textContent.trim() + ' ' + d.querySelector('.step-count').textContent.trim();
      if (window.__shown[window.__shown.length - 1] !== line) window.__shown.push(line);
    };
    new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });`);
  await pressKeyButton(app, 'prod');

  // The running phase at step 5.
  await app.waitFor(async () => (await dialogText(app, '.step-count')) === '5/6', 'the running dialog at step 5');
  assert.equal(await dialogText(app, '.step-label'), 'Reloading SSH service');
  await settle(app);
  assert.equal(
    await app.script(`const fill = document.querySelector('[aria-label="Key setup"] .fill');
      return Math.round(fill.getBoundingClientRect().width / fill.parentElement.getBoundingClientRect().width * 100)`),
    83,
  );
  await shots(app, 'running');

  // Dismissed, the setup runs on out of sight. Another host's key button, and prod's own
  // (it stays until prod has its key), bring the running setup back with its step: the
  // native side runs one at a time and says so in the status bar.
  for (const other of ['kept', 'prod']) {
    await press(app, Key.ESCAPE);
    await app.waitFor(async () => !(await dialogOpen(app)), 'the running dialog to be dismissed');
    await pressKeyButton(app, other);
    await app.waitFor(
      () => app.script('return document.querySelector(".statusbar .message")?.textContent.trim()').then((t) => t === "Key setup is already running for 'prod'"),
      `the refusal of ${other}'s key setup in the status bar`,
    );
    assert.equal(await dialogText(app, 'h2'), 'SSH key setup — prod', `after ${other}'s key button`);
    assert.equal(await dialogText(app, '.step-count'), '5/6', `after ${other}'s key button`);
  }
  fs.writeFileSync(prod.gate, '');

  assert.equal((await outcomeShown(app, 'Key authentication configured')).tone, 'ok');
  // The refusal no longer holds once the setup it named has ended.
  assert.equal(await app.script('return document.querySelector(".statusbar .message").textContent.trim()'), 'Ready');
  assert.equal(await dialogText(app, 'h2'), 'SSH key setup — prod');
  assert.equal(await dialogText(app, '.key-path'), path.join(app.profile.home, '.ssh', 'corvane_prod_ed25519'));
  assert.equal(await dialogText(app, '.note'), 'Password login is off: this host now accepts the key only.');
  await app.waitFor(async () => (await app.script('return window.__steps.length')) === 6, 'six step events');
  assert.deepEqual(await app.script('return window.__steps'), [1, 2, 3, 4, 5, 6]);
  const labels = [
    'Connecting… 0/6',
    'Generating Ed25519 key pair 1/6',
    'Copying public key to server 2/6',
    'Verifying key authentication 3/6',
    'Disabling password authentication 4/6',
    'Reloading SSH service 5/6',
    'Final verification 6/6',
  ];
  // The dialog showed prod's steps in order (two that land in one frame show as the
  // later), and never another host's run.
  const shown = await app.script('return window.__shown');
  assert.equal(shown[0], labels[0]);
  assert.ok(shown.length >= 2, JSON.stringify(shown));
  assert.deepEqual(
    shown.map((line) => labels.indexOf(line)),
    [...shown.map((line) => labels.indexOf(line))].sort((a, b) => a - b),
  );
  assert.ok(shown.every((line) => labels.includes(line)), JSON.stringify(shown));
  assert.deepEqual(await app.script('return window.__headings'), ['SSH key setup — prod']);
  await shots(app, 'complete');

  // "Done" closes the dialog; the reload has given the card its badge and taken the key
  // button away.
  await clickDialogButton(app, 'Done');
  await app.waitFor(
    async () => (await badges(app, 'prod')).includes('key-only') && !(await hasKeyButton(app, 'prod')),
    'the key-only badge on the card of prod, without its key button',
  );

  // A host that cannot be reached: the failed phase, closed with its button.
  await pressKeyButton(app, 'gone');
  assert.equal((await outcomeShown(app, 'Key setup failed')).tone, 'crit');
  assert.equal(await dialogText(app, 'h2'), 'SSH key setup — gone');
  assert.match(await dialogText(app, '.message'), /^Connection failed: .+/);
  assert.equal(await dialogText(app, '.note'), 'Password authentication was not changed.');
  await shots(app, 'failed');
  await clickDialogButton(app, 'Close');

  // The final verification fails after the reload: the server's configuration is put
  // back, and the outcome reads as done, not as a rollback still being attempted.
  const brokenConfig = fs.readFileSync(path.join(broken.etcSsh, 'sshd_config'), 'utf8');
  await pressKeyButton(app, 'broken');
  const rolledBack = await outcomeShown(app, 'Rolled back');
  assert.deepEqual([rolledBack.outcome, rolledBack.tone], ['rolledBack', 'warn']);
  assert.equal(await dialogText(app, '.restored'), "The server's password authentication was restored.");
  assert.equal(await dialogText(app, '.cause'), 'Final verification failed after disabling password. Attempting rollback.');
  await shots(app, 'rolled-back');
  await clickDialogButton(app, 'Close');
  assert.equal(fs.readFileSync(path.join(broken.etcSsh, 'sshd_config'), 'utf8'), brokenConfig);

  // sudo asks for a password on kept: the key works, password login stays on, and the
  // dialog says so apart from a full success.
  const keptConfig = fs.readFileSync(path.join(kept.etcSsh, 'sshd_config'), 'utf8');
  await pressKeyButton(app, 'kept');
  const passwordKept = await outcomeShown(app, 'Key added — password login kept');
  assert.deepEqual([passwordKept.outcome, passwordKept.tone], ['passwordKept', 'warn']);
  assert.equal(await dialogText(app, '.key-path'), path.join(app.profile.home, '.ssh', 'corvane_kept_ed25519'));
  assert.equal(
    await dialogText(app, '.note'),
    'sudo on this host asks for a password, so password login was left on. The key works; run the key setup again once sudo works without a password to switch password login off.',
  );
  await shots(app, 'password-kept');
  await clickDialogButton(app, 'Done');
  assert.equal(fs.readFileSync(path.join(kept.etcSsh, 'sshd_config'), 'utf8'), keptConfig);

  // After the reload of that success, both cards still offer the key setup: kept's to
  // finish it once sudo allows, broken's to try again (its key was noted before the
  // rollback, so it now has a key too).
  for (const name of ['kept', 'broken']) {
    await app.waitFor(
      async () => (await badges(app, name)).includes('key') && (await hasKeyButton(app, name)),
      `the key badge and the key button on the card of ${name}`,
    );
  }

  // What it changed: the server's configuration and the host's entries.
  const config = fs.readFileSync(path.join(prod.etcSsh, 'sshd_config'), 'utf8');
  assert.match(config, /^PasswordAuthentication no$/m);
  const hosts = fs.readFileSync(path.join(app.profile.settings, 'hosts.toml'), 'utf8');
  const entry = (name) => hosts.slice(hosts.indexOf(`name = "${name}"`)).split('[[hosts]]')[0];
  assert.match(entry('prod'), /identity_file = ".*corvane_prod_ed25519"/);
  assert.match(entry('prod'), /password_auth_disabled = true/);
  assert.match(entry('kept'), /identity_file = ".*corvane_kept_ed25519"/);
  assert.doesNotMatch(entry('kept'), /password_auth_disabled/);
  await app.stop();
});
