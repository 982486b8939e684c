// A flood of output in one terminal tab through the real program and page: the page
// takes a terminal's output only as fast as its widget finishes it, so the widget's
// backlog stays small however much the host writes, the flood completes, and another
// terminal tab keeps echoing keystrokes meanwhile.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { startSshd } from '../lib/sshd.mjs';

// More than twice what the widget itself buffers before it discards output (50 MB), and
// still done within the test's limit on a machine at load 50, where the page parses a
// hidden tab's flood at well under 1 MB/s.
const FLOOD_BYTES = 128 * 1024 * 1024;
// The most the page may hold that its widget has not finished: about one fetch answer
// of the program's byte channel, with room to spare.
const BACKLOG_LIMIT = 2 * 1024 * 1024;

let sshd;
let app;

before(async () => {
  sshd = await startSshd();
  app = await startProgram({ files: { 'hosts.toml': sshd.hostsToml('flood') + sshd.hostsToml('echo') } });
  await app.waitForPage();
});

after(async () => {
  await stopAll();
  await sshd?.stop();
});

async function openFromPalette(name, count) {
  const body = await app.driver.findElement({ css: 'body' });
  await body.sendKeys(Key.chord(Key.CONTROL, 'k'));
  const search = await app.waitFor(
    () => app.driver.findElement({ css: 'input[aria-label="Search hosts and sessions…"]' }),
    `the palette for ${name}`,
  );
  await search.sendKeys(name, Key.ENTER);
  await app.waitFor(
    () => app.script(`return [...(window.__corvaneTerminals?.values() ?? [])][${count - 1}]?.outputBytes > 0`),
    `the first output of the ${name} tab`,
  );
  // Keys typed before the login shell has started are only echoed by the remote pty, and
  // the test server's login shell can take many seconds to start on a loaded machine:
  // wait until the shell answers before timing anything against it.
  await type(count - 1, `echo ${name}-ready-$((40+2))\r`);
  await app.waitFor(
    async () => (await tabState(count - 1)).text.includes(`${name}-ready-42`),
    `the login shell of the ${name} tab`,
    120000,
  );
}

// Input through the widget's own input path, as typing does.
function type(index, text) {
  return app.script(`[...window.__corvaneTerminals.values()][${index}].widget.input(arguments[0], true)`, text);
}

function tabState(index) {
  return app.script(`
    const entry = [...window.__corvaneTerminals.values()][${index}];
    const buffer = entry.widget.buffer.active;
    const lines = [];
    for (let i = Math.max(0, buffer.length - 40); i < buffer.length; i++) lines.push(buffer.getLine(i).translateToString(true));
    return { outputBytes: entry.outputBytes, backlog: entry.backlogBytes, text: lines.join('\\n') };`);
}

test('a flood completes with a bounded page backlog while another tab keeps echoing', async () => {
  await openFromPalette('flood', 1);
  await openFromPalette('echo', 2);

  // The page samples the flood tab's backlog on every animation frame.
  await app.script(`
    const entry = [...window.__corvaneTerminals.values()][0];
    window.__floodBacklog = 0;
    const sample = () => {
      window.__floodBacklog = Math.max(window.__floodBacklog, entry.backlogBytes);
      window.__floodSampler = requestAnimationFrame(sample);
    };
    sample();`);

  const before = (await tabState(0)).outputBytes;
  await type(0, `head -c ${FLOOD_BYTES} /dev/zero | tr '\\0' 'x' | fold -w 100; echo flood-$((40+2))-done\r`);
  // Under way once its first lines are in: waiting for more would ask for a pace the
  // page cannot keep on a machine at load 80 (a hidden tab parses well under 1 MB/s).
  await app.waitFor(async () => (await tabState(0)).outputBytes > before + 256 * 1024, 'the flood to be under way');

  // The other tab answers while the flood goes on.
  await type(1, 'echo echo-$((6*7))\r');
  await app.waitFor(async () => (await tabState(1)).text.includes('echo-42'), 'the echo in the second tab');
  const atEcho = await tabState(0);
  assert.ok(atEcho.outputBytes < before + FLOOD_BYTES, 'the second tab answered only after the flood had ended');

  await app.waitFor(async () => (await tabState(0)).text.includes('flood-42-done'), 'the end of the flood', 600000, 250);
  const peak = await app.script('cancelAnimationFrame(window.__floodSampler); return window.__floodBacklog');
  assert.ok(peak > 0, 'the backlog was never sampled');
  assert.ok(peak <= BACKLOG_LIMIT, `the page held ${peak} bytes its widget had not finished`);
  assert.ok((await tabState(0)).outputBytes >= before + FLOOD_BYTES);

  // Both tabs still work after the flood.
  await type(0, 'echo after-$((3*3))\r');
  await app.waitFor(async () => (await tabState(0)).text.includes('after-9'), 'the flood tab answering again');
});
