// The Dashboard at fleet size: the real program and page with N hosts spread over a
// few real OpenSSH servers (several hosts.toml names per server). Measures
//   - page ready: from the start of the harness (display, WebDriver, program) and from the
//     program's own start until the page lists every host (the cards
//     in view drawn, the others counted in the feed's size) and answers a command again,
//   - the `list_hosts` answer time in the page (from the call to the parsed answer),
//     while the start-up events arrive and again once the page is idle; and the same
//     call through WebDriver, which also carries the whole list back to this script,
//   - the page's DOM nodes and drawn cards,
//   - CPU per host per monitoring round of the program, its web and network processes
//     (utime + stime from /proc/<pid>/stat over a `refresh_metrics` round),
//   - PSS and RSS of each process (/proc/<pid>/smaps_rollup) at the end.
// Run by hand, never by the test command:
//
//   scripts/test-env.sh node bench/dashboard/dashboard_bench.mjs [hosts] [--port-checks] [--rounds=3] [--servers=5]
//
// Default: 200 hosts monitored over SSH. `--port-checks` monitors them with TCP port
// checks instead (use it for 2000); with `--quiet-target` the port checks go to a local
// listener of this script instead of the sshd's, each of which forks a child per
// connection (2,000 at once: a storm on the same CPUs as the program). CORVANE_BINARY
// picks another program file.
//
// `--page-only` measures the page alone, without servers: the hosts point at a local
// port that accepts connections and never answers (so their monitors stay quiet for the
// 10 s of the SSH handshake's deadline, and then wait out their backoff), and each round is the events of an SSH round (a status, a metrics sample with
// processes, the detected services per host) emitted into the page as the native side
// does, arriving over about a second. It reports the web process's CPU per host per
// round, of its main thread and of all its threads, less its idle rate: on a machine too
// busy for hundreds of real monitors, this still shows what the page costs per host.
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import { startProgram, stopAll, waitFor } from '../../e2e/lib/harness.mjs';
import { startSshd } from '../../e2e/lib/sshd.mjs';
import { cpuSeconds, descendantsNamed, totalMemoryKiB } from '../lib/processes.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const hit = args.find((a) => a.startsWith(`--${name}=`));
  return hit ? Number(hit.split('=')[1]) : fallback;
};
const HOSTS = Number(args.find((a) => /^\d+$/.test(a)) ?? 200);
const PORT_CHECKS = args.includes('--port-checks');
const PAGE_ONLY = args.includes('--page-only');
const QUIET_TARGET = PORT_CHECKS && args.includes('--quiet-target');
const ROUNDS = option('rounds', 3);
const SERVERS = option('servers', 5);
const READY_MS = option('ready-timeout', 600) * 1000;
const ROUND_MS = option('round-timeout', 120) * 1000;
const CLK_TCK = 100;

/** CPU seconds (user + system) of a process, its threads included (or of one thread). */
function cpuTotal(pid, tid = null) {
  const { user, system } = cpuSeconds(pid, tid);
  return user + system;
}

/** How long ago the program process started (its start time in /proc against the uptime). */
function programAgeMs() {
  const [pid] = descendantsNamed(app.driverProc.pid, /^corvane$/);
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
    const uptime = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
    return (uptime - startTicks / CLK_TCK) * 1000;
  } catch {
    return Number.NaN;
  }
}

const KINDS = [
  ['program', /^corvane$/],
  ['web', /^WebKitWebProces/],
  ['network', /^WebKitNetworkPr/],
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (t) => `${t.toFixed(1)} ms`;

const servers = [];
let app = null;
let silent = null;
try {
  if (PAGE_ONLY || QUIET_TARGET) {
    silent = net.createServer(() => {});
    await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
  }
  for (let i = 0; i < (PAGE_ONLY ? 0 : SERVERS); i++) {
    servers.push(await startSshd({ extraConfig: 'MaxStartups 1000\nMaxSessions 1000' }));
  }
  let toml = '';
  for (let i = 0; i < HOSTS; i++) {
    if (PAGE_ONLY) {
      toml += `[[hosts]]\nname = "host-${String(i).padStart(4, '0')}"\nhostname = "127.0.0.1"\nuser = "bench"\nport = ${silent.address().port}\n\n`;
      continue;
    }
    const sshd = servers[i % servers.length];
    toml += sshd.hostsToml(`host-${String(i).padStart(4, '0')}`);
    if (PORT_CHECKS) toml += `monitoring = "tcp_port"\nmonitor_port = ${QUIET_TARGET ? silent.address().port : sshd.port}\n`;
    toml += '\n';
  }
  // Rounds only when asked for, so each measured round is one `refresh_metrics`.
  const files = { 'hosts.toml': toml, 'config.toml': '[general]\nrefresh_interval = 86400\n' };

  const started = performance.now();
  app = await startProgram({ files });
  await app.waitForPage();
  const pageLoaded = performance.now() - started;
  // Count the round's events in the page from here on.
  await app.script(`
    window.__benchEvents = { 'metrics-updated': 0, 'host-status-changed': 0 };
    // Main-thread time of the page's event handling itself (script, not layout or paint,
    // except what a handler forces), and of the frames drawn meanwhile.
    window.__benchScriptMs = 0;
    window.__CORVANE__.__emitTiming.observe = (event, ms) => (window.__benchScriptMs += ms);
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (fn) =>
      raf((ts) => {
        const t = performance.now();
        try {
          fn(ts);
        } finally {
          window.__benchScriptMs += performance.now() - t;
        }
      });
    for (const name of Object.keys(window.__benchEvents)) {
      window.__CORVANE__.listen(name, () => window.__benchEvents[name]++);
    }`);
  // `list_hosts` as the page sees it: from the call to the parsed answer.
  const listInPage = () =>
    app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const t = performance.now();
       window.__CORVANE__.invoke('list_hosts').then(
         (list) => done({ ms: performance.now() - t, hosts: list.length }),
         (error) => done({ error: String(error?.message ?? error) }));`,
    );
  const early = await listInPage();
  if (early.error) throw new Error(`list_hosts failed: ${early.error}`);
  const listDuringStart = early.ms;
  const t0 = performance.now();
  const earlyTrip = await app.invoke('list_hosts');
  const tripDuringStart = performance.now() - t0;
  if (!earlyTrip.ok) throw new Error(`list_hosts failed: ${JSON.stringify(earlyTrip.error)}`);

  // Ready: the page lists every host: the cards in view are drawn, and the feed counts
  // them all (a page that draws every card: all of them drawn).
  await waitFor(
    () =>
      app.script(
        `const cards = document.querySelectorAll('article.host-card');
         return cards.length > 0 && (cards[0].getAttribute('aria-setsize') === String(arguments[0]) || cards.length === arguments[0]);`,
        HOSTS,
      ),
    `a feed of ${HOSTS} host cards`,
    READY_MS,
    100,
  );
  const cardsShown = performance.now() - started;
  const pageReady = await waitFor(
    async () => {
      const r = await app.invoke('list_hosts');
      return r.ok ? true : null;
    },
    'the page to answer after the cards',
    READY_MS,
  ).then(() => performance.now() - started);
  const readyAge = programAgeMs();

  const idle = await listInPage();
  if (idle.error) throw new Error(`list_hosts failed: ${idle.error}`);
  const listIdle = idle.ms;
  const t1 = performance.now();
  const idleTrip = await app.invoke('list_hosts');
  const tripIdle = performance.now() - t1;
  if (!idleTrip.ok) throw new Error('list_hosts failed');
  const dom = await app.script(
    `return { nodes: document.getElementsByTagName('*').length, cards: document.querySelectorAll('article.host-card').length };`,
  );

  console.log(
    PAGE_ONLY
      ? `Dashboard bench, the page alone: ${HOSTS} hosts, rounds of SSH monitoring events emitted into the page`
      : `Dashboard bench: ${HOSTS} hosts on ${SERVERS} sshd's, ${PORT_CHECKS ? 'TCP port checks' : 'monitored over SSH'}`,
  );
  console.log(`program: ${process.env.CORVANE_BINARY ?? 'build/release/gui/corvane'}; load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
  console.log(`page loaded:                 ${ms(pageLoaded)}`);
  console.log(`list_hosts during start-up:  ${ms(listDuringStart)} in the page (${ms(tripDuringStart)} through WebDriver)`);
  console.log(`all ${HOSTS} hosts listed:      ${ms(cardsShown)}`);
  console.log(`page ready (cards + answer): ${ms(pageReady)}; ${ms(readyAge)} after the program's own start`);
  console.log(`list_hosts when idle:        ${ms(listIdle)} in the page (${ms(tripIdle)} through WebDriver)`);
  console.log(`page: ${dom.nodes} DOM elements, ${dom.cards} cards drawn`);
  const pidsNow = Object.fromEntries(KINDS.map(([label, pattern]) => [label, descendantsNamed(app.driverProc.pid, pattern)]));
  for (const [label, ps] of Object.entries(pidsNow)) {
    const m = totalMemoryKiB(ps);
    console.log(`after start-up: ${label.padEnd(8)} PSS ${(m.pss / 1024).toFixed(1)} MiB, RSS ${(m.rss / 1024).toFixed(1)} MiB`);
  }

  if (PAGE_ONLY) {
    await pageOnlyRounds();
  } else {
    // Let the start-up round (connections, first samples) finish before measuring.
    const countOf = () => app.script('return window.__benchEvents');
    const eventName = PORT_CHECKS ? 'host-status-changed' : 'metrics-updated';
    if (!PORT_CHECKS) {
      await waitFor(async () => (await countOf())['metrics-updated'] >= HOSTS, `${HOSTS} first metrics samples`, READY_MS, 200);
    }
    // Waits in the page (one WebDriver call, no polling) until `want` more events of
    // `name` arrived, then until no event came for `quietMs`, then for a drawn frame.
    await app.driver.manage().setTimeouts({ script: ROUND_MS });
    const settle = (name, want, quietMs = 1500) =>
      app.driver.executeAsyncScript(
        `const [name, want, quietMs, done] = arguments;
         const counts = window.__benchEvents;
         const total = () => counts['metrics-updated'] + counts['host-status-changed'];
         const goal = counts[name] + want;
         let last = total();
         let lastChange = performance.now();
         const check = () => {
           const now = performance.now();
           if (total() !== last) {
             last = total();
             lastChange = now;
           }
           if (counts[name] >= goal && now - lastChange >= quietMs) requestAnimationFrame(() => done(true));
           else setTimeout(check, 100);
         };
         check();`,
        name,
        want,
        quietMs,
      );
    const quiet = () => settle(eventName, 0);
    await quiet();

    const pids = Object.fromEntries(KINDS.map(([label, pattern]) => [label, descendantsNamed(app.driverProc.pid, pattern)]));
    const cpuOf = () => Object.fromEntries(Object.entries(pids).map(([l, ps]) => [l, ps.reduce((s, p) => s + cpuTotal(p), 0)]));
    // The idle cost (the page's own timers, this bench's polling) over a pause as long
    // as a round, with a script waiting in the page as during a round, is subtracted below: what remains is the round's own work.
    const IDLE_S = option('idle', 5);
    const idle0 = cpuOf();
    await app.driver.executeAsyncScript('const [ms, done] = arguments; setTimeout(() => done(true), ms);', IDLE_S * 1000);
    const idle1 = cpuOf();
    const idleRate = Object.fromEntries(Object.keys(idle0).map((l) => [l, (idle1[l] - idle0[l]) / IDLE_S]));
    const perRound = { program: [], web: [], network: [] };
    const netPerRound = { program: [], web: [], network: [] };
    const roundTimes = [];
    const eventsPerRound = [];
    const scriptPerRound = [];
    for (let round = 0; round < ROUNDS; round++) {
      const cpu0 = cpuOf();
      const r0 = performance.now();
      const r = await app.invoke('refresh_metrics');
      if (!r.ok) throw new Error(`refresh_metrics failed: ${JSON.stringify(r.error)}`);
      const before = await countOf();
      const script0 = await app.script('return window.__benchScriptMs');
      await settle(eventName, PORT_CHECKS ? 0 : HOSTS);
      scriptPerRound.push(((await app.script('return window.__benchScriptMs')) - script0) / HOSTS);
      const after = await countOf();
      eventsPerRound.push(Object.keys(after).map((k) => `${k} ${after[k] - before[k]}`).join(', '));
      const wall = performance.now() - r0;
      roundTimes.push(wall);
      const cpu1 = cpuOf();
      for (const label of Object.keys(perRound)) {
        const spent = cpu1[label] - cpu0[label];
        perRound[label].push((spent * 1000) / HOSTS);
        netPerRound[label].push(((spent - (idleRate[label] * wall) / 1000) * 1000) / HOSTS);
      }
    }

    console.log(`load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
    console.log(`round wall time (median of ${ROUNDS}): ${ms(median(roundTimes))}; events: ${eventsPerRound.join(' / ')}`);
    for (const [label, values] of Object.entries(perRound)) {
      const net = netPerRound[label];
      console.log(
        `CPU per host per round, ${label.padEnd(8)} median ${ms(median(values))}  (${values.map((v) => v.toFixed(2)).join(', ')}); ` +
          `less idle (${(idleRate[label] * 1000).toFixed(0)} ms/s): ${ms(median(net))}`,
      );
    }
    console.log(`page script per host per round (event handlers + frame callbacks), median ${ms(median(scriptPerRound))} (${scriptPerRound.map((v) => v.toFixed(2)).join(', ')})`);
    let total = 0;
    for (const [label, ps] of Object.entries(pids)) {
      const m = totalMemoryKiB(ps);
      total += m.pss;
      console.log(`${label.padEnd(8)} PSS ${(m.pss / 1024).toFixed(1)} MiB, RSS ${(m.rss / 1024).toFixed(1)} MiB (pids ${ps})`);
    }
    console.log(`total PSS ${(total / 1024).toFixed(1)} MiB`);
  }
} finally {
  await stopAll();
  silent?.close();
  for (const sshd of servers) await sshd.stop();
}

// The page-only rounds (see the top of this file).
async function pageOnlyRounds() {
  const [web] = descendantsNamed(app.driverProc.pid, /^WebKitWebProces/);
  const webCpu = () => ({ main: cpuTotal(web, web), all: cpuTotal(web) });
  const names = Array.from({ length: HOSTS }, (_, i) => `host-${String(i).padStart(4, '0')}`);
  await app.driver.manage().setTimeouts({ script: ROUND_MS });
  // One round in the page: the hosts' events in 100 arrivals 10 ms apart, then two frames.
  const round = (n) =>
    app.driver.executeAsyncScript(
      `const [names, n, done] = arguments;
       const emit = (name, payload) => window.__CORVANE__.__emit(name, payload);
       const per = Math.max(1, Math.ceil(names.length / 100));
       let i = 0;
       const step = () => {
         for (let k = 0; k < per && i < names.length; k++, i++) {
           const hostName = names[i];
           const v = (x) => (x * 37 + i * 11 + n * 7) % 100;
           emit('host-status-changed', { hostName, status: { kind: 'connected' } });
           emit('metrics-updated', { hostName, metrics: {
             cpuPercent: v(1), ramPercent: v(2), diskPercent: v(3), uptime: n + ' days', loadAvg: [0.1, 0.2, 0.3],
             osInfo: 'Debian GNU/Linux 12', ageSeconds: 0,
             topProcesses: [1, 2, 3, 4, 5].map((p) => ({ name: 'proc-' + p, cpuPercent: v(p), memPercent: v(p + 1) })) } });
           emit('services-detected', { hostName, services: [{ kind: 'docker', metrics: [
             { name: 'containers_total', value: 3 }, { name: 'containers_running', value: n % 4 }] }, { kind: 'nginx', metrics: [] }] });
         }
         if (i < names.length) setTimeout(step, 10);
         else requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(true), 200)));
       };
       step();`,
      names,
      n,
    );
  await round(0); // the first samples: every card goes live
  const IDLE_S = option('idle', 5);
  const i0 = webCpu();
  await app.driver.executeAsyncScript('const [ms, done] = arguments; setTimeout(() => done(true), ms);', IDLE_S * 1000);
  const i1 = webCpu();
  const idle = { main: (i1.main - i0.main) / IDLE_S, all: (i1.all - i0.all) / IDLE_S };
  const main = [];
  const all = [];
  for (let n = 1; n <= ROUNDS; n++) {
    const c0 = webCpu();
    const t0 = performance.now();
    await round(n);
    const wall = (performance.now() - t0) / 1000;
    const c1 = webCpu();
    main.push(((c1.main - c0.main - idle.main * wall) * 1000) / HOSTS);
    all.push(((c1.all - c0.all - idle.all * wall) * 1000) / HOSTS);
  }
  const list = (xs) => xs.map((x) => x.toFixed(2)).join(', ');
  console.log(`web process, main thread: ${ms(median(main))} per host per round, less idle (${(idle.main * 1000).toFixed(0)} ms/s) (${list(main)})`);
  console.log(`web process, all threads: ${ms(median(all))} per host per round, less idle (${(idle.all * 1000).toFixed(0)} ms/s) (${list(all)})`);
  const dom = await app.script(`return { nodes: document.getElementsByTagName('*').length, cards: document.querySelectorAll('article.host-card').length };`);
  console.log(`page: ${dom.nodes} DOM elements, ${dom.cards} cards drawn`);
  for (const [label, pattern] of KINDS) {
    const m = totalMemoryKiB(descendantsNamed(app.driverProc.pid, pattern));
    console.log(`${label.padEnd(8)} PSS ${(m.pss / 1024).toFixed(1)} MiB, RSS ${(m.rss / 1024).toFixed(1)} MiB`);
  }
}
