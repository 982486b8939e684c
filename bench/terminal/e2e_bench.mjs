// End-to-end terminal benchmarks through the real program and page against a real
// OpenSSH server on 127.0.0.1 (run by hand, never by the test command):
//
//   scripts/test-env.sh node bench/terminal/e2e_bench.mjs [MB]     (default 100)
//
// 1. Output throughput: `cat` of a text file into an open terminal tab, as bytes per
//    second processed by the page's widget, against `ssh HOST cat FILE > /dev/null`
//    with the OpenSSH client in the same run.
// 2. Keystroke latency: `terminal_write` of one byte until its echo reaches the page
//    (arrival on the byte channel, and processed by the widget): median and p99 over
//    1000 keys.
// 3. Memory: resident size of the program and of its web process with 10 terminals
//    each holding a full scrollback.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, stopAll } from '../../e2e/lib/harness.mjs';
import { startSshd } from '../../e2e/lib/sshd.mjs';

const MB = Number(process.argv[2] ?? 100);

function writeTextFile(file, bytes) {
  const line = 'The quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnopqrstuvwxyz\n';
  const block = line.repeat(Math.ceil((1 << 20) / line.length));
  const fd = fs.openSync(file, 'w');
  let written = 0;
  while (written < bytes) {
    const part = block.slice(0, Math.min(block.length, bytes - written));
    fs.writeSync(fd, part);
    written += part.length;
  }
  fs.closeSync(fd);
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

function rssKiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(status.match(/VmRSS:\s+(\d+)/)[1]);
}

// The processes below `root` (its children, theirs, ...) whose name matches `pattern`:
// only this run's program and web process, never those of other runs on the machine.
function descendantsNamed(root, pattern) {
  const parent = new Map();
  const name = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      // pid (comm) state ppid ...: comm may hold spaces and parentheses.
      const close = stat.lastIndexOf(')');
      name.set(pid, stat.slice(stat.indexOf('(') + 1, close));
      parent.set(pid, stat.slice(close + 2).split(' ')[1]);
    } catch {
      // gone meanwhile
    }
  }
  const below = (pid) => {
    for (let p = parent.get(pid); p && p !== '0'; p = parent.get(p)) if (p === String(root)) return true;
    return false;
  };
  return [...name.keys()].filter((pid) => below(pid) && pattern.test(name.get(pid)));
}

async function openTerminal(app, count) {
  // Open through the palette like a user: Ctrl+K, host name, Enter.
  const { Key } = await import('../../e2e/node_modules/selenium-webdriver/index.js');
  const body = await app.driver.findElement({ css: 'body' });
  await body.sendKeys(Key.chord(Key.CONTROL, 'k'));
  const search = await app.waitFor(
    () => app.driver.findElement({ css: 'input[aria-label="Search hosts and sessions…"]' }),
    'the palette',
  );
  await search.sendKeys('127.0.0.1', Key.ENTER); // the host only: open tabs match by name
  await app.waitFor(
    () =>
      app.script(
        `const e = [...(window.__corvaneTerminals?.values() ?? [])]; return e.length >= arguments[0] && e.at(-1).outputBytes > 0;`,
        count,
      ),
    'the terminal prompt',
  );
}

// Types a line into the tab with index `tab` through the command (as the widget would).
function typeLine(app, tab, text) {
  return app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const entry = [...window.__corvaneTerminals.values()][arguments[0]];
     window.__CORVANE__.invoke('terminal_write', { sessionId: entry.sessionId, data: [...new TextEncoder().encode(arguments[1])] }).then(() => done(true), (e) => done(String(e)));`,
    tab,
    text,
  );
}

const sshd = await startSshd();
try {
  const file = path.join(sshd.dir, 'bench.txt');
  writeTextFile(file, MB * 1e6);

  // OpenSSH client alone.
  const t0 = process.hrtime.bigint();
  const ssh = spawnSync('ssh', sshd.clientArgs('cat', file), { stdio: ['ignore', 'ignore', 'inherit'] });
  const sshSeconds = Number(process.hrtime.bigint() - t0) / 1e9;
  if (ssh.status !== 0) throw new Error('ssh cat failed');

  const app = await startProgram({ files: { 'hosts.toml': sshd.hostsToml('bench') } });
  await app.waitForPage();
  await app.driver.manage().setTimeouts({ script: 600000 });
  await openTerminal(app, 1);

  // 1. Throughput: the bytes that arrived in the widget from the command until the
  //    widget has processed the message that carried the end marker (a title change
  //    printed after the file).
  const result = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const entry = [...window.__corvaneTerminals.values()][0];
     let bytes = 0, markerSeen = false, start = 0;
     const title = entry.widget.onTitleChange((t) => { if (t === 'bench-done') markerSeen = true; });
     const stop = entry.observeOutput((stage, chunk) => {
       if (stage === 'arrived') bytes += chunk.length;
       else if (markerSeen) {
         stop();
         title.dispose();
         done({ seconds: (performance.now() - start) / 1000, bytes });
       }
     });
     const line = "cat " + arguments[0] + "; printf '\\\\033]0;bench-done\\\\007'\\r";
     start = performance.now();
     window.__CORVANE__.invoke('terminal_write', { sessionId: entry.sessionId, data: [...new TextEncoder().encode(line)] });`,
    file,
  );

  // 2. Keystroke latency: the kernel's echo of a line discipline in canonical mode.
  await typeLine(app, 0, 'clear; cat > /dev/null\r');
  await new Promise((r) => setTimeout(r, 500));
  const latency = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const entry = [...window.__corvaneTerminals.values()][0];
     const arrived = [], processed = [];
     let waiting = null;
     const stop = entry.observeOutput((stage) => { if (waiting) waiting(stage, performance.now()); });
     (async () => {
       for (let i = 0; i < 1000; i++) {
         const byte = 97 + (i % 26);
         const t0 = performance.now();
         await new Promise((resolve) => {
           waiting = (stage, t) => {
             if (stage === 'arrived') arrived.push(t - t0);
             else { processed.push(t - t0); waiting = null; resolve(); }
           };
           window.__CORVANE__.invoke('terminal_write', { sessionId: entry.sessionId, data: [byte] });
         });
       }
       stop();
       done({ arrived, processed });
     })();`,
  );
  await typeLine(app, 0, '\x04');
  const mbps = result.bytes / 1e6 / result.seconds;
  const sshMbps = (MB * 1e6) / 1e6 / sshSeconds;
  const sort = (a) => [...a].sort((x, y) => x - y);
  const arrived = sort(latency.arrived);
  const processed = sort(latency.processed);
  console.log(`throughput: ${(result.bytes / 1e6).toFixed(1)} MB to the widget in ${result.seconds.toFixed(2)} s = ${mbps.toFixed(1)} MB/s`);
  console.log(`openssh client cat > /dev/null: ${MB} MB in ${sshSeconds.toFixed(2)} s = ${sshMbps.toFixed(1)} MB/s (ratio ${(mbps / sshMbps).toFixed(3)})`);
  console.log(`keystroke latency to arrival: median ${percentile(arrived, 50).toFixed(2)} ms, p99 ${percentile(arrived, 99).toFixed(2)} ms`);
  console.log(`keystroke latency to widget: median ${percentile(processed, 50).toFixed(2)} ms, p99 ${percentile(processed, 99).toFixed(2)} ms`);

  // 3. Memory with 10 terminals holding a full scrollback (widget 5000 lines).
  for (let i = 1; i < 10; i++) await openTerminal(app, i + 1);
  for (let i = 0; i < 10; i++) await typeLine(app, i, "for i in $(seq 1 6000); do echo \"line $i of the scrollback with some text to fill the row a bit\"; done\r");
  await app.waitFor(
    () =>
      app.script(
        `return [...window.__corvaneTerminals.values()].every((e) => e.widget.buffer.active.length >= 5000 + e.widget.rows)`,
      ),
    'every scrollback to be full',
    600000,
  );
  const program = descendantsNamed(app.driverProc.pid, /^corvane$/);
  const web = descendantsNamed(app.driverProc.pid, /^WebKitWebProces/);
  if (program.length !== 1 || web.length < 1) throw new Error(`processes not found: program ${program}, web ${web}`);
  const programKiB = program.reduce((s, pid) => s + rssKiB(pid), 0);
  const webKiB = web.reduce((s, pid) => s + rssKiB(pid), 0);

  console.log(`memory with 10 full terminals: program ${(programKiB / 1024).toFixed(1)} MiB (pids ${program}), web process ${(webKiB / 1024).toFixed(1)} MiB (pids ${web})`);
} finally {
  await stopAll();
  await sshd.stop();
}
