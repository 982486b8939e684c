// Terminal tabs through the real program and page against a real OpenSSH server:
// open from the palette, type a command and read it back from the widget's buffer,
// a 20000-byte paste in three awaited writes, colours (screenshot), a remote `exit`
// closing the tab, and a dropped connection saying why before its tab closes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { startSshd } from '../lib/sshd.mjs';

let sshd;
let app;

before(async () => {
  sshd = await startSshd();
  app = await startProgram({ files: { 'hosts.toml': sshd.hostsToml('fixture') } });
  await app.waitForPage();
});

after(async () => {
  await stopAll();
  await sshd?.stop();
});

// The visible text of the first terminal tab's widget buffer (every line, trimmed).
function bufferText() {
  return app.script(`
    const entry = [...(window.__corvaneTerminals?.values() ?? [])][0];
    const buffer = entry?.widget?.buffer.active;
    if (!buffer) return '';
    const lines = [];
    for (let i = 0; i < buffer.length; i++) lines.push(buffer.getLine(i).translateToString(true));
    return lines.join('\\n');`);
}

function terminalState() {
  return app.script(`
    const entry = [...(window.__corvaneTerminals?.values() ?? [])][0];
    return entry ? { sessionId: entry.sessionId, outputBytes: entry.outputBytes } : null;`);
}

async function typeIntoTerminal(text) {
  const input = await app.driver.findElement({ css: '.xterm-helper-textarea' });
  await input.sendKeys(text);
}

// Opens a terminal on the fixture host from the palette and waits for its first
// output byte (the prompt), with which the tab turns connected.
async function openFromPalette() {
  const body = await app.driver.findElement({ css: 'body' });
  await body.sendKeys(Key.chord(Key.CONTROL, 'k'));
  const search = await app.waitFor(
    () => app.driver.findElement({ css: 'input[aria-label="Search hosts and sessions…"]' }),
    'the palette',
  );
  await search.sendKeys('fixture', Key.ENTER);
  await app.waitFor(async () => (await terminalState())?.outputBytes > 0, 'the first output');
}

// The first output can come long before the login shell reads its input on a loaded
// machine, and what is typed before then may only be echoed by the remote pty. Types
// `command` again every few seconds until `expected` shows, within one overall deadline.
async function untilTheShellAnswers(command, expected, what) {
  const deadline = Date.now() + 180000;
  for (;;) {
    try {
      await app.waitFor(async () => (await bufferText()).includes(expected), what, 10000);
      return;
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    await typeIntoTerminal(command + Key.ENTER);
  }
}

test('a terminal opened from the palette runs a command and shows its output', async () => {
  await openFromPalette();
  const state = await terminalState();
  assert.equal(typeof state.sessionId, 'number');

  await typeIntoTerminal('echo corvane-$((6*7))');
  await typeIntoTerminal(Key.ENTER);
  await untilTheShellAnswers('echo corvane-$((6*7))', 'corvane-42', 'the echoed result');

  // The locale forwarded by the program reaches the shell; the pty is xterm-256color.
  await typeIntoTerminal('echo "term=$TERM ctype=$LC_CTYPE"' + Key.ENTER);
  await app.waitFor(
    async () => (await bufferText()).includes('term=xterm-256color ctype='),
    'the terminal type and locale',
  );
});

test('a 20000-byte paste goes out as three writes of 8192, 8192 and 3616 bytes', async () => {
  const target = path.join(sshd.dir, 'pasted.bin');
  await app.script(`
    window.__writes = [];
    [...window.__corvaneTerminals.values()][0].observeInput((size) => window.__writes.push(size));`);
  // Raw mode first: a canonical-mode line would hold at most 4095 bytes.
  await typeIntoTerminal(
    `stty raw -echo; echo RE""ADY; head -c 20000 > ${target}; stty sane; echo pasted-$((1+1))` + Key.ENTER,
  );
  await app.waitFor(async () => (await bufferText()).includes('READY'), 'raw mode');
  await app.script(`
    window.__writes.length = 0;
    const entry = [...window.__corvaneTerminals.values()][0];
    entry.widget.input('p'.repeat(20000), true);`);
  await app.waitFor(async () => (await bufferText()).includes('pasted-2'), 'the paste to be stored');
  assert.deepEqual(await app.script('return window.__writes'), [8192, 8192, 3616]);
  assert.equal(fs.readFileSync(target, 'utf8'), 'p'.repeat(20000));
});

test('colours reach the widget (screenshot)', async () => {
  await typeIntoTerminal(
    "clear; for c in 31 32 33 34 35 36; do printf '\\033[1;%sm colour %s \\033[0m\\n' $c $c; done; ls --color=always /" +
      Key.ENTER,
  );
  await app.waitFor(async () => (await bufferText()).includes('colour 36'), 'the coloured lines');
  await app.screenshot('terminal-colours');
});

// Where the shown terminal's grid ends, its frame's padding and the status bar begin.
function terminalGeometry() {
  return app.script(`
    const frame = document.querySelector('.terminal-tab:not(.hidden) .terminal-frame');
    const grid = frame?.querySelector('.xterm-screen');
    const entry = [...(window.__corvaneTerminals?.values() ?? [])][0];
    if (!grid || !entry) return null;
    const padding = parseFloat(getComputedStyle(frame).paddingBottom);
    return {
      innerHeight: window.innerHeight,
      rows: entry.widget.rows,
      gridBottom: grid.getBoundingClientRect().bottom,
      frameContentBottom: frame.getBoundingClientRect().bottom - padding,
      padding,
      rem: parseFloat(getComputedStyle(document.documentElement).fontSize),
      statusTop: document.querySelector('footer.statusbar').getBoundingClientRect().top,
    };`);
}

test('the whole grid and its bottom padding sit above the status bar at every window size', async () => {
  for (const [width, height] of [[1000, 700], [1600, 1000], [1100, 720], [1237, 811]]) {
    await app.driver.manage().window().setRect({ width, height });
    await app.waitFor(async () => (await terminalGeometry())?.innerHeight === height, `the window at ${width}x${height}`);
    // The fit follows on a later animation frame: wait until the grid has held still
    // for half a second.
    let last = null;
    let since = 0;
    const g = await app.waitFor(async () => {
      const now = await terminalGeometry();
      if (!last || !now || now.rows !== last.rows || now.gridBottom !== last.gridBottom) {
        last = now;
        since = Date.now();
        return null;
      }
      return Date.now() - since >= 500 ? now : null;
    }, `the terminal fitted to ${width}x${height}`);
    assert.equal(g.padding, g.rem); // 1rem below the grid
    assert.ok(g.gridBottom <= g.frameContentBottom + 0.5, `${width}x${height}: grid ends at ${g.gridBottom}, padding begins at ${g.frameContentBottom}`);
    assert.ok(g.frameContentBottom + g.padding <= g.statusTop + 0.5, `${width}x${height}: frame ends below the status bar (${g.statusTop})`);
  }
});

test('a remote exit closes the tab', async () => {
  await app.listen('terminal-exited');
  const { sessionId } = await terminalState();
  await typeIntoTerminal('exit' + Key.ENTER);
  const exited = await app.waitForEvent('terminal-exited');
  assert.equal(exited.sessionId, sessionId);
  await app.waitFor(async () => (await app.script('return window.__corvaneTerminals.size')) === 0, 'the tab to close');
  assert.equal(await app.script('return document.querySelectorAll(".xterm").length'), 0);
});

test('a dropped connection says why in the status bar as its tab closes', async () => {
  await openFromPalette();
  await app.listen('error');
  assert.ok(sshd.killSessions() > 0, 'a session process of the server to kill');
  // One look at both: the tab is gone and the status bar holds the reason.
  const seen = await app.waitFor(async () => {
    const now = await app.script(`return { tabs: window.__corvaneTerminals.size,
      status: document.querySelector('.statusbar [role="status"]').textContent.trim() }`);
    return now.tabs === 0 ? now : null;
  }, 'the tab of the dropped connection to close');
  assert.match(seen.status, /^Terminal: connection to fixture lost: /);
  const error = await app.waitForEvent('error');
  assert.equal(error.message, seen.status);
});
