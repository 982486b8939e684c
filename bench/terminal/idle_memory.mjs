// Memory of the program idle: the real program and page with three hosts on a real
// OpenSSH server, the dashboard shown and one terminal tab open; after a settling
// pause, PSS and RSS of the program, its web process and its network process
// (run by hand, never by the test command):
//
//   scripts/test-env.sh node bench/terminal/idle_memory.mjs [settle seconds] [--breakdown]
//
// (default 10 s). With --breakdown, where each process's memory lies: anonymous and
// file-backed, and its largest mappings (heap, anonymous memory, each library).
import { startProgram, stopAll } from '../../e2e/lib/harness.mjs';
import { startSshd } from '../../e2e/lib/sshd.mjs';
import { machineLoad, memoryLine, programProcesses } from '../lib/processes.mjs';
import { breakdownLines } from '../lib/smaps.mjs';

const BREAKDOWN = process.argv.includes('--breakdown');
const SETTLE_S = Number(process.argv.slice(2).find((a) => !a.startsWith('--')) ?? 10);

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
  console.log(memoryLine(app, 'idle, three hosts and one terminal'));
  console.log(machineLoad());
  if (BREAKDOWN) {
    for (const [name, pids] of programProcesses(app)) {
      for (const pid of pids) console.log(`${name} (pid ${pid}):\n${breakdownLines(pid, 15).join('\n')}`);
    }
  }
} finally {
  await stopAll();
  await sshd.stop();
}
