// The command dispatcher through the real program: exact names, the shell's texts for
// missing and ill-typed arguments, extra keys ignored, command errors as objects, and
// the cached hosts as page records.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';

after(stopAll);

const HOSTS = `[[hosts]]
name = "web"
hostname = "web.example"
user = "deploy"
port = 2222
tags = ["prod"]
notes = "front"
identity_file = "~/.ssh/id_web"
monitoring = "tcp_port"
monitor_port = 443

[[hosts]]
name = "db"
hostname = "10.1.2.3"
user = "postgres"
`;

const fail = (error) => ({ ok: false, error });
const nothing = { ok: true, value: null };

test('arguments are read by their exact keys and types', async () => {
  const app = await startProgram();
  await app.waitForPage();

  assert.deepEqual(await app.invoke('list_hosts'), { ok: true, value: [] });
  for (const name of ['list_host', 'List_hosts']) {
    assert.deepEqual(await app.invoke(name), fail(`Command ${name} not found`));
  }

  const missing = fail('command terminal_write missing required key sessionId');
  assert.deepEqual(await app.invoke('terminal_write', { data: [1] }), missing);
  assert.deepEqual(await app.invoke('terminal_write', { session_id: 1, data: [1] }), missing);
  assert.deepEqual(
    await app.invoke('terminal_write', { sessionId: 1, data: 'ls' }),
    fail('invalid args `data` for command `terminal_write`: invalid type: string "ls", expected a sequence'),
  );
  for (const [cols, complaint] of [
    [70000, 'invalid value: integer `70000`, expected u16'],
    [-1, 'invalid value: integer `-1`, expected u16'],
    [80.5, 'invalid type: floating point `80.5`, expected u16'],
  ]) {
    assert.deepEqual(
      await app.invoke('terminal_resize', { sessionId: 1, cols, rows: 24 }),
      fail(`invalid args \`cols\` for command \`terminal_resize\`: ${complaint}`),
    );
  }
  assert.deepEqual(
    await app.invoke('save_host', { input: { name: 'n', hostname: 'h', user: 'u', port: 65536, tags: [] } }),
    fail('invalid args `input` for command `save_host`: invalid value: integer `65536`, expected u16'),
  );

  // Unknown ids are no error, extra keys are ignored.
  assert.deepEqual(await app.invoke('terminal_close', { sessionId: 5, extra: true }), nothing);
  assert.deepEqual(await app.invoke('terminal_write', { sessionId: 5, data: [104, 105] }), nothing);
  assert.deepEqual(await app.invoke('sftp_list', { sessionId: 5, path: '/' }), nothing);
  assert.deepEqual(await app.invoke('sftp_upload', { sessionId: 5, local: '/a', remote: '/b' }), nothing);
  assert.deepEqual(await app.invoke('sftp_close', { sessionId: 5 }), nothing);
  assert.deepEqual(await app.invoke('refresh_metrics'), nothing);

  // A body's failure is a command error object.
  assert.deepEqual(await app.invoke('start_key_setup', { hostName: 'nope' }), fail({ message: "unknown host 'nope'" }));
  await app.stop();
});

test('list_hosts answers page records with their keys in order and no secrets', async () => {
  const app = await startProgram({ files: { 'hosts.toml': HOSTS } });
  await app.waitForPage();
  // Serialised inside the page: the WebDriver round trip does not keep key order.
  const text = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__CORVANE__.invoke('list_hosts', {}).then((v) => done(JSON.stringify(v)), (e) => done('failed: ' + e));`,
  );
  assert.equal(
    text,
    JSON.stringify([
      {
        name: 'web',
        hostname: 'web.example',
        user: 'deploy',
        port: 2222,
        tags: ['prod'],
        notes: 'front',
        source: 'manual',
        hasKey: true,
        monitoring: 'tcpPort',
        monitorPort: 443,
      },
      { name: 'db', hostname: '10.1.2.3', user: 'postgres', port: 22, tags: [], source: 'manual', hasKey: false, monitoring: 'ssh' },
    ]),
  );
  await app.stop();
});

test('hostile call texts get a clear answer and the program keeps serving', async () => {
  const app = await startProgram({ files: { 'hosts.toml': HOSTS } });
  await app.waitForPage();
  // The raw call text, posted past the page's own transport.
  const raw = (text) =>
    app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.webkit.messageHandlers.corvane.postMessage(arguments[0]).then((w) => done(JSON.parse(w)), (e) => done('rejected: ' + e));`,
      text,
    );
  const deep = fail('malformed call: nested deeper than 128 levels');

  // Nesting: built inside the page (a WebDriver argument cannot nest that deep).
  const nestedAnswer = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     let a = [];
     for (let i = 0; i < 30000; i++) a = [a];
     window.__CORVANE__.invoke('list_hosts', { a }).then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, error: String(e?.message ?? e) }));`,
  );
  assert.deepEqual(nestedAnswer, deep);
  assert.deepEqual(await raw('['.repeat(100000)), { ok: false, error: deep.error });
  assert.deepEqual(
    await raw(`{"cmd":"list_hosts","args":{"a":${'['.repeat(100000)}${']'.repeat(100000)}}}`),
    { ok: false, error: deep.error },
  );

  // A key given twice: refused, naming the command and the key.
  assert.deepEqual(await raw('{"cmd":"terminal_resize","args":{"sessionId":1,"cols":80,"rows":24,"cols":90}}'), {
    ok: false,
    error: 'invalid args `cols` for command `terminal_resize`: duplicate field `cols`',
  });
  assert.deepEqual(await raw('{"cmd":"list_hosts","cmd":"reload_hosts"}'), {
    ok: false,
    error: 'malformed call: key `cmd` given twice',
  });
  assert.deepEqual(await raw('{"cmd":"plugin:store|get","args":{"path":"settings.json","key":"a","key":"b"}}'), {
    ok: false,
    error: 'plugin:store|get: key `key` given twice',
  });

  // A lone surrogate reaches the command as U+FFFD.
  // (made inside the page: WebDriver's own JSON would not carry it unchanged)
  const surrogateAnswer = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__CORVANE__.invoke('start_key_setup', { hostName: 'x' + String.fromCharCode(0xd800) })
       .then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, error: e }));`,
  );
  assert.deepEqual(surrogateAnswer, fail({ message: "unknown host 'x\ufffd'" }));

  assert.equal((await app.invoke('list_hosts')).value.length, 2);
  await app.stop();
});
