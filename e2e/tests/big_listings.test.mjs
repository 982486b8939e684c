// Big listings through the real program and page give their memory back: a local folder
// of 100,000 entries listed three times leaves the program and its web process within a
// few MB of where they started. Waits are for the memory to come back (the allocator and
// the web process's garbage collector work on their own schedule); their deadlines catch
// memory that never does.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { descendantsNamed, memoryKiB } from '../../bench/lib/processes.mjs';

const ENTRIES = 100000;
const CALLS = 3;
// What each process may keep after the listings. The program: the code and tables the
// first one loads, and what its threads' heaps keep below the allocator's trim threshold;
// before the allocator's thresholds were fixed and the listing held compactly it kept
// about 30 MB of such a folder. The web process: what its garbage collector and
// WebKit's allocator have not given back yet (0-20 MB, on their own schedule); while
// answers were scripts it kept up to 100 MB of them.
const KEPT_KIB = { program: 12 * 1024, 'web process': 32 * 1024 };

let app;

before(async () => {
  app = await startProgram();
  await app.waitForPage();
});

after(stopAll);

const rssKiB = (pid) => memoryKiB(pid).rss;

test('a local folder of 100,000 entries listed three times leaves the program and its web process as they were', async (t) => {
  const folder = path.join(app.profile.home, 'big');
  fs.mkdirSync(folder);
  for (let i = 0; i < ENTRIES; i++) fs.writeFileSync(path.join(folder, `entry-${i}.txt`), '');
  const [pid] = descendantsNamed(app.driverProc.pid, /^corvane$/);
  const [web] = descendantsNamed(app.driverProc.pid, /^WebKitWebProces/);
  assert.ok(pid && web, 'the program and its web process');

  const processes = [
    ['program', pid, rssKiB(pid)],
    ['web process', web, rssKiB(web)],
  ];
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
  for (const [name, p, start] of processes) {
    let now = rssKiB(p);
    t.diagnostic(`${name} RSS ${(start / 1024).toFixed(0)} MiB before, ${(now / 1024).toFixed(0)} MiB after the listings`);
    await app.waitFor(
      () => {
        now = rssKiB(p);
        return now - start <= KEPT_KIB[name];
      },
      `the ${name}'s RSS back within ${KEPT_KIB[name] / 1024} MiB of its ${(start / 1024).toFixed(0)} MiB`,
    );
    t.diagnostic(`${name} RSS ${(now / 1024).toFixed(0)} MiB at the end`);
  }
});
