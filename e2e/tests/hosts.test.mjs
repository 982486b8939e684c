// Commands through the page's transport: the cached hosts of the inventory, and the
// shell's own answers for unknown commands and operations the page may not call.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';

after(stopAll);

const HOSTS = `[[hosts]]
name = "web"
hostname = "web.example"
user = "deploy"
port = 2222

[[hosts]]
name = "db"
hostname = "10.1.2.3"
user = "postgres"
`;
const SSH_CONFIG = 'Host jump\n  HostName jump.example\n  User ops\n';

test('list_hosts answers the hosts of hosts.toml and ~/.ssh/config', async () => {
  const app = await startProgram({ files: { 'hosts.toml': HOSTS }, home: { '.ssh/config': SSH_CONFIG } });
  await app.waitForPage();
  const r = await app.invoke('list_hosts');
  assert.equal(r.ok, true, JSON.stringify(r));
  assert.deepEqual(
    r.value.map((h) => [h.name, h.hostname, h.user, h.port]),
    [
      ['web', 'web.example', 'deploy', 2222],
      ['db', '10.1.2.3', 'postgres', 22],
      ['jump', 'jump.example', 'ops', 22],
    ],
  );
  // Names are matched exactly: near misses are not found, and the name comes back as sent.
  for (const name of ['list_host', 'List_hosts']) {
    assert.deepEqual(await app.invoke(name), { ok: false, error: `Command ${name} not found` });
  }
  await app.stop();
});

test('an invalid hosts.toml leaves the cache empty and the program running', async () => {
  const app = await startProgram({ files: { 'hosts.toml': '[[hosts]\nname = ' } });
  await app.waitForPage();
  assert.deepEqual(await app.invoke('list_hosts'), { ok: true, value: [] });
  await app.stop();
});

test('plugin operations: the store persists, anything not permitted is refused', async () => {
  const app = await startProgram();
  await app.waitForPage();
  const store = (op, args) => app.invoke(`plugin:store|${op}`, { path: 'settings.json', ...args });
  assert.deepEqual(await store('set', { key: 'theme', value: { name: 'dark', size: 13 } }), { ok: true, value: null });
  assert.deepEqual(await store('get', { key: 'theme' }), { ok: true, value: { name: 'dark', size: 13 } });
  assert.deepEqual(await store('has', { key: 'nope' }), { ok: true, value: false });
  assert.deepEqual(await store('keys'), { ok: true, value: ['theme'] });
  const file = path.join(app.profile.appConfig, 'settings.json');
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')), { theme: { name: 'dark', size: 13 } });

  // The store only reaches plain JSON files of its own folder.
  for (const bad of ['../escape.json', '.window-state.json', 'sub/x.json', 'notes.txt']) {
    const r = await app.invoke('plugin:store|get', { path: bad, key: 'k' });
    assert.equal(r.ok, false, bad);
  }
  // Operations outside the permissions, and addresses outside the opener's scope.
  for (const op of ['plugin:updater|check', 'plugin:window-state|save_window_state', 'plugin:shell|execute']) {
    assert.deepEqual(await app.invoke(op), { ok: false, error: `${op} not allowed` });
  }
  const r = await app.invoke('plugin:opener|open_url', { url: 'https://example.com/' });
  assert.deepEqual(r, { ok: false, error: 'opening https://example.com/ is not allowed' });
  const home = await app.invoke('plugin:path|home_dir');
  assert.deepEqual(home, { ok: true, value: app.profile.home });
  await app.stop();
});
