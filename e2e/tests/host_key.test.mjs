// A server whose host key is not the one in ~/.ssh/known_hosts: the terminal's message
// and the host's card both say the key was refused, while a host whose port is closed
// still reads offline; the known-hosts file is left as it was.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { clickTitled } from './page_fixture.mjs';
import { startSshd } from '../lib/sshd.mjs';

let sshd;

before(async () => {
  sshd = await startSshd();
});

after(async () => {
  await stopAll();
  await sshd?.stop();
});

// "ssh-ed25519 <base64>" of a new key the server does not hold.
function otherHostKey() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-other-key-'));
  const file = path.join(dir, 'key');
  const r = spawnSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-C', 'other', '-f', file]);
  if (r.status !== 0) throw new Error(`ssh-keygen failed: ${r.stderr}`);
  const line = fs.readFileSync(`${file}.pub`, 'utf8').split(' ').slice(0, 2).join(' ');
  fs.rmSync(dir, { recursive: true, force: true });
  return line;
}

const cardText = (app, name, selector) =>
  app.script(
    `const el = document.querySelector('article.host-card[data-host="' + arguments[0] + '"] ' + arguments[1]);
     return el ? el.textContent.trim() : null;`,
    name,
    selector,
  );

test('a changed host key is named as such in the terminal message and on the card', async () => {
  const knownHosts = `[127.0.0.1]:${sshd.port} ${otherHostKey()}\n`;
  const closed = `[[hosts]]
name = "down"
hostname = "127.0.0.1"
port = 1
user = "nobody"
`;
  const app = await startProgram({
    files: { 'hosts.toml': `${sshd.hostsToml('changed')}\n${closed}` },
    home: { '.ssh/known_hosts': knownHosts },
  });
  await app.waitForPage();
  await app.listen('error');

  await app.waitFor(() => app.script('return !!document.querySelector(\'button[title="sh on changed"]\')'), 'the card of "changed"');
  await clickTitled(app, 'sh on changed');
  const error = await app.waitForEvent('error');
  assert.equal(error.message, 'Terminal: SSH connection failed: Unknown server key');
  await app.waitFor(
    async () => (await app.script('return document.querySelector(".statusbar [role=status]")?.textContent.trim()')) === error.message,
    'the message in the status bar',
  );

  // The monitor's failure reaches the card with its reason; the closed port stays offline.
  await app.waitFor(
    async () => (await cardText(app, 'changed', '[data-host-key-refused]')) === 'SSH connection failed: Unknown server key',
    'the refusal on the card of "changed"',
  );
  assert.equal(await cardText(app, 'changed', '.box.faint'), null);
  await app.waitFor(async () => (await cardText(app, 'down', '.box')) === 'offline', 'the card of "down" to read offline');
  assert.equal(await cardText(app, 'down', '[data-host-key-refused]'), null);

  assert.equal(fs.readFileSync(path.join(app.profile.home, '.ssh/known_hosts'), 'utf8'), knownHosts);
});
