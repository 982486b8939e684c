// A download through the file-transfer tab of the real program (the page's Download
// button, the command, the session's worker, its events through the forwarder to the
// tab's progress line) against the same download by the session worker alone
// (worker_download, no program and no page), alternately, round by round, in one run,
// from one sshd on 127.0.0.1. Each round prints both rates (MB/s, 10^6 bytes per
// second), their ratio, the progress events the page received, the CPU time per 64 KiB
// chunk of the program, its web process and the worker alone, and the load average;
// the end prints the medians. Every copy is checked against the source's size, and its
// own times (creation to last write) give each rate once more. Run by
// hand, never by the test command:
//
//   scripts/test-env.sh node bench/sftp/tab_download.mjs [MiB=256] [--rounds=5]
//
// CORVANE_BINARY picks another program file, CORVANE_WORKER_DOWNLOAD another worker
// (default: the release tree's bench/sftp/worker_download).
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, stopAll } from '../../e2e/lib/harness.mjs';
import { startSshd } from '../../e2e/lib/sshd.mjs';
import { clickTitled } from '../../e2e/tests/page_fixture.mjs';
import * as pane from '../../e2e/tests/sftp_fixture.mjs';
import { cpuSeconds, descendantsNamed, machineLoad } from '../lib/processes.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name, fallback) => Number(args.find((a) => a.startsWith(`--${name}=`))?.split('=')[1] ?? fallback);
const MIB = Number(args.find((a) => /^\d+$/.test(a)) ?? 256);
const ROUNDS = option('rounds', 5);
const SIZE = MIB * 1024 * 1024;
const CHUNKS = Math.ceil(SIZE / 65536);
const TRANSFER_MS = 1800000;
const WORKER = process.env.CORVANE_WORKER_DOWNLOAD ?? path.resolve(here, '../../build/release/bench/sftp/worker_download');
const NAME = 'tab-bench.bin';

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const cpu = (pid) => {
  const { user, system } = cpuSeconds(pid);
  return user + system;
};

// Checks a copy's size and removes it; gives the rate its own times show (from its
// creation to its last write), a check of the bench's own clock.
function checkCopy(file) {
  const st = fs.statSync(file);
  if (st.size !== SIZE) throw new Error(`${file} holds ${st.size} bytes, not ${SIZE}`);
  fs.unlinkSync(file);
  const ms = st.mtimeMs - st.birthtimeMs;
  return st.birthtimeMs > 0 && ms > 0 ? SIZE / 1e6 / (ms / 1000) : NaN;
}

if (!fs.existsSync(WORKER)) throw new Error(`worker_download not found at ${WORKER} (build the bench targets)`);
const sshd = await startSshd();
const source = path.join(sshd.dir, NAME);
{
  const fd = fs.openSync(source, 'w');
  for (let left = SIZE; left > 0; left -= 1 << 20) fs.writeSync(fd, crypto.randomBytes(Math.min(left, 1 << 20)));
  fs.closeSync(fd);
}
const app = await startProgram({ files: { 'hosts.toml': sshd.hostsToml('fixture') } });
try {
  await app.waitForPage();
  const [program] = descendantsNamed(app.driverProc.pid, /^corvane$/);
  const [web] = descendantsNamed(app.driverProc.pid, /^WebKitWebProces/);
  if (!program || !web) throw new Error('the program and its web process were not found');
  console.log(`file ${MIB} MiB (${CHUNKS} chunks of 64 KiB), ${ROUNDS} rounds, ${machineLoad()}`);

  // The tab, in the server's folder, with the file marked.
  await app.waitFor(
    () => app.script('return !!document.querySelector(\'button[title="files on fixture"]\')'),
    'the card of the fixture host',
  );
  await clickTitled(app, 'files on fixture');
  await app.waitFor(async () => (await pane.panePath(app, 'local')) === app.profile.home, 'the local pane at home');
  await pane.openRemoteFolder(app, sshd.dir);
  await app.waitFor(() => pane.reveal(app, 'remote', NAME), `the remote entry ${NAME}`);
  await pane.mark(app, 'remote', NAME);
  await app.script(
    `const b = window.__tabBench = { progress: 0, waiter: null, start: 0 };
     window.__CORVANE__.listen('transfer-progress', () => b.progress++);
     window.__CORVANE__.listen('sftp-op-done', (e) => {
       const w = b.waiter;
       b.waiter = null;
       w?.({ ms: performance.now() - b.start, ok: e.payload.ok, error: e.payload.error ?? null, progress: b.progress });
     });`,
  );
  await app.driver.manage().setTimeouts({ script: TRANSFER_MS });

  const tabCopy = path.join(app.profile.home, NAME);
  const workerCopy = path.join(sshd.dir, `worker-${NAME}`);
  const tab = async () => {
    if (!(await pane.marked(app, 'remote', NAME))) await pane.mark(app, 'remote', NAME);
    const before = { program: cpu(program), web: cpu(web) };
    const r = await app.driver.executeAsyncScript(
      `const b = window.__tabBench;
       b.progress = 0;
       b.waiter = arguments[arguments.length - 1];
       b.start = performance.now();
       document.querySelector('button[title="Download marked files to the local directory"]').click();`,
    );
    if (!r.ok) throw new Error(`the download through the tab failed: ${r.error}`);
    return {
      fileRate: checkCopy(tabCopy),
      rate: SIZE / 1e6 / (r.ms / 1000),
      events: r.progress,
      programMs: ((cpu(program) - before.program) * 1000) / CHUNKS,
      webMs: ((cpu(web) - before.web) * 1000) / CHUNKS,
    };
  };
  const alone = () => {
    const r = spawnSync(WORKER, [String(sshd.port), sshd.clientKey, source, workerCopy], { encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`worker_download failed (${r.status}): ${r.stderr}`);
    const out = JSON.parse(r.stdout.trim().split('\n').at(-1));
    return {
      fileRate: checkCopy(workerCopy),
      rate: SIZE / 1e6 / out.seconds, events: out.progressEvents, cpuMs: (out.cpuSeconds * 1000) / CHUNKS };
  };

  const tabs = [];
  const alones = [];
  for (let round = 1; round <= ROUNDS; round++) {
    // The order swaps every round.
    if (round % 2 === 1) {
      alones.push(alone());
      tabs.push(await tab());
    } else {
      tabs.push(await tab());
      alones.push(alone());
    }
    const t = tabs.at(-1);
    const a = alones.at(-1);
    console.log(
      `round ${round}: worker alone ${a.rate.toFixed(1)} MB/s (by its copy's times ${a.fileRate.toFixed(1)}), ` +
        `through the tab ${t.rate.toFixed(1)} MB/s (${t.fileRate.toFixed(1)}), ratio ${(t.rate / a.rate).toFixed(2)}; progress events: page ${t.events}, worker ${a.events}; ` +
        `CPU ms per chunk: worker alone ${a.cpuMs.toFixed(3)}, program ${t.programMs.toFixed(3)}, ` +
        `web process ${t.webMs.toFixed(3)}; ${machineLoad()}`,
    );
  }
  const ratio = median(tabs.map((t, i) => t.rate / alones[i].rate));
  console.log(
    `medians: worker alone ${median(alones.map((a) => a.rate)).toFixed(1)} MB/s (anchor, 1.00), ` +
      `through the tab ${median(tabs.map((t) => t.rate)).toFixed(1)} MB/s (${ratio.toFixed(2)}, ` +
      `the median of the rounds' ratios); progress events per download: page ${median(tabs.map((t) => t.events))}; ` +
      `CPU ms per chunk: worker alone ${median(alones.map((a) => a.cpuMs)).toFixed(3)}, ` +
      `program ${median(tabs.map((t) => t.programMs)).toFixed(3)}, web process ${median(tabs.map((t) => t.webMs)).toFixed(3)}`,
  );
  console.log(machineLoad());
} finally {
  await stopAll();
  await sshd.stop();
}
