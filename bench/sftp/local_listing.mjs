// Listings of a big local folder through the real program: `list_local_dir` called from
// the page (the command, its answer through the shell and WebKit, the page's parse of
// it) a few times in a row. Reports each call's time (from the page's call to its parsed
// answer) with the CPU time the program and its web process spent on it, the RSS of the
// program process after each call and after a few idle
// seconds, and for comparison how long `ls -l` takes on the same folder. Run by hand,
// never by the test command:
//
//   scripts/test-env.sh node bench/sftp/local_listing.mjs [entries=200000] [--calls=3]
//
// CORVANE_BINARY picks another program file.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, stopAll } from '../../e2e/lib/harness.mjs';
import { cpuSeconds, descendantsNamed, machineLoad, memoryKiB } from '../lib/processes.mjs';

const args = process.argv.slice(2);
const ENTRIES = Number(args.find((a) => /^\d+$/.test(a)) ?? 200000);
const CALLS = Number(args.find((a) => a.startsWith('--calls='))?.split('=')[1] ?? 3);
const CALL_MS = 600000;

const mib = (kib) => (kib / 1024).toFixed(0);

const app = await startProgram();
try {
  await app.waitForPage();
  const folder = path.join(app.profile.home, 'big');
  fs.mkdirSync(folder);
  for (let i = 0; i < ENTRIES; i++) fs.writeFileSync(path.join(folder, `entry-${i}.txt`), '');
  const [pid] = descendantsNamed(app.driverProc.pid, /^corvane$/);
  const [web] = descendantsNamed(app.driverProc.pid, /^WebKitWebProces/);
  if (!pid || !web) throw new Error('the program and its web process were not found');
  const cpu = (p) => {
    const { user, system } = cpuSeconds(p);
    return user + system;
  };

  const ls = Date.now();
  spawnSync('ls', ['-l', folder], { stdio: 'ignore', maxBuffer: 1 << 30 });
  console.log(`ls -l: ${((Date.now() - ls) / 1000).toFixed(2)} s`);

  console.log(`program RSS at start: ${mib(memoryKiB(pid).rss)} MiB`);
  await app.driver.manage().setTimeouts({ script: CALL_MS });
  for (let call = 1; call <= CALLS; call++) {
    const before = { program: cpu(pid), web: cpu(web) };
    const r = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const started = performance.now();
       window.__CORVANE__.invoke('list_local_dir', { path: arguments[0] }).then(
         (entries) => done({ ok: true, count: entries.length, ms: performance.now() - started }),
         (error) => done({ ok: false, error: String(error?.message ?? error) }));`,
      folder,
    );
    if (!r.ok) throw new Error(`list_local_dir failed: ${r.error}`);
    console.log(
      `call ${call}: ${r.count} entries in ${(r.ms / 1000).toFixed(2)} s ` +
        `(CPU: program ${(cpu(pid) - before.program).toFixed(2)} s, web process ${(cpu(web) - before.web).toFixed(2)} s), ` +
        `program RSS ${mib(memoryKiB(pid).rss)} MiB`,
    );
  }
  await new Promise((r) => setTimeout(r, 5000));
  console.log(`program RSS 5 s later: ${mib(memoryKiB(pid).rss)} MiB`);
  console.log(machineLoad());
} finally {
  await stopAll();
}
