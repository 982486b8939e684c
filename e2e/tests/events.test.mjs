// Page events through the real program: what the page's listeners receive, written out
// inside the page so that the key order survives, for every event this build can
// produce without an SSH server: "hosts-loaded", "host-status-changed" (port checks
// that succeed, are refused, and are refused outright behind a jump host),
// "key-setup-failed", and a terminal that cannot connect ("error", then
// "terminal-exited" with its public session id).
import assert from 'node:assert/strict';
import net from 'node:net';
import { once } from 'node:events';
import { after, test } from 'node:test';
import { closedPort, startProgram, stopAll } from '../lib/harness.mjs';

let listening;
after(async () => {
  await stopAll();
  listening?.close();
});

const EVENTS = [
  'hosts-loaded', 'host-status-changed', 'metrics-updated', 'services-detected', 'services-failed',
  'snippet-result', 'terminal-exited', 'sftp-connected', 'sftp-dir-listed', 'sftp-op-done',
  'sftp-disconnected', 'file-preview', 'transfer-progress', 'key-setup-progress', 'key-setup-complete',
  'key-setup-failed', 'key-setup-rollback', 'update-available', 'error',
];

// Every event the page receives from now on, as [name, payload written as JSON text].
async function record(app) {
  await app.script(
    `window.__received = [];
     for (const name of arguments[0]) {
       window.__CORVANE__.listen(name, (e) => window.__received.push([name, JSON.stringify(e.payload)]));
     }`,
    EVENTS,
  );
}

const received = (app) => app.script('return window.__received');

async function waitForReceived(app, what, pred) {
  return app.waitFor(async () => {
    const all = await received(app);
    return pred(all) ? all : null;
  }, what);
}

test('the page receives each event under its name with its exact payload', async () => {
  listening = net.createServer((s) => s.destroy());
  listening.listen(0, '127.0.0.1');
  await once(listening, 'listening');
  const open = listening.address().port;
  const reserved = await closedPort();
  const closed = reserved.port;

  const app = await startProgram({
    files: {
      'hosts.toml': `[[hosts]]
name = "up"
hostname = "127.0.0.1"
user = "me"
port = ${closed}
tags = ["a", "b"]
monitoring = "tcp_port"
monitor_port = ${open}

[[hosts]]
name = "down"
hostname = "127.0.0.1"
user = "me"
port = ${closed}
notes = "no one listens"
monitoring = "tcp_port"

[[hosts]]
name = "behind"
hostname = "10.9.9.9"
user = "me"
proxy_jump = "up"
monitoring = "tcp_port"
password_auth_disabled = false
`,
    },
  });
  await app.waitForPage();
  await record(app);

  // A reload sends the whole list and restarts the port checks.
  assert.deepEqual(await app.invoke('reload_hosts'), { ok: true, value: null });
  const hostsJson = JSON.stringify([
    { name: 'up', hostname: '127.0.0.1', user: 'me', port: closed, tags: ['a', 'b'], source: 'manual', hasKey: false, monitoring: 'tcpPort', monitorPort: open },
    { name: 'down', hostname: '127.0.0.1', user: 'me', port: closed, tags: [], notes: 'no one listens', source: 'manual', hasKey: false, monitoring: 'tcpPort' },
    { name: 'behind', hostname: '10.9.9.9', user: 'me', port: 22, tags: [], source: 'manual', hasKey: false, passwordAuthDisabled: false, monitoring: 'tcpPort' },
  ]);
  const status = (host, status) => JSON.stringify({ hostName: host, status });
  const finals = {
    up: status('up', { kind: 'connected' }),
    down: status('down', { kind: 'failed', message: 'Connection refused' }),
    behind: status('behind', { kind: 'failed', message: 'a port check cannot reach a host behind ProxyJump - use SSH monitoring' }),
  };
  const connecting = (host) => status(host, { kind: 'connecting' });
  const all = await waitForReceived(app, 'each host reaching its port-check result', (events) =>
    Object.values(finals).every((text) => events.some(([n, p]) => n === 'host-status-changed' && p === text)),
  );
  // The page's own start-up reload may also land here: every copy is the same list.
  const loaded = all.filter(([n]) => n === 'hosts-loaded');
  assert.ok(loaded.length >= 1);
  for (const entry of loaded) assert.deepEqual(entry, ['hosts-loaded', hostsJson]);
  for (const [name, payload] of all.filter(([n]) => n === 'host-status-changed')) {
    const host = JSON.parse(payload).hostName;
    assert.ok([finals[host], connecting(host)].includes(payload), `${name} ${payload}`);
  }

  // The key-setup task cannot reach the host: it reports the connection failure alone.
  assert.deepEqual(await app.invoke('start_key_setup', { hostName: 'up' }), { ok: true, value: null });
  await waitForReceived(app, 'key-setup-failed', (events) => events.some(([n]) => n === 'key-setup-failed'));

  // A terminal whose host refuses the connection: its id comes back at once, then the
  // task reports the failure and its end, in that order.
  const opened = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const channel = new window.__CORVANE__.Channel();
     window.__CORVANE__.invoke('terminal_open', { hostName: 'up', cols: 80, rows: 24, onOutput: channel })
       .then((id) => done({ ok: true, id }), (e) => done({ ok: false, e: String(e && e.message || e) }));`,
  );
  assert.equal(opened.ok, true, JSON.stringify(opened));
  assert.equal(typeof opened.id, 'number');
  const events = await waitForReceived(app, 'terminal-exited', (list) => list.some(([n]) => n === 'terminal-exited'));

  const later = events.filter(([n]) => n !== 'hosts-loaded' && n !== 'host-status-changed');
  assert.equal(later.length, 3, JSON.stringify(later));
  assert.equal(later[0][0], 'key-setup-failed');
  assert.deepEqual(Object.keys(JSON.parse(later[0][1])), ['hostName', 'error']);
  assert.equal(JSON.parse(later[0][1]).hostName, 'up');
  assert.match(JSON.parse(later[0][1]).error, /^Connection failed: .+/);
  assert.equal(later[1][0], 'error');
  assert.deepEqual(Object.keys(JSON.parse(later[1][1])), ['message']);
  assert.match(JSON.parse(later[1][1]).message, /^Terminal: .+/);
  assert.deepEqual(later[2], ['terminal-exited', JSON.stringify({ sessionId: opened.id })]);

  // The slot of the key setup is free again once its task has ended (its guard goes a
  // moment after its report, so a call in between may still be refused).
  await app.waitFor(async () => {
    const answer = await app.invoke('start_key_setup', { hostName: 'down' });
    if (answer.ok) return true;
    assert.deepEqual(answer.error, { message: "Key setup is already running for 'up'" });
    return false;
  }, 'a second key setup to start');
  await app.stop();
});
