// Listings of a big local folder through the real program: `list_local_dir` called from
// the page (the command, its answer through the shell and WebKit, the page's parse of
// it) a few times in a row. Reports each call's time (from the page's call to its parsed
// answer) with the CPU time the program and its web process spent on it, the RSS of the
// program and of its web process after each call and after some idle seconds, and for
// comparison how long `ls -l` takes on the same folder. Run by hand, never by the test
// command:
//
//   scripts/test-env.sh node bench/sftp/local_listing.mjs [entries=200000] [--calls=3]
//       [--idle=30] [--breakdown] [--malloc]
//
// --idle: seconds to wait after the last call before the last figures (the web process's
// garbage collector and WebKit's allocator give memory back on their own schedule).
// --breakdown: where each process's memory grew, by mapping (bench/lib/smaps.mjs).
// --malloc: glibc's account of the program's heap (arenas, free memory inside them),
// read through gdb. CORVANE_BINARY picks another program file.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, stopAll } from '../../e2e/lib/harness.mjs';
import { mallocLine } from '../lib/malloc_info.mjs';
import { cpuSeconds, descendantsNamed, machineLoad, memoryKiB } from '../lib/processes.mjs';
import { smapsByMapping } from '../lib/smaps.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => Number(args.find((a) => a.startsWith(`--${name}=`))?.split('=')[1] ?? fallback);
const ENTRIES = Number(args.find((a) => /^\d+$/.test(a)) ?? 200000);
const CALLS = option('calls', 3);
const IDLE_S = option('idle', 30);
const BREAKDOWN = args.includes('--breakdown');
const MALLOC = args.includes('--malloc');
const CALL_MS = 600000;

const mib = (kib) => (kib / 1024).toFixed(0);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The mappings whose RSS grew by at least 1 MiB since `before` (a smapsByMapping result).
function growth(pid, before) {
  const was = new Map(before.map((r) => [r.name, r.rss]));
  return smapsByMapping(pid)
    .map((r) => ({ name: r.name, grew: r.rss - (was.get(r.name) ?? 0) }))
    .filter((r) => Math.abs(r.grew) >= 1024)
    .sort((a, b) => b.grew - a.grew)
    .map((r) => `${r.name} ${r.grew > 0 ? '+' : ''}${mib(r.grew)} MiB`)
    .join(', ');
}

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
  const rss = () => `program RSS ${mib(memoryKiB(pid).rss)} MiB, web process RSS ${mib(memoryKiB(web).rss)} MiB`;

  const ls = Date.now();
  spawnSync('ls', ['-l', folder], { stdio: 'ignore', maxBuffer: 1 << 30 });
  console.log(`ls -l: ${((Date.now() - ls) / 1000).toFixed(2)} s`);

  const start = { program: smapsByMapping(pid), web: smapsByMapping(web) };
  console.log(`at start: ${rss()}`);
  if (MALLOC) console.log(`  ${mallocLine(pid)}`);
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
        rss(),
    );
  }
  const report = (label) => {
    console.log(`${label}: ${rss()}`);
    if (MALLOC) console.log(`  ${mallocLine(pid)}`);
    if (BREAKDOWN) {
      console.log(`  program grew: ${growth(pid, start.program) || 'nothing over 1 MiB'}`);
      console.log(`  web process grew: ${growth(web, start.web) || 'nothing over 1 MiB'}`);
    }
  };
  report('right after');
  for (const s of [5, IDLE_S].filter((s, i, all) => s > 0 && all.indexOf(s) === i && s <= IDLE_S)) {
    await sleep((s - (s === 5 ? 0 : 5)) * 1000);
    report(`${s} s later`);
  }
  console.log(machineLoad());
} finally {
  await stopAll();
}
