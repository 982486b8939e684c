// End-to-end terminal benchmarks through the real program and page against a real
// OpenSSH server on 127.0.0.1 (run by hand, never by the test command):
//
//   scripts/test-env.sh node bench/terminal/e2e_bench.mjs [MB [ROUNDS]]   (100, 3)
//   scripts/test-env.sh node bench/terminal/e2e_bench.mjs --memory    (step 4 only)
//   scripts/test-env.sh node bench/terminal/e2e_bench.mjs --flood     (step 3 only)
//   scripts/test-env.sh node bench/terminal/e2e_bench.mjs --keys      (step 2 only)
//   add --trace for where the echo of steps 2 and 3 waits, stage by stage
//
// 1. Output throughput: `cat` of a text file into an open, shown terminal tab, as bytes
//    per second processed by the page's widget, against `ssh -tt HOST cat FILE >
//    /dev/null` with the OpenSSH client run just before in each of ROUNDS rounds (the
//    same pty work on the server, under the same load), the CPU of each process and how
//    long the page was blocked and how many frames it drew meanwhile. Then what the widget alone does in this
//    engine: shown over the page (parsed and drawn, the ceiling of this step) and off
//    screen (parsed only, as it is never drawn), with the step's ratio to each.
// 2. Keystroke latency at typing pace: one key every 100 ms through the widget's own
//    input path until its echo reaches the page (arrival on the byte channel, processed
//    by the widget, and the frame after it drawn): median and p99 over 300 keys; with
//    --trace also each native stage, as in step 3.
// 3. An endless flood into one tab while a second tab echoes 100 keys, one every
//    100 ms, then the flood is interrupted; once with the flooded tab hidden, once with
//    it shown. Printed with the load average: the flood's rate, the second tab's echo
//    latency meanwhile, the page's peak backlog, and how long at most the page's main
//    thread was blocked and how many frames it drew. With --trace the program writes
//    the time each echo passes each native stage (CORVANE_STAGE_TRACE), and the step
//    prints how long it spent between each stage and the next.
// 4. Memory: proportional set size (PSS), RSS and anonymous memory of every process of
//    the program (the program, its web and network processes) idle with the tab open,
//    then with 10 terminals open, then with each of them holding a full scrollback: the
//    differences of the anonymous memory give what a tab and what its scrollback cost,
//    as PSS also moves with whatever else on the machine maps the same libraries. Beside
//    the sum of the PSS, the memory of the three with each page counted once. Last, what
//    the widgets hold in the page: lines, the arrays behind them, renderer elements.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startProgram, stopAll } from '../../e2e/lib/harness.mjs';
import { startSshd } from '../../e2e/lib/sshd.mjs';
import { cpuMeter, cpuSeconds, machineLoad, memoryLine, programProcesses } from '../lib/processes.mjs';

const MEMORY_ONLY = process.argv.includes('--memory');
const FLOOD_ONLY = process.argv.includes('--flood');
const KEYS_ONLY = process.argv.includes('--keys');
const numbers = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const MB = Number(numbers[0] ?? 100);
const ROUNDS = Number(numbers[1] ?? 3);
// With --trace the program writes the stage trace there and step 3 reads it.
const TRACE = process.argv.includes('--trace') ? path.join(os.tmpdir(), `corvane-stage-trace-${process.pid}.txt`) : null;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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

// Keys typed at `gapMs` through tab `tab`'s widget input path; each key's time until its
// echo arrives on the byte channel, until the widget has processed it, and until the
// page has drawn the frame after that (the first task after the next animation frame's
// rendering update).
const TYPE_AND_TIME = `
  const done = arguments[arguments.length - 1];
  const [tab, keys, gapMs] = arguments;
  const entry = [...window.__corvaneTerminals.values()][tab];
  const arrived = [], processed = [], drawn = [], sent = [];
  const afterFrame = new MessageChannel();
  let waiting = null;
  const stop = entry.observeOutput((stage) => { if (waiting) waiting(stage, performance.now()); });
  (async () => {
    for (let i = 0; i < keys; i++) {
      await new Promise((r) => setTimeout(r, gapMs));
      const t0 = performance.now();
      sent.push(t0);
      await new Promise((resolve) => {
        waiting = (stage, t) => {
          if (stage === 'arrived') { if (arrived.length === i) arrived.push(t - t0); }
          else {
            processed.push(t - t0);
            waiting = null;
            requestAnimationFrame(() => {
              afterFrame.port1.onmessage = () => { drawn.push(performance.now() - t0); resolve(); };
              afterFrame.port2.postMessage(null);
            });
          }
        };
        entry.widget.input(String.fromCharCode(97 + (i % 26)), true);
      });
    }
    stop();
    done({ arrived, processed, drawn, sent, origin: performance.timeOrigin });
  })();`;

const sort = (a) => [...a].sort((x, y) => x - y);
function latencyLine(label, latency) {
  const arrived = sort(latency.arrived);
  const processed = sort(latency.processed);
  const drawn = sort(latency.drawn);
  return `${label}: to arrival median ${percentile(arrived, 50).toFixed(2)} ms, p99 ${percentile(arrived, 99).toFixed(2)} ms; to widget median ${percentile(processed, 50).toFixed(2)} ms, p99 ${percentile(processed, 99).toFixed(2)} ms; drawn median ${percentile(drawn, 50).toFixed(2)} ms, p99 ${percentile(drawn, 99).toFixed(2)} ms (${processed.length} keys)`;
}

// The page's main thread while a step runs: the longest time between two turns of a
// 5 ms timer (the longest the page was blocked), how often it was blocked longer than
// 50 ms, and how many frames it drew.
const PAGE_PULSE_START = `
  const pulse = { longest: 0, over50: 0, frames: 0, last: performance.now(), start: performance.now() };
  window.__pagePulse = pulse;
  const tick = () => {
    const now = performance.now();
    const gap = now - pulse.last - 5;
    pulse.last = now;
    pulse.longest = Math.max(pulse.longest, gap);
    if (gap > 50) pulse.over50 += 1;
    pulse.timer = setTimeout(tick, 5);
  };
  const frame = () => { pulse.frames += 1; pulse.raf = requestAnimationFrame(frame); };
  pulse.timer = setTimeout(tick, 5);
  pulse.raf = requestAnimationFrame(frame);`;
const PAGE_PULSE_STOP = `
  const pulse = window.__pagePulse;
  clearTimeout(pulse.timer);
  cancelAnimationFrame(pulse.raf);
  return { longest: pulse.longest, over50: pulse.over50, frames: pulse.frames, seconds: (performance.now() - pulse.start) / 1000 };`;

function pulseLine(pulse) {
  return `page main thread: longest block ${pulse.longest.toFixed(0)} ms, ${pulse.over50} blocks over 50 ms, ${(pulse.frames / pulse.seconds).toFixed(1)} frames/s over ${pulse.seconds.toFixed(1)} s`;
}

// CPU of the main thread of the program (its UI thread) and of its web process (the
// page's thread) from now until the returned function is called, in % of one core.
function mainThreadMeter(app) {
  const mains = programProcesses(app)
    .filter(([name]) => name !== 'network')
    .map(([name, pids]) => [name, Number(pids[0])]);
  const used = (pid) => {
    const c = cpuSeconds(pid, pid);
    return c.user + c.system;
  };
  const start = mains.map(([, pid]) => used(pid));
  const t0 = process.hrtime.bigint();
  return () => {
    const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
    return mains.map(([name, pid], i) => `${name} ${((100 * (used(pid) - start[i])) / seconds).toFixed(0)} %`).join(', ');
  };
}

const loadLine = () => `load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`;

// The native stages of the trace (CORVANE_STAGE_TRACE) in the order an echoed key passes
// them: keyed by PTY id, except the UI thread's answers to the page's fetches, keyed by
// the byte channel's id.
const STAGES = [
  ['ui-write', 'pty', 'command on the UI thread'],
  ['pty-write', 'pty', 'terminal task takes it'],
  ['pty-read', 'pty', 'echo read from the server'],
  ['pty-queued', 'pty', 'on the terminal output channel'],
  ['fwd-sent', 'pty', 'in the page channel queue'],
  ['ui-flush', 'channel', 'fetch answered on the UI thread'],
];

function readTrace(file) {
  const events = new Map(); // "stage key" -> sorted times (ms since the epoch)
  if (!fs.existsSync(file)) return events;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const [stage, key, , us] = line.split(' ');
    if (!us) continue;
    const name = `${stage} ${key}`;
    if (!events.has(name)) events.set(name, []);
    events.get(name).push(Number(us) / 1000);
  }
  for (const times of events.values()) times.sort((a, b) => a - b);
  return events;
}

// Per key typed into the echo tab: the time each stage was first reached after the
// one before it, from the key's sending in the page to its arrival on the byte channel;
// prints median and p99 of each step.
function stageLines(trace, latency, ids) {
  const first = (times, after) => times?.find((t) => t >= after);
  const steps = STAGES.map(() => []);
  const last = [];
  for (let i = 0; i < latency.sent.length; i++) {
    let at = latency.origin + latency.sent[i];
    let ok = true;
    STAGES.forEach(([stage, keyKind], s) => {
      if (!ok) return;
      const t = first(trace.get(`${stage} ${keyKind === 'pty' ? ids.pty : ids.channel}`), at);
      if (t === undefined) {
        ok = false;
        return;
      }
      steps[s].push(t - at);
      at = t;
    });
    if (ok && latency.arrived[i] !== undefined) last.push(latency.origin + latency.sent[i] + latency.arrived[i] - at);
  }
  const fmt = (values) => {
    const sorted = sort(values);
    return sorted.length ? `median ${percentile(sorted, 50).toFixed(2)}, p99 ${percentile(sorted, 99).toFixed(2)} ms` : 'no samples';
  };
  const lines = STAGES.map(([, , label], s) => `    to ${label}: ${fmt(steps[s])}`);
  lines.push(`    to arrival in the page: ${fmt(last)}`);
  return lines;
}

// A flood in the first tab (shown or hidden) while the second tab echoes keys; the
// flood runs until the echoes are done and is then interrupted.
async function floodStep(app, { visible }) {
  const tabs = await app.script(`return [...window.__corvaneTerminals.values()].map((e) => e.channelId)`);
  const show = (index) => app.script(`document.querySelectorAll('ul[aria-label="Open tabs"] .tab-main')[arguments[0]].click()`, index);
  await show(visible ? 0 : 1);
  await typeLine(app, 1, 'cat > /dev/null\r');
  await sleep(500);
  await app.script(`
    const entry = [...window.__corvaneTerminals.values()][0];
    window.__floodPeak = 0;
    const sample = () => { window.__floodPeak = Math.max(window.__floodPeak, entry.backlogBytes); window.__floodFrame = requestAnimationFrame(sample); };
    sample();`);
  const loadBefore = loadLine();
  const traceStart = Date.now();
  const bytesBefore = await app.script('return [...window.__corvaneTerminals.values()][0].outputBytes');
  await typeLine(app, 0, `head -c 100000000000 /dev/zero | tr '\\0' 'x' | fold -w 100\r`);
  await app.waitFor(
    async () => (await app.script('return [...window.__corvaneTerminals.values()][0].outputBytes')) > bytesBefore + 4e6,
    'the flood to be under way',
    600000,
  );
  const floodStart = process.hrtime.bigint();
  const floodBytesStart = await app.script('return [...window.__corvaneTerminals.values()][0].outputBytes');
  await app.script(PAGE_PULSE_START);
  const processes = cpuMeter(app);
  const mainThreads = mainThreadMeter(app);
  const duringFlood = await app.driver.executeAsyncScript(TYPE_AND_TIME, 1, 100, 100);
  const pulse = await app.script(PAGE_PULSE_STOP);
  const cpu = `CPU meanwhile (100 % = one core): ${processes()}; main threads: ${mainThreads()}`;
  const floodSeconds = Number(process.hrtime.bigint() - floodStart) / 1e9;
  const floodBytes = (await app.script('return [...window.__corvaneTerminals.values()][0].outputBytes')) - floodBytesStart;
  const loadAfter = loadLine();
  await typeLine(app, 0, '\x03');
  await typeLine(app, 0, 'echo flood-$((40+2))-over\r');
  await app.waitFor(
    () =>
      app.script(`const b = [...window.__corvaneTerminals.values()][0].widget.buffer.active;
        for (let i = Math.max(0, b.length - 60); i < b.length; i++) if (b.getLine(i).translateToString(true).startsWith('flood-42-over')) return true;
        return false;`),
    'the flood to stop',
    600000,
    250,
  );
  const peak = await app.script('cancelAnimationFrame(window.__floodFrame); return window.__floodPeak');
  await typeLine(app, 1, '\r\x04');
  console.log(`flood in a ${visible ? 'shown' : 'hidden'} tab (${loadBefore} before, ${loadAfter} after):`);
  console.log(`  ${(floodBytes / 1e6).toFixed(1)} MB in ${floodSeconds.toFixed(2)} s = ${(floodBytes / 1e6 / floodSeconds).toFixed(1)} MB/s; page backlog peak ${(peak / 1024).toFixed(0)} KiB`);
  console.log(`  ${pulseLine(pulse)}`);
  console.log(`  ${cpu}`);
  console.log(`  ${latencyLine(`second tab (${visible ? 'hidden' : 'shown'}) during the flood`, duringFlood)}`);
  if (TRACE) {
    console.log('  where the second tab\'s echo waits (each step from the one before):');
    const trace = readTrace(TRACE);
    for (const [name, times] of trace) trace.set(name, times.filter((t) => t >= traceStart));
    for (const line of stageLines(trace, duringFlood, { pty: 2, channel: tabs[1] })) console.log(line);
  }
}

// The OpenSSH client alone through a pty on the server, as the terminal has: seconds
// for `ssh -tt HOST cat FILE > /dev/null`.
function sshCatSeconds(sshd, file) {
  const t0 = process.hrtime.bigint();
  const ssh = spawnSync('ssh', ['-tt', ...sshd.clientArgs('cat', file)], { stdio: ['ignore', 'ignore', 'inherit'] });
  if (ssh.status !== 0) throw new Error('ssh -tt cat failed');
  return Number(process.hrtime.bigint() - t0) / 1e9;
}

// One `cat FILE` into the first tab: the bytes that arrived in the widget from the
// command until the widget has processed the message that carried the end marker (a
// title change printed after the file), and the page's main thread meanwhile.
const CAT_INTO_TAB = `
  const done = arguments[arguments.length - 1];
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
  window.__CORVANE__.invoke('terminal_write', { sessionId: entry.sessionId, data: [...new TextEncoder().encode(line)] });`;

const median = (values) => sort(values)[Math.floor((values.length - 1) / 2)];

// 2. Keystroke latency at typing pace, echoed by a line discipline in canonical mode.
async function keystrokeLatency(app) {
  await typeLine(app, 0, 'cat > /dev/null\r');
  await sleep(500);
  const latencyStart = Date.now();
  const latency = await app.driver.executeAsyncScript(TYPE_AND_TIME, 0, 300, 100);
  await typeLine(app, 0, '\r\x04'); // end the line, then end of file for cat
  console.log(`${latencyLine('keystroke latency at 100 ms gaps', latency)} (${loadLine()})`);
  if (TRACE) {
    console.log('  where the echo waits (each step from the one before):');
    const trace = readTrace(TRACE);
    for (const [name, times] of trace) trace.set(name, times.filter((t) => t >= latencyStart));
    const channel = await app.script('return [...window.__corvaneTerminals.values()][0].channelId');
    for (const line of stageLines(trace, latency, { pty: 1, channel })) console.log(line);
  }
}

// Steps 1 to 3 on the open first tab; step 3 opens the second.
async function throughputLatencyAndFlood(app, sshd, file) {
  // 1. Throughput, in ROUNDS rounds each of which runs the OpenSSH client and then the
  //    tab on the same file, so that the anchor sees the same load as the step.
  const ratios = [];
  const rates = [];
  for (let round = 1; round <= ROUNDS; round++) {
    const sshMbps = MB / sshCatSeconds(sshd, file);
    const meter = cpuMeter(app);
    const mainThreads = mainThreadMeter(app);
    await app.script(PAGE_PULSE_START);
    const result = await app.driver.executeAsyncScript(CAT_INTO_TAB, file);
    const pulse = await app.script(PAGE_PULSE_STOP);
    const mbps = result.bytes / 1e6 / result.seconds;
    rates.push(mbps);
    ratios.push(mbps / sshMbps);
    console.log(`throughput, round ${round}: ${(result.bytes / 1e6).toFixed(1)} MB to the shown widget in ${result.seconds.toFixed(2)} s = ${mbps.toFixed(1)} MB/s; ssh -tt cat > /dev/null just before ${sshMbps.toFixed(1)} MB/s (ratio ${(mbps / sshMbps).toFixed(3)}; ${loadLine()})`);
    console.log(`  ${pulseLine(pulse)}`);
    console.log(`  CPU meanwhile (100 % = one core): ${meter()}; main threads: ${mainThreads()}`);
  }
  const mbps = median(rates);
  console.log(`throughput: median ${mbps.toFixed(1)} MB/s, median ratio to ssh -tt cat ${median(ratios).toFixed(3)} over ${ROUNDS} rounds`);

  // 1b. What the widget alone does in this engine with the same text in writes of 8 KiB,
  //     64 KiB and 1 MiB: shown over the page (parsed and drawn, the ceiling of step 1),
  //     and off screen (parsed only; the widget draws nothing it cannot see).
  for (const [place, chunk] of [['shown', 8192], ['shown', 65536], ['shown', 1 << 20], ['off screen', 8192], ['off screen', 65536], ['off screen', 1 << 20]]) {
    const parsed = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const chunk = arguments[0];
       const Widget = [...window.__corvaneTerminals.values()][0].widget.constructor;
       const box = document.createElement('div');
       box.style.cssText = arguments[1] === 'shown'
         ? 'position:fixed;left:0;top:0;width:800px;height:600px;z-index:10000'
         : 'position:absolute;left:-5000px;width:800px;height:600px';
       document.body.appendChild(box);
       const widget = new Widget({ cols: 120, rows: 40, scrollback: 5000 });
       widget.open(box);
       const line = 'The quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnopqrstuvwxyz' + String.fromCharCode(13, 10);
       const block = new TextEncoder().encode(line.repeat(Math.ceil(chunk / line.length)));
       let sent = 0;
       const t0 = performance.now();
       const next = () => {
         if (sent >= 50e6) {
           const seconds = (performance.now() - t0) / 1000;
           widget.dispose();
           box.remove();
           return done(sent / 1e6 / seconds);
         }
         sent += block.length;
         widget.write(block, next);
       };
       next();`,
      chunk,
      place,
    );
    console.log(`widget alone, ${place}, ${chunk / 1024} KiB writes: ${parsed.toFixed(1)} MB/s (ratio of step 1 to it ${(mbps / parsed).toFixed(3)}; ${loadLine()})`);
  }

  await keystrokeLatency(app);

  // 3. A flood in the first tab while the second echoes keys: the flooded tab hidden,
  //    then shown.
  await openTerminal(app, 2);
  await floodStep(app, { visible: false });
  await floodStep(app, { visible: true });
}

// 4. Memory with 10 terminals holding a full scrollback (widget 5000 lines).
async function memoryWithTenTerminals(app, opened) {
  for (let i = opened; i < 10; i++) await openTerminal(app, i + 1);
  await sleep(2000);
  console.log(`${memoryLine(app, 'with 10 empty terminals')}; ${machineLoad()}`);
  for (let i = 0; i < 10; i++) await typeLine(app, i, "for i in $(seq 1 6000); do echo \"line $i of the scrollback with some text to fill the row a bit\"; done\r");
  await app.waitFor(
    () =>
      app.script(
        `return [...window.__corvaneTerminals.values()].every((e) => e.widget.buffer.active.length >= 5000 + e.widget.rows)`,
      ),
    'every scrollback to be full',
    600000,
  );
  await sleep(2000);
  console.log(`${memoryLine(app, 'with 10 full terminals')}; ${machineLoad()}`);
  console.log(await widgetMemoryLine(app));
}

// What the widgets hold in the page, summed over the open terminals: their lines, the
// bytes of the arrays behind those lines (the widget keeps a few words per column of
// every line), and the elements of their renderers.
async function widgetMemoryLine(app) {
  const w = await app.script(`
    let lines = 0, bytes = 0, elements = 0, cols = new Set(), terminals = 0;
    for (const e of window.__corvaneTerminals.values()) {
      const t = e.widget, buffer = t._core.buffer.lines;
      terminals += 1;
      cols.add(t.cols);
      lines += buffer.length;
      for (let i = 0; i < buffer.length; i++) bytes += buffer.get(i)._data.buffer.byteLength;
      elements += t.element.querySelectorAll('*').length;
    }
    return { terminals, lines, bytes, elements, cols: [...cols] };
  `);
  const mib = (b) => (b / 1048576).toFixed(1);
  return (
    `widgets: ${w.terminals} terminals of ${w.cols.join('/')} columns, ${w.lines} lines, ` +
    `line arrays ${mib(w.bytes)} MiB (${mib(w.bytes / w.terminals)} MiB per terminal), ` +
    `${w.elements} renderer elements`
  );
}

const sshd = await startSshd();
try {
  const file = path.join(sshd.dir, 'bench.txt');
  if (!MEMORY_ONLY && !FLOOD_ONLY && !KEYS_ONLY) writeTextFile(file, MB * 1e6);

  const app = await startProgram({
    files: { 'hosts.toml': sshd.hostsToml('bench') },
    env: TRACE ? { CORVANE_STAGE_TRACE: TRACE } : {},
  });
  await app.waitForPage();
  await app.driver.manage().setTimeouts({ script: 1800000 });
  await openTerminal(app, 1);
  await sleep(2000);
  console.log(`${memoryLine(app, 'idle with one terminal')}; ${machineLoad()}`);

  if (KEYS_ONLY) {
    await keystrokeLatency(app);
  } else if (FLOOD_ONLY) {
    await openTerminal(app, 2);
    await floodStep(app, { visible: false });
    await floodStep(app, { visible: true });
  } else {
    if (!MEMORY_ONLY) await throughputLatencyAndFlood(app, sshd, file);
    await memoryWithTenTerminals(app, MEMORY_ONLY ? 1 : 2);
  }
} finally {
  await stopAll();
  await sshd.stop();
}
