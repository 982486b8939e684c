// An SFTP open whose server never answers the version exchange, through the real
// program and page, while another SFTP session is open: after the client's 10 s the
// open fails with "create SFTP session", and the program keeps answering. Its answer
// comes after a quiet spell as long as that timeout, when the page has just made
// other calls, which is what the shell's late answers must survive.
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

// In the page: opens an SFTP session on `mute` and stays quiet until just after the
// client's 10 s, then calls list_hosts over and over until the open has answered.
const OPEN_THEN_CALL = `
  const done = arguments[arguments.length - 1];
  const native = window.__CORVANE__;
  let settled = null;
  let calls = 0;
  const open = native.invoke('sftp_open', { hostName: 'mute' }).then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: error instanceof Error ? 'Error: ' + error.message : error }),
  );
  open.then((r) => { settled = r; });
  setTimeout(async () => {
    while (settled === null) {
      await native.invoke('list_hosts', {}).catch(() => {});
      calls += 1;
    }
  }, 10050);
  open.then((r) => setTimeout(() => done({ ...r, calls }), 200));
`;

test('an open whose server never answers fails after its timeout and the program goes on', async () => {
  const first = await app.invoke('sftp_open', { hostName: 'good' });
  assert.equal(first.ok, true, JSON.stringify(first));
  for (let round = 0; round < 3; round += 1) {
    let r;
    try {
      r = await app.driver.executeAsyncScript(OPEN_THEN_CALL);
    } catch (e) {
      e.message += `\n--- the program's log ---\n${app.log().split('\n').slice(-40).join('\n')}`;
      throw e;
    }
    assert.equal(r.ok, false, JSON.stringify(r));
    assert.deepEqual(r.error, { message: 'create SFTP session' });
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
