// Start-up with hostile files in the user's home: every file the program reads before
// its window exists may be a FIFO, a link to an endless device, or an OpenSSH
// configuration whose Include patterns would walk the whole file system. The program
// still shows its window and answers list_hosts. Each case reports how long the window
// took (start of the program to a loaded page in a shown window), for comparison with
// the plain start measured first; the figures are reported, never asserted.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { makeProfile, startProgram, stopAll } from '../lib/harness.mjs';

after(stopAll);

const MANUAL = '[[hosts]]\nname = "manual-a"\nhostname = "10.0.0.1"\n';

function mkfifo(file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const r = spawnSync('mkfifo', [file]);
  assert.equal(r.status, 0, `mkfifo ${file}`);
}

function symlink(target, file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.symlinkSync(target, file);
}

// Starts the program on `profile`, waits for the loaded page in a shown window, and
// answers the host names of list_hosts and the seconds it all took.
async function startAndList(t, what, profile) {
  const started = Date.now();
  const app = await startProgram({ profile });
  await app.waitForPage();
  await app.waitFor(() => app.x11Window()?.mapped, 'the main window to be shown');
  const seconds = (Date.now() - started) / 1000;
  t.diagnostic(`${what}: window after ${seconds.toFixed(2)} s`);
  const r = await app.invoke('list_hosts');
  assert.equal(r.ok, true, JSON.stringify(r));
  await app.stop();
  return r.value.map((h) => h.name);
}

const sshConfig = (profile) => path.join(profile.home, '.ssh', 'config');
const hostsToml = (profile) => path.join(profile.settings, 'hosts.toml');

test('plain files, for comparison', async (t) => {
  const profile = makeProfile({ files: { 'hosts.toml': MANUAL }, home: { '.ssh/config': 'Host imported\n' } });
  assert.deepEqual(await startAndList(t, 'plain files', profile), ['manual-a', 'imported']);
});

test('every file read at start-up is a FIFO', async (t) => {
  const profile = makeProfile();
  mkfifo(hostsToml(profile));
  mkfifo(sshConfig(profile));
  mkfifo(path.join(profile.appConfig, '.window-state.json'));
  mkfifo(path.join(profile.appConfig, 'settings.json'));
  assert.deepEqual(await startAndList(t, 'FIFOs', profile), []);
});

test('hosts.toml and ~/.ssh/config are links to /dev/zero and /dev/urandom', async (t) => {
  for (const [hosts, config] of [
    ['/dev/zero', '/dev/urandom'],
    ['/dev/urandom', '/dev/zero'],
  ]) {
    const profile = makeProfile();
    symlink(hosts, hostsToml(profile));
    symlink(config, sshConfig(profile));
    assert.deepEqual(await startAndList(t, `hosts.toml -> ${hosts}, config -> ${config}`, profile), []);
  }
  const profile = makeProfile({ files: { 'hosts.toml': MANUAL } });
  symlink('/dev/zero', sshConfig(profile));
  assert.deepEqual(await startAndList(t, 'config -> /dev/zero', profile), ['manual-a']);
});

test('an Include pattern over the whole file system', async (t) => {
  const profile = makeProfile({
    files: { 'hosts.toml': MANUAL },
    home: { '.ssh/config': 'Host before-walk\nInclude /**/x /*/*/*/*/*/*/*\nHost after-walk\n' },
  });
  const names = await startAndList(t, 'Include /**/x', profile);
  // Whatever the bounded walk found stands between the two; the rest of the file is read.
  assert.equal(names[0], 'manual-a');
  assert.equal(names[1], 'before-walk');
  assert.equal(names.at(-1), 'after-walk');
});

test('an Include word with NUL characters', async (t) => {
  const profile = makeProfile({
    files: { 'hosts.toml': MANUAL },
    home: { '.ssh/config': 'Host before-nul\nInclude \0/*/\0/*/\0/*/\0/*/\0/*/\0/*/\0/*\nHost after-nul\n' },
  });
  assert.deepEqual(await startAndList(t, 'Include with NUL', profile), ['manual-a', 'before-nul', 'after-nul']);
});
