// Terminal tabs through the real program and page against a real OpenSSH server:
// open from the palette, type a command and read it back from the widget's buffer,
// a 20000-byte paste in three awaited writes, colours (screenshot), a remote `exit`
// closing the tab without a word, and a killed server and a lost network each saying
// why in the status bar as the tab closes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { startSshd } from '../lib/sshd.mjs';

let sshd;
let bastion; // a jump host, behind which the host "inner" is the fixture's server again
let app;

before(async () => {
  sshd = await startSshd();
  bastion = await startSshd();
  // Keepalives every 2 s: a server gone silent is given up on after five unanswered
  // ones (10 s) instead of 75 s.
  app = await startProgram({
    files: {
      'hosts.toml': [
        sshd.hostsToml('fixture'),
        bastion.hostsToml('bastion'),
        sshd.hostsToml('inner').replace('[[hosts]]\n', '[[hosts]]\nproxy_jump = "bastion"\n'),
      ].join('\n'),
    },
    env: { CORVANE_SSH_KEEPALIVE_MS: '2000' },
  });
  await app.waitForPage();
});

after(async () => {
  await stopAll();
  await sshd?.stop();
  await bastion?.stop();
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

// Opens a terminal on a host (the fixture host unless named) from the palette and
// waits for its first output byte (the prompt), with which the tab turns connected.
async function openFromPalette(host = 'fixture') {
  const body = await app.driver.findElement({ css: 'body' });
  await body.sendKeys(Key.chord(Key.CONTROL, 'k'));
  const search = await app.waitFor(
    () => app.driver.findElement({ css: 'input[aria-label="Search hosts and sessions…"]' }),
    'the palette',
  );
  await search.sendKeys(host, Key.ENTER);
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

// Records every text the status bar shows from now on (in window.__statusSeen), so a
// check can ask what was shown without racing the 8 s an error stays.
async function watchStatusBar() {
  await app.script(`
    const line = document.querySelector('.statusbar [role="status"]');
    window.__statusObserver?.disconnect();
    window.__statusSeen = [line.textContent.trim()];
    window.__statusObserver = new MutationObserver(() => {
      const text = line.textContent.trim();
      if (window.__statusSeen.at(-1) !== text) window.__statusSeen.push(text);
    });
    window.__statusObserver.observe(line, { childList: true, characterData: true, subtree: true });`);
}

async function waitForNoTabs(what) {
  await app.waitFor(async () => (await app.script('return window.__corvaneTerminals.size')) === 0, what);
}

test('a remote exit closes the tab without an error', async () => {
  await app.listen('terminal-exited');
  await app.listen('error');
  await watchStatusBar();
  const { sessionId } = await terminalState();
  await typeIntoTerminal('exit' + Key.ENTER);
  const exited = await app.waitForEvent('terminal-exited');
  assert.equal(exited.sessionId, sessionId);
  await waitForNoTabs('the tab to close');
  assert.equal(await app.script('return document.querySelectorAll(".xterm").length'), 0);
  // An error would have come before the exit: none did, and the status bar said nothing.
  assert.deepEqual(await app.script('return window.__e2eEvents.error'), []);
  assert.deepEqual(await app.script('return window.__statusSeen'), ['Ready']);
});

// The server's session process killed (a crash: the connection drops at once), and the
// server gone silent with the connection still open (a lost network: only the
// keepalive finds it, while typed keys go nowhere), also on the way through a jump host.
for (const { name, host, server, signal, reason } of [
  { name: 'a killed server', host: 'fixture', server: () => sshd, signal: 'SIGKILL', reason: /^\S.*$/ },
  { name: 'a lost network', host: 'fixture', server: () => sshd, signal: 'SIGSTOP', reason: /^keepalive timeout$/ },
  {
    name: 'a lost network to the jump host',
    host: 'inner',
    server: () => bastion,
    signal: 'SIGSTOP',
    reason: /^jump host 'bastion': keepalive timeout$/,
  },
]) {
  test(`${name} says why in the status bar as its tab closes`, async () => {
    await openFromPalette(host);
    await app.listen('error');
    await watchStatusBar();
    assert.ok(server().signalSessions(signal) > 0, 'a session process of the server to signal');
    if (signal === 'SIGSTOP') await typeIntoTerminal('echo into the void' + Key.ENTER);
    const error = await app.waitForEvent('error');
    const prefix = `Terminal: connection to ${host} lost: `;
    assert.ok(error.message.startsWith(prefix), error.message);
    assert.match(error.message.slice(prefix.length), reason);
    await waitForNoTabs('the tab of the lost connection to close');
    const shown = await app.script('return window.__statusSeen');
    assert.ok(shown.includes(error.message), `the status bar showed ${JSON.stringify(shown)}`);
  });
}
