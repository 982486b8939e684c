// Big listings through the real program and page give their memory back: a local folder
// of 100,000 entries listed three times leaves the program within a few MB of where it
// started. Waits are for the memory to come back (the allocator and the web process's
// garbage collector work on their own schedule); their deadlines catch memory that
// never does.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { descendantsNamed, memoryKiB } from '../../bench/lib/processes.mjs';

const ENTRIES = 100000;
const CALLS = 3;
// What the program may keep after the listings: the code and tables the first one loads,
// and what its threads' heaps keep below the allocator's trim threshold. Before the
// allocator's thresholds were fixed and the listing held compactly it kept about 30 MB
// of such a folder.
const KEPT_KIB = 12 * 1024;

let app;

before(async () => {
  app = await startProgram();
  await app.waitForPage();
});

after(stopAll);

const rssKiB = (pid) => memoryKiB(pid).rss;

test('a local folder of 100,000 entries listed three times leaves the program as it was', async (t) => {
  const folder = path.join(app.profile.home, 'big');
  fs.mkdirSync(folder);
  for (let i = 0; i < ENTRIES; i++) fs.writeFileSync(path.join(folder, `entry-${i}.txt`), '');
  const [pid] = descendantsNamed(app.driverProc.pid, /^corvane$/);
  assert.ok(pid, 'the program process');

  const start = rssKiB(pid);
  for (let call = 0; call < CALLS; call++) {
    const r = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__CORVANE__.invoke('list_local_dir', { path: arguments[0] }).then(
         (entries) => done({ ok: true, count: entries.length, last: entries.at(-1).name }),
         (error) => done({ ok: false, error: String(error?.message ?? error) }));`,
      folder,
    );
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.equal(r.count, ENTRIES + 1, 'the entries and ".."');
    assert.equal(r.last, 'entry-99999.txt');
  }
  let now = rssKiB(pid);
  t.diagnostic(`program RSS ${(start / 1024).toFixed(0)} MiB before, ${(now / 1024).toFixed(0)} MiB after the listings`);
  await app.waitFor(
    () => {
      now = rssKiB(pid);
      return now - start <= KEPT_KIB;
    },
    `the program's RSS back within ${KEPT_KIB / 1024} MiB of its ${(start / 1024).toFixed(0)} MiB`,
  );
  t.diagnostic(`program RSS ${(now / 1024).toFixed(0)} MiB at the end`);
});
