// The program starts into the Dashboard, which shows a live card per host of a fixture
// inventory: SSH hosts on real sshd servers with gauges and processes, a reachable and
// an unreachable port-checked host; the search filter narrows the cards.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { loginUser, makeClientKey, startSshd } from './sshd_hosts.mjs';

const servers = [];
let key;

before(async () => {
  key = makeClientKey();
  servers.push(await startSshd(key.publicKey), await startSshd(key.publicKey));
});

after(async () => {
  await stopAll();
  for (const s of servers) await s.stop();
});

function inventory(closedPort) {
  const user = loginUser();
  const [a, b] = servers;
  return `[[hosts]]
name = "alpha"
hostname = "127.0.0.1"
user = "${user}"
port = ${a.port}
tags = ["web"]
notes = "Primary Database replica"

[[hosts]]
name = "beta"
hostname = "127.0.0.1"
user = "${user}"
port = ${b.port}
tags = ["prod"]

[[hosts]]
name = "gamma"
hostname = "127.0.0.1"
user = "${user}"
port = 22
monitoring = "tcp_port"
monitor_port = ${a.port}

[[hosts]]
name = "delta"
hostname = "127.0.0.1"
user = "${user}"
port = ${closedPort}
monitoring = "tcp_port"
`;
}

// The cards as the page shows them: name, status tone, health text.
const CARDS_SCRIPT = `return [...document.querySelectorAll('article.host-card')].map((c) => ({
  name: c.dataset.host,
  tone: c.dataset.tone,
  gauges: [...c.querySelectorAll('[data-gauge]')].map((g) => [g.dataset.gauge, g.querySelector('.value').textContent.trim()]),
  reach: c.querySelector('[data-reachability]')?.textContent.trim() ?? null,
  procs: c.querySelectorAll('.procs li').length,
  sysline: c.querySelector('.sysline')?.textContent.replace(/\\s+/g, ' ').trim() ?? null,
  address: c.querySelector('[data-address]').textContent,
}));`;

async function typeSearch(app, text) {
  await app.script(
    `const field = document.querySelector('input[aria-label="Search hosts"]');
     if (field.disabled) document.querySelector('button[aria-label="Search hosts"]').click();`,
  );
  await app.waitFor(() => app.script('return !document.querySelector(\'input[aria-label="Search hosts"]\').disabled'), 'the search field to open');
  await app.script(
    `const field = document.querySelector('input[aria-label="Search hosts"]');
     field.value = arguments[0];
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
    text,
  );
}

// The first samples of a loaded machine can take long: a generous guard, not a timing.
const LIVE_WAIT_MS = 150000;

// Waits like app.waitFor; on failure the cards and the program's log go to the test output.
async function waitLogged(app, fn, what) {
  try {
    return await app.waitFor(fn, what, LIVE_WAIT_MS);
  } catch (e) {
    console.error(JSON.stringify(await app.script(CARDS_SCRIPT).catch(() => 'no page'), null, 1));
    console.error(app.log().slice(-6000));
    throw e;
  }
}

const shownNames = (app) => app.script("return [...document.querySelectorAll('article.host-card')].map((c) => c.dataset.host)");

test('the dashboard shows a live card per host and filters them', async () => {
  const closed = 1; // nothing listens on port 1 of 127.0.0.1
  const app = await startProgram({
    files: { 'hosts.toml': inventory(closed) },
    home: { '.ssh/id_ed25519': key.privateKey, '.ssh/id_ed25519.pub': key.publicKey },
  });
  await app.waitForPage();

  const cards = await waitLogged(app, async () => {
    const list = await app.script(CARDS_SCRIPT);
    const byName = Object.fromEntries(list.map((c) => [c.name, c]));
    const live = (c) => c && c.gauges.length === 3 && c.gauges.every(([, v]) => /^\d+%$/.test(v)) && c.procs > 0;
    const ready =
      live(byName.alpha) &&
      live(byName.beta) &&
      byName.gamma?.reach === `reachable · port ${servers[0].port}` &&
      byName.delta?.reach === 'unreachable' &&
      byName.alpha.sysline?.startsWith('up ');
    return ready ? list : null;
  }, 'every card to go live');

  assert.deepEqual(
    cards.map((c) => c.name),
    ['alpha', 'beta', 'gamma', 'delta'],
  );
  assert.equal(cards[0].address, `${loginUser()}@127.0.0.1:${servers[0].port}`);
  assert.deepEqual(
    cards.map((c) => c.gauges.map(([label]) => label)),
    [['CPU', 'RAM', 'Disk'], ['CPU', 'RAM', 'Disk'], [], []],
  );
  assert.equal(cards[2].tone, 'ok');
  assert.equal(cards[3].tone, 'off');
  await app.screenshot('dashboard_live');

  // The search: one substring over name, address, tags and notes, case-insensitive.
  await typeSearch(app, 'database');
  await app.waitFor(async () => JSON.stringify(await shownNames(app)) === '["alpha"]', 'the notes match');
  await typeSearch(app, 'PROD');
  await app.waitFor(async () => JSON.stringify(await shownNames(app)) === '["beta"]', 'the tag match');
  await typeSearch(app, `:${servers[1].port}`);
  await app.waitFor(async () => JSON.stringify(await shownNames(app)) === '["beta"]', 'the address match');
  await typeSearch(app, 'no such host');
  await app.waitFor(
    () => app.script("return document.querySelector('.no-match')?.textContent === 'No hosts match “no such host”.'"),
    'the no-match text',
  );
  // Escape closes the field and clears the search: every card is back.
  await app.script(
    `document.querySelector('input[aria-label="Search hosts"]').dispatchEvent(
       new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));`,
  );
  await app.waitFor(async () => (await shownNames(app)).length === 4, 'every card after Escape');
  await app.stop();
});

test('an empty inventory shows the empty state', async () => {
  const app = await startProgram();
  await app.waitForPage();
  await app.waitFor(() => app.script("return document.querySelector('.empty h2')?.textContent === 'No servers yet'"), 'the empty state');
  await app.stop();
});
