// The program starts into the Dashboard, which shows a live card per host of a fixture
// inventory: SSH hosts on real sshd servers (one of them imported from ~/.ssh/config)
// with gauges, uptime and system, processes and the services the first server runs,
// a reachable and an unreachable port-checked host; the search filter narrows the
// cards; screenshots of the full dashboard in both themes, whose status colours are
// the themes' tokens.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { clickTitled, themeOf } from './page_fixture.mjs';
import { loginUser, makeClientKey, startSshd } from './sshd_hosts.mjs';

const servers = [];
let key;

before(async () => {
  key = makeClientKey();
  servers.push(await startSshd(key.publicKey, { fakeTools: true }), await startSshd(key.publicKey));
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
identity_file = "~/.ssh/id_ed25519"
tags = ["web"]
notes = "Primary Database replica"

[[hosts]]
name = "beta"
hostname = "127.0.0.1"
user = "${user}"
port = ${b.port}
identity_file = "~/.ssh/id_ed25519"
password_auth_disabled = true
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

// An import from the OpenSSH client configuration: shown after the inventory's own hosts.
function sshConfig() {
  return `Host epsilon
  HostName 127.0.0.1
  Port ${servers[1].port}
  User ${loginUser()}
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
  badges: [...c.querySelectorAll('.badge')].map((b) => b.textContent.trim()),
  services: [...c.querySelectorAll('.service')].map((b) => b.textContent.trim()),
}));`;

// Each tone-coloured element of the cards against the theme's token of its tone.
const TONES_SCRIPT = `const root = getComputedStyle(document.documentElement);
const probe = document.createElement('span');
document.body.appendChild(probe);
const resolve = (name) => { probe.style.color = root.getPropertyValue(name).trim(); return getComputedStyle(probe).color; };
const token = { ok: resolve('--status-ok'), warn: resolve('--status-warn'), crit: resolve('--status-crit'),
                off: resolve('--status-off'), unknown: resolve('--text-faint') };
const out = [];
for (const dot of document.querySelectorAll('article.host-card .dot')) {
  out.push([dot.dataset.tone, getComputedStyle(dot).backgroundColor, token[dot.dataset.tone]]);
}
for (const g of document.querySelectorAll('article.host-card [data-gauge]')) {
  const fill = g.querySelector('.fill');
  if (fill.style.width !== '0%') out.push([g.dataset.tone, getComputedStyle(fill).backgroundColor, token[g.dataset.tone]]);
}
probe.remove();
return out;`;

// Dots fade between tones (200 ms), and a new sample can change a tone at any time:
// the colours are checked once they have settled.
async function expectThemeTones(app) {
  let last = null;
  try {
    await app.waitFor(async () => {
      last = await app.script(TONES_SCRIPT);
      return last.length >= 5 && last.every(([, shown, wanted]) => shown === wanted);
    }, 'every status colour to be its tone\'s token');
  } catch (e) {
    console.error(JSON.stringify(last));
    throw e;
  }
}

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

// Records the monitors' failure texts as they reach the page, for the diagnostics below.
const RECORD_FAILURES_SCRIPT = `window.__monitorFailures = [];
for (const name of ['host-status-changed', 'services-failed']) {
  window.__CORVANE__.listen(name, (e) => {
    const p = e.payload;
    const text = p.status ? (p.status.kind === 'failed' ? p.status.message : null) : p.message;
    if (text) window.__monitorFailures.push(name + ' ' + p.hostName + ': ' + text);
  });
}`;

// Waits like app.waitFor; on failure the cards, the failures the monitors reported and
// the program's log go to the test output.
async function waitLogged(app, fn, what) {
  try {
    return await app.waitFor(fn, what, LIVE_WAIT_MS);
  } catch (e) {
    console.error(JSON.stringify(await app.script(CARDS_SCRIPT).catch(() => 'no page'), null, 1));
    console.error(JSON.stringify(await app.script('return window.__monitorFailures').catch(() => 'no page'), null, 1));
    console.error(app.log().slice(-6000));
    throw e;
  }
}

const shownNames = (app) => app.script("return [...document.querySelectorAll('article.host-card')].map((c) => c.dataset.host)");

test('the dashboard shows a live card per host and filters them', async () => {
  const closed = 1; // nothing listens on port 1 of 127.0.0.1
  const app = await startProgram({
    files: { 'hosts.toml': inventory(closed) },
    home: {
      '.ssh/id_ed25519': key.privateKey,
      '.ssh/id_ed25519.pub': key.publicKey,
      '.ssh/config': sshConfig(),
    },
  });
  await app.waitForPage();
  await app.script(RECORD_FAILURES_SCRIPT);

  const cards = await waitLogged(app, async () => {
    const list = await app.script(CARDS_SCRIPT);
    const byName = Object.fromEntries(list.map((c) => [c.name, c]));
    const live = (c) => c && c.gauges.length === 3 && c.gauges.every(([, v]) => /^\d+%$/.test(v)) && c.procs > 0;
    const ready =
      live(byName.alpha) &&
      live(byName.beta) &&
      live(byName.epsilon) &&
      byName.gamma?.reach === `reachable · port ${servers[0].port}` &&
      byName.delta?.reach === 'unreachable' &&
      byName.alpha.services.length === 3 &&
      / · .+/.test(byName.alpha.sysline ?? '') &&
      / · .+/.test(byName.beta.sysline ?? '');
    return ready ? list : null;
  }, 'every card to go live');

  assert.deepEqual(
    cards.map((c) => c.name),
    ['alpha', 'beta', 'gamma', 'delta', 'epsilon'],
  );
  assert.equal(cards[0].address, `${loginUser()}@127.0.0.1:${servers[0].port}`);
  assert.deepEqual(
    cards.map((c) => c.gauges.map(([label]) => label)),
    [['CPU', 'RAM', 'Disk'], ['CPU', 'RAM', 'Disk'], [], [], ['CPU', 'RAM', 'Disk']],
  );
  assert.deepEqual(
    cards.map((c) => c.badges),
    [['key'], ['key-only'], [], [], ['ssh config']],
  );
  // The first server runs the stand-in docker, nginx and redis.
  assert.deepEqual(cards[0].services, ['Docker · 1/2 running', 'Nginx', 'Redis']);
  assert.match(cards[0].sysline, /^up \S.* · \S/);
  assert.equal(cards[2].tone, 'ok');
  assert.equal(cards[3].tone, 'off');

  assert.equal(await themeOf(app), 'dark');
  await expectThemeTones(app);
  await app.screenshot('dashboard-full-dark');
  await clickTitled(app, 'Switch to light theme');
  await app.waitFor(async () => (await themeOf(app)) === 'light', 'the light theme');
  await expectThemeTones(app);
  await app.screenshot('dashboard-full-light');

  // The search: one substring over name, host name, tags and notes, case-insensitive;
  // the user and the port shown beside the host name are not searched.
  await typeSearch(app, 'database');
  await app.waitFor(async () => JSON.stringify(await shownNames(app)) === '["alpha"]', 'the notes match');
  await typeSearch(app, 'PROD');
  await app.waitFor(async () => JSON.stringify(await shownNames(app)) === '["beta"]', 'the tag match');
  await typeSearch(app, '127.0.0');
  await app.waitFor(
    async () => JSON.stringify(await shownNames(app)) === '["alpha","beta","gamma","delta","epsilon"]',
    'the host-name match',
  );
  for (const text of [`:${servers[1].port}`, `${loginUser()}@`]) {
    await typeSearch(app, text);
    await app.waitFor(async () => JSON.stringify(await shownNames(app)) === '[]', `no match for ${text}`);
  }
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
  await app.waitFor(async () => (await shownNames(app)).length === 5, 'every card after Escape');
  await app.stop();
});

test('an empty inventory shows the empty state', async () => {
  const app = await startProgram();
  await app.waitForPage();
  await app.waitFor(() => app.script("return document.querySelector('.empty h2')?.textContent === 'No servers yet'"), 'the empty state');
  await app.stop();
});
