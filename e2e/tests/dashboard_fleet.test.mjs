// A fleet on the Dashboard: 300 port-checked hosts (all on a closed local port). The page
// draws the cards in view only; scrolling to the end shows the last host's card, in view,
// with its real content and its place in the feed; the search still finds any host;
// Tab and Page Down move the focus through the cards and the view follows it.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { Key, press, waitForHosts } from './page_fixture.mjs';

const COUNT = 300;
const CLOSED = 1; // nothing listens on port 1 of 127.0.0.1
const nameOf = (i) => `host-${String(i).padStart(3, '0')}`;

function inventory() {
  let toml = '';
  for (let i = 0; i < COUNT; i++) {
    toml += `[[hosts]]\nname = "${nameOf(i)}"\nhostname = "127.0.0.1"\nuser = "ops"\nport = ${CLOSED}\n`;
    toml += `monitoring = "tcp_port"\nmonitor_port = ${CLOSED}\n\n`;
  }
  return toml;
}

after(() => stopAll());

// The drawn cards: name, place in the feed, whether the whole card lies inside the
// scrolling view, and its reachability line.
const DRAWN_SCRIPT = `const view = document.querySelector('[data-screen="dashboard"]').getBoundingClientRect();
  return [...document.querySelectorAll('article.host-card')].map((c) => {
    const r = c.getBoundingClientRect();
    return {
      name: c.dataset.host,
      position: Number(c.getAttribute('aria-posinset')),
      size: Number(c.getAttribute('aria-setsize')),
      inView: r.top >= view.top - 0.5 && r.bottom <= view.bottom + 0.5 && r.height > 0,
      reach: c.querySelector('[data-reachability]')?.textContent.trim() ?? null,
    };
  });`;

const drawn = (app) => app.script(DRAWN_SCRIPT);

test('a dashboard of 300 hosts scrolls to the last host and shows its card', async () => {
  const app = await startProgram({ files: { 'hosts.toml': inventory() } });
  await app.waitForPage();
  await waitForHosts(app, COUNT);

  const first = await app.waitFor(async () => {
    const cards = await drawn(app);
    return cards.length > 0 && cards[0].name === nameOf(0) ? cards : null;
  }, 'the first cards to be drawn');
  assert.ok(first.length < COUNT / 2, `only the cards near the view are drawn (${first.length} of ${COUNT})`);
  assert.ok(first.every((c, i) => c.position === i + 1 && c.size === COUNT && c.name === nameOf(i)));

  // Scrolled to the end: the last card comes into view, with its own content.
  await app.script(`const view = document.querySelector('[data-screen="dashboard"]');
    view.scrollTop = view.scrollHeight;`);
  const last = await app.waitFor(async () => {
    const card = (await drawn(app)).find((c) => c.name === nameOf(COUNT - 1));
    return card?.inView && card.reach === `unreachable · port ${CLOSED}` ? card : null;
  }, `the card of ${nameOf(COUNT - 1)} in view, unreachable`);
  assert.equal(last.position, COUNT);
  const atEnd = await drawn(app);
  assert.ok(!atEnd.some((c) => c.name === nameOf(0)), 'the first card is no longer drawn');
  assert.ok(atEnd.length < COUNT / 2);
  // The drawn cards are one contiguous run of the list, in order.
  assert.ok(atEnd.every((c, i) => c.name === nameOf(c.position - 1) && (i === 0 || c.position === atEnd[i - 1].position + 1)));

  // The search finds a host wherever it is in the list.
  await app.script(`document.querySelector('button[aria-label="Search hosts"]').click();`);
  await app.waitFor(
    () => app.script(`return !document.querySelector('input[aria-label="Search hosts"]').disabled`),
    'the search field to open',
  );
  await app.script(`const field = document.querySelector('input[aria-label="Search hosts"]');
    field.value = '${nameOf(150)}';
    field.dispatchEvent(new Event('input', { bubbles: true }));`);
  const found = await app.waitFor(async () => {
    const cards = await drawn(app);
    return cards.length === 1 && cards[0].inView ? cards : null;
  }, `the search to leave the card of ${nameOf(150)} alone, in view`);
  assert.deepEqual(
    found.map((c) => [c.name, c.position, c.size]),
    [[nameOf(150), 1, 1]],
  );
});

test('the focus moves through the cards with Page Down and the view follows it', async () => {
  const app = await startProgram({ files: { 'hosts.toml': inventory() } });
  await app.waitForPage();
  await waitForHosts(app, COUNT);
  await app.waitFor(async () => (await drawn(app)).length > 0, 'the first cards to be drawn');

  await app.script(`document.querySelector('article.host-card[aria-posinset="1"]').focus();`);
  const focusedCard = () =>
    app.script(`const card = document.activeElement?.closest('article.host-card');
      return card ? Number(card.getAttribute('aria-posinset')) : null;`);
  assert.equal(await focusedCard(), 1);
  // Far beyond the first screen: each press moves one card on, and the card stays drawn
  // and comes into view.
  const target = 40;
  for (let i = 1; i < target; i++) await press(app, Key.PAGE_DOWN);
  assert.equal(await focusedCard(), target);
  const card = await app.waitFor(async () => {
    const found = (await drawn(app)).find((c) => c.position === target);
    return found?.inView ? found : null;
  }, `card ${target} in view`);
  assert.equal(card.name, nameOf(target - 1));
});
