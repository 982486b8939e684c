// Memory of the program idle: the real program and page with three hosts on a real
// OpenSSH server, the dashboard shown and one terminal tab open; after a settling
// pause, PSS and RSS of the program, its web process and its network process
// (run by hand, never by the test command):
//
//   scripts/test-env.sh node bench/terminal/idle_memory.mjs [settle seconds]   (default 10)
import fs from 'node:fs';
import { startProgram, stopAll } from '../../e2e/lib/harness.mjs';
import { startSshd } from '../../e2e/lib/sshd.mjs';

const SETTLE_S = Number(process.argv[2] ?? 10);

function memoryKiB(pid) {
  const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1] ?? 0);
  return { rss: field('Rss'), pss: field('Pss') };
}

function descendantsNamed(root, pattern) {
  const parent = new Map();
  const name = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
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

const sshd = await startSshd();
try {
  const hosts = ['alpha', 'beta', 'gamma'].map((n) => sshd.hostsToml(n)).join('');
  const app = await startProgram({ files: { 'hosts.toml': hosts } });
  await app.waitForPage();
  const { Key } = await import('../../e2e/node_modules/selenium-webdriver/index.js');
  await app.waitFor(() => app.script('return document.querySelectorAll(".grid > *").length >= 3'), 'three host cards');
  const body = await app.driver.findElement({ css: 'body' });
  await body.sendKeys(Key.chord(Key.CONTROL, 'k'));
  const search = await app.waitFor(
    () => app.driver.findElement({ css: 'input[aria-label="Search hosts and sessions…"]' }),
    'the palette',
  );
  await search.sendKeys('alpha', Key.ENTER);
  await app.waitFor(
    () => app.script('return [...(window.__corvaneTerminals?.values() ?? [])][0]?.outputBytes > 0'),
    'the terminal prompt',
  );
  await new Promise((r) => setTimeout(r, SETTLE_S * 1000));
  let total = 0;
  for (const [label, pattern] of [
    ['program', /^corvane$/],
    ['web', /^WebKitWebProces/],
    ['network', /^WebKitNetworkPr/],
  ]) {
    const pids = descendantsNamed(app.driverProc.pid, pattern);
    const m = pids.map(memoryKiB).reduce((a, b) => ({ rss: a.rss + b.rss, pss: a.pss + b.pss }), { rss: 0, pss: 0 });
    total += m.pss;
    console.log(`${label}: PSS ${(m.pss / 1024).toFixed(1)} MiB, RSS ${(m.rss / 1024).toFixed(1)} MiB (pids ${pids})`);
  }
  console.log(`total PSS ${(total / 1024).toFixed(1)} MiB`);
} finally {
  await stopAll();
  await sshd.stop();
}
