// Key setup in the real program against a managed-host sshd (its /etc/ssh a private
// copy inside the server's mount namespace, its service manager a stand-in that
// reloads it): started from the host card's key button, the dialog follows the six
// steps and shows the outcome, and the card carries the key-only badge after the
// reload; the server then refuses passwords.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';
import { closedPort, scaled, startProgram, stopAll, waitFor, withDeadline } from '../lib/harness.mjs';
import { clickTitled, settle, themeOf } from './page_fixture.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
let server;

after(async () => {
  await stopAll();
  if (server) {
    fs.rmSync(path.dirname(server.gate), { recursive: true, force: true });
    server.proc.stdin.end();
    await waitFor(() => server.proc.exitCode !== null, 'the managed sshd to stop', 15000);
  }
});

/** Starts the managed sshd; its root password is stored in the keyring for `hostName`. */
async function startManagedSshd(hostName) {
  const program =
    process.env.CORVANE_MANAGED_SSHD ?? path.resolve(here, '../../build/release/core/tests/support/corvane_managed_sshd');
  // The reload waits for the test's word, so the running dialog can be seen at step 5.
  const gate = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-keysetup-')), 'reload');
  const proc = spawn(program, ['--password-for', hostName, '--hold-reload', gate], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: proc.stdout });
  const first = new Promise((resolve, reject) => {
    lines.once('line', resolve);
    proc.once('exit', (code) => reject(new Error(`corvane_managed_sshd exited with ${code}`)));
  });
  return { proc, gate, ...JSON.parse(await withDeadline(first, scaled(30000), 'the managed sshd to listen')) };
}

const dialogText = (app, selector) =>
  app.script(
    `return document.querySelector('[role="dialog"][aria-label="Key setup"] ' + arguments[0])?.textContent.trim() ?? null`,
    selector,
  );

test('the key button moves a password host to key-only login', async () => {
  server = await startManagedSshd('prod');
  const reserved = await closedPort();
  const closed = reserved.port;
  const app = await startProgram({
    files: {
      'hosts.toml': `[[hosts]]
name = "prod"
hostname = "127.0.0.1"
user = "root"
port = ${server.port}
monitoring = "tcp_port"
monitor_port = ${server.port}

[[hosts]]
name = "gone"
hostname = "127.0.0.1"
user = "root"
port = ${closed}
monitoring = "tcp_port"
monitor_port = ${closed}
`,
    },
  });
  await app.waitForPage();
  await app.waitFor(
    () => app.script('return !!document.querySelector(\'[aria-label="Set up an SSH key for prod"]\')'),
    'the key button on the card of prod',
  );

  // Everything the dialog shows while it runs, and every step event the page gets.
  await app.script(`
    window.__shown = [];
    window.__steps = [];
    window.__CORVANE__.listen('key-setup-progress', (e) => window.__steps.push(e.payload.step.index));
    const seen = () => {
      const d = document.querySelector('[role="dialog"][aria-label="Key setup"]');
      const label = d?.querySelector('.step-label');
      if (!label) return;
      const line = label.textContent.trim() + ' ' + d.querySelector('.step-count').textContent.trim();
      if (window.__shown[window.__shown.length - 1] !== line) window.__shown.push(line);
    };
    new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });`);
  await app.script('document.querySelector(\'[aria-label="Set up an SSH key for prod"]\').click()');

  // The running phase at step 5, in both themes.
  await app.waitFor(async () => (await dialogText(app, '.step-count')) === '5/6', 'the running dialog at step 5');
  assert.equal(await dialogText(app, '.step-label'), 'Reloading SSH service');
  await settle(app);
  assert.equal(
    await app.script(`const fill = document.querySelector('[aria-label="Key setup"] .fill');
      return Math.round(fill.getBoundingClientRect().width / fill.parentElement.getBoundingClientRect().width * 100)`),
    83,
  );
  await app.screenshot(`keysetup-running-${await themeOf(app)}`);
  await clickTitled(app, (await themeOf(app)) === 'dark' ? 'Switch to light theme' : 'Switch to dark theme');
  await settle(app);
  await app.screenshot(`keysetup-running-${await themeOf(app)}`);
  fs.writeFileSync(server.gate, '');

  await app.waitFor(async () => (await dialogText(app, '.title')) === 'Key authentication configured', 'the complete phase');
  assert.equal(await dialogText(app, 'h2'), 'SSH key setup — prod');
  assert.equal(await dialogText(app, '.key-path'), path.join(app.profile.home, '.ssh', 'corvane_prod_ed25519'));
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
  // The dialog showed the steps in order (two that land in one frame show as the later).
  const shown = await app.script('return window.__shown');
  assert.equal(shown[0], labels[0]);
  assert.ok(shown.length >= 2, JSON.stringify(shown));
  assert.deepEqual(
    shown.map((line) => labels.indexOf(line)),
    [...shown.map((line) => labels.indexOf(line))].sort((a, b) => a - b),
  );
  assert.ok(shown.every((line) => labels.includes(line)), JSON.stringify(shown));

  await settle(app);
  await app.screenshot(`keysetup-complete-${await themeOf(app)}`);
  await clickTitled(app, (await themeOf(app)) === 'dark' ? 'Switch to light theme' : 'Switch to dark theme');
  await settle(app);
  await app.screenshot(`keysetup-complete-${await themeOf(app)}`);

  // "Done" closes the dialog; the reload has given the card its badge and taken the key
  // button away.
  await app.script(`[...document.querySelectorAll('[aria-label="Key setup"] .actions button')].find((b) => b.textContent.trim() === 'Done').click()`);
  await app.waitFor(
    () => app.script('return !document.querySelector(\'[role="dialog"][aria-label="Key setup"]\')'),
    'the dialog to close',
  );
  await app.waitFor(
    () =>
      app.script(`const card = document.querySelector('article.host-card[data-host="prod"]');
        return !!card && [...card.querySelectorAll('.badge')].some((b) => b.textContent.trim() === 'key-only')
          && !card.querySelector('[aria-label="Set up an SSH key for prod"]');`),
    'the key-only badge on the card of prod',
  );

  // A host that cannot be reached: the failed phase, closed with its button.
  await app.script('document.querySelector(\'[aria-label="Set up an SSH key for gone"]\').click()');
  await app.waitFor(async () => (await dialogText(app, '.title')) === 'Key setup failed', 'the failed phase');
  assert.equal(await dialogText(app, 'h2'), 'SSH key setup — gone');
  assert.match(await dialogText(app, '.message'), /^Connection failed: .+/);
  assert.equal(await dialogText(app, '.note'), 'Password authentication was not changed.');
  await settle(app);
  await app.screenshot(`keysetup-failed-${await themeOf(app)}`);
  await app.script(`[...document.querySelectorAll('[aria-label="Key setup"] .actions button')].find((b) => b.textContent.trim() === 'Close').click()`);
  await app.waitFor(
    () => app.script('return !document.querySelector(\'[role="dialog"][aria-label="Key setup"]\')'),
    'the failed dialog to close',
  );

  // What it changed: the server's configuration and the host's entry.
  const config = fs.readFileSync(path.join(server.etcSsh, 'sshd_config'), 'utf8');
  assert.match(config, /^PasswordAuthentication no$/m);
  const hosts = fs.readFileSync(path.join(app.profile.settings, 'hosts.toml'), 'utf8');
  assert.match(hosts, /identity_file = ".*corvane_prod_ed25519"/);
  assert.match(hosts, /password_auth_disabled = true/);
  await app.stop();
});
