// Hostile remote listings through the real program and page: the file-transfer tab opened
// from a host's card on a scripted SFTP server (sshd's "sftp" subsystem) that lists any
// folder as a million entries, or without end (and, first, as 1,000 entries: the first
// session's one-time costs, and a listing that arrives). The tab lists "/" at once.
// Reports for each case what the page shows and how long after the click, the slowest
// answer to a plain command (list_hosts) while the listing ran, that the session still
// serves a request afterwards (a mkdir), and the RSS of the program and of its web
// process: before the click, their peak (sampled every 100 ms), when the page shows the
// outcome, after an idle wait, and after the tab is closed. Run by hand, never by the
// test command:
//
//   scripts/test-env.sh node bench/sftp/remote_listing.mjs [small] [million] [endless] [--idle=30]
//       [--malloc]
//
// --malloc: glibc's account of the program's heap (arenas, free memory inside them)
// before each case and after its idle wait, read through gdb.
// CORVANE_BINARY picks another program file, CORVANE_SCRIPTED_SFTP_SERVER another
// scripted server (both default to the release tree).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, stopAll } from '../../e2e/lib/harness.mjs';
import { startSshd } from '../../e2e/lib/sshd.mjs';
import { mallocLine } from '../lib/malloc_info.mjs';
import { descendantsNamed, machineLoad, memoryKiB } from '../lib/processes.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const SERVER =
  process.env.CORVANE_SCRIPTED_SFTP_SERVER ?? path.resolve(here, '../../build/release/core/tests/sftp/scripted_sftp_server');
const CASES = { small: 'listing 1000', million: 'listing 1000000', endless: 'listing endless' };

const args = process.argv.slice(2);
const option = (name, fallback) => Number(args.find((a) => a.startsWith(`--${name}=`))?.split('=')[1] ?? fallback);
const IDLE_S = option('idle', 30);
const MALLOC = args.includes('--malloc');
const chosen = args.filter((a) => !a.startsWith('--'));
const cases = chosen.length > 0 ? chosen : Object.keys(CASES);
for (const c of cases) if (!CASES[c]) throw new Error(`unknown case ${c} (${Object.keys(CASES).join(', ')})`);
if (!fs.existsSync(SERVER)) throw new Error(`scripted SFTP server not found at ${SERVER} (set CORVANE_SCRIPTED_SFTP_SERVER)`);
// How long one case may take before the bench gives up on it: a hang, not a figure.
const CASE_MS = 600000;

const mib = (kib) => (kib / 1024).toFixed(0);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const servers = {};
let app;
try {
  for (const c of cases) servers[c] = await startSshd({ sftpSubsystem: `${SERVER} ${CASES[c]}` });
  app = await startProgram({ files: { 'hosts.toml': cases.map((c) => servers[c].hostsToml(c)).join('\n') } });
  await app.waitForPage();
  const [pid] = descendantsNamed(app.driverProc.pid, /^corvane$/);
  const [web] = descendantsNamed(app.driverProc.pid, /^WebKitWebProces/);
  if (!pid || !web) throw new Error('the program and its web process were not found');
  const rss = () => ({ program: memoryKiB(pid).rss, web: memoryKiB(web).rss });
  const line = (m) => `program ${mib(m.program)} MiB, web process ${mib(m.web)} MiB`;
  await app.listen('sftp-connected');
  await app.listen('sftp-op-done');
  await app.driver.manage().setTimeouts({ script: CASE_MS });
  console.log(`at start: ${line(rss())}`);

  for (const c of cases) {
    await app.waitFor(
      () => app.script('return !!document.querySelector(arguments[0])', `button[title="files on ${c}"]`),
      `the card of ${c}`,
    );
    // The monitor's first probes of the new host are done by now, and the page has settled.
    await sleep(5000);
    const heapBefore = MALLOC ? mallocLine(pid) : '';
    const before = rss();
    const peak = { ...before };
    const sampler = setInterval(() => {
      const now = rss();
      peak.program = Math.max(peak.program, now.program);
      peak.web = Math.max(peak.web, now.web);
    }, 100);
    // In the page: clicks the card's files button, then calls list_hosts one after
    // another until the tab shows an error or the listing's rows, keeping the slowest
    // answer.
    const shown = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const native = window.__CORVANE__;
       const started = performance.now();
       document.querySelector(arguments[0]).click();
       let slowest = 0;
       let calls = 0;
       (async () => {
         for (;;) {
           const view = document.querySelector('.tab-view.shown [data-sftp-tab]');
           const error = view?.querySelector('.session-error')?.textContent;
           const openError = view?.querySelector('.notice-error')?.textContent;
           const remote = view?.querySelector('[aria-label="Remote files"]');
           const rows = remote?.querySelector('.row[aria-setsize]')?.getAttribute('aria-setsize');
           if (error || openError || rows) {
             const pane = rows ? rows + ' entries' : remote?.querySelector('.body')?.textContent.trim().slice(0, 80);
             return done({ error, openError, pane, ms: performance.now() - started, slowest, calls });
           }
           const t = performance.now();
           await native.invoke('list_hosts', {});
           slowest = Math.max(slowest, performance.now() - t);
           calls += 1;
           await new Promise((r) => setTimeout(r, 50));
         }
       })();`,
      `button[title="files on ${c}"]`,
    );
    const atOutcome = rss();
    clearInterval(sampler);
    console.log(`\n${c} (${CASES[c]}):`);
    console.log(`  page shows after ${(shown.ms / 1000).toFixed(1)} s: "${shown.error ?? shown.openError ?? 'no error'}"`);
    console.log(`  remote pane: "${shown.pane}"`);
    console.log(`  list_hosts meanwhile: ${shown.calls} calls, slowest ${shown.slowest.toFixed(0)} ms`);
    console.log(`  before: ${line(before)}`);
    if (MALLOC) console.log(`    ${heapBefore}`);
    console.log(`  peak:   ${line(peak)}`);
    console.log(`  at the outcome: ${line(atOutcome)}`);

    // The session serves what comes after the listing.
    const connected = await app.waitForEvent('sftp-connected');
    if (connected.hostName !== c) throw new Error(`a session on ${connected.hostName} connected, not on ${c}`);
    const t = Date.now();
    const mkdir = await app.invoke('sftp_mkdir', { sessionId: connected.sessionId, path: '/after' });
    if (!mkdir.ok) throw new Error(`sftp_mkdir failed: ${JSON.stringify(mkdir)}`);
    const op = await app.waitForEvent('sftp-op-done');
    const hosts = Date.now();
    const listed = await app.invoke('list_hosts');
    console.log(
      `  afterwards: mkdir on the session ${op.ok ? 'done' : `failed (${op.error})`} in ${hosts - t} ms, ` +
        `list_hosts ${listed.ok ? 'answered' : 'failed'} in ${Date.now() - hosts} ms`,
    );

    await sleep(IDLE_S * 1000);
    console.log(`  ${IDLE_S} s later: ${line(rss())}`);
    if (MALLOC) console.log(`    ${mallocLine(pid)}`);
    await app.script('document.querySelector(arguments[0]).click()', `[aria-label="Open tabs"] [aria-label="Close ${c}"]`);
    await sleep(5000);
    console.log(`  5 s after closing the tab: ${line(rss())}`);
    console.log(`  ${machineLoad()}`);
  }
} finally {
  await stopAll();
  for (const s of Object.values(servers)) await s.stop();
}
