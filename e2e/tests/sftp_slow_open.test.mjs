// SFTP opens whose server never answers the version exchange, through the real program
// and page, while another SFTP session is open: after the client's 10 s each open fails
// with "create SFTP session", and the program keeps answering. Their answers come after
// a quiet spell as long as that timeout, when the page has just made other calls, which
// is what the shell's late answers must survive (the shell probe's late scenario checks
// that path with many distinct answers; this checks the program's own).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { startSshd } from '../lib/sshd.mjs';

let good;
let mute;
let app;

before(async () => {
  good = await startSshd();
  // Reads the client's INIT and everything after it, and never answers.
  mute = await startSshd({ sftpSubsystem: 'cat >/dev/null' });
  app = await startProgram({ files: { 'hosts.toml': good.hostsToml('good') + mute.hostsToml('mute') } });
  await app.waitForPage();
});

after(async () => {
  await stopAll();
  await good?.stop();
  await mute?.stop();
});

const OPENS = 4;
const ROUNDS = 3;

// In the page: opens `arguments[0]` SFTP sessions on `mute` at once and stays quiet until
// just after the client's 10 s, then calls list_hosts over and over until every open has
// answered.
const OPEN_THEN_CALL = `
  const done = arguments[arguments.length - 1];
  const native = window.__CORVANE__;
  let pending = arguments[0];
  let calls = 0;
  const opens = [];
  for (let i = 0; i < arguments[0]; i++) {
    opens.push(native.invoke('sftp_open', { hostName: 'mute' }).then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, error: error instanceof Error ? 'Error: ' + error.message : error }),
    ).finally(() => { pending -= 1; }));
  }
  setTimeout(async () => {
    while (pending > 0) {
      await native.invoke('list_hosts', {}).catch(() => {});
      calls += 1;
    }
  }, 10050);
  Promise.all(opens).then((results) => setTimeout(() => done({ results, calls }), 200));
`;

test('opens whose server never answers fail after their timeout and the program goes on', async () => {
  const first = await app.invoke('sftp_open', { hostName: 'good' });
  assert.equal(first.ok, true, JSON.stringify(first));
  for (let round = 0; round < ROUNDS; round += 1) {
    let r;
    try {
      r = await app.driver.executeAsyncScript(OPEN_THEN_CALL, OPENS);
    } catch (e) {
      e.message += `\n--- the program's log ---\n${app.log().split('\n').slice(-40).join('\n')}`;
      throw e;
    }
    assert.equal(r.results.length, OPENS);
    for (const open of r.results) assert.deepEqual(open, { ok: false, error: { message: 'create SFTP session' } });
    const hosts = await app.invoke('list_hosts');
    assert.equal(hosts.ok, true, JSON.stringify(hosts));
    assert.deepEqual(
      hosts.value.map((h) => h.name),
      ['good', 'mute'],
    );
  }
  // The first session still works.
  const listed = app.waitForEvent('sftp-dir-listed');
  const list = await app.invoke('sftp_list', { sessionId: first.value, path: '/' });
  assert.equal(list.ok, true, JSON.stringify(list));
  assert.equal((await listed).path, '/');
});
