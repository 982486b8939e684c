// @vitest-environment jsdom
// The Dashboard as mounted in the page: header, search, empty states, the cards'
// buttons and what each one asks of the native side.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import { get } from 'svelte/store';
import Dashboard from './Dashboard.svelte';
import { fakeTransport } from '../../test/fakeTransport.js';
import { useTransport } from '../../lib/transport.js';
import { flushHostUpdates, hosts, lastError, metrics, services, statuses } from '../../lib/stores.js';
import { handleEvent } from '../../lib/listeners.js';
import { streamerMode } from '../../lib/prefs.js';
import { keySetup, unfinishedKeySetups } from '../../lib/keySetup.js';
import { mask } from '../../lib/mask.js';
import { activeEntity, closeTab, sessions } from '../../lib/navigation.js';
import { hostRecord } from '../../test/hostRecord.js';

const host = hostRecord;

const notBuilt = (command) => () => {
  throw { message: `The command ${command} is not available yet: its feature is not built` };
};

let native;
let component;

function show(list) {
  hosts.set(list);
  flushSync();
}
const cardOf = (name) => document.querySelector(`article.host-card[data-host="${name}"]`);
const byLabel = (label, root = document) => root.querySelector(`[aria-label="${label}"]`);
const byTitle = (title, root = document) => root.querySelector(`[title="${title}"]`);
const shownNames = () => [...document.querySelectorAll('article.host-card')].map((c) => c.dataset.host);
const settle = async () => {
  for (let i = 0; i < 5; i++) await tick();
  await new Promise((r) => setTimeout(r, 0));
  flushSync();
};
const called = (name) => native.calls.filter((c) => c.name === name);

beforeEach(() => {
  native = fakeTransport({
    sftp_open: notBuilt('sftp_open'),
    delete_host: notBuilt('delete_host'),
    store: null,
  });
  native.store = { load: async () => '', get: async () => null, set: async () => null, save: async () => null };
  useTransport(native);
  component = mount(Dashboard, { target: document.body });
  flushSync();
});

afterEach(() => {
  unmount(component);
  for (const tab of get(sessions)) closeTab(tab.id);
  activeEntity.selectDashboard();
  hosts.set([]);
  statuses.set({});
  metrics.set({});
  services.set({});
  lastError.set(null);
  keySetup.reset();
  unfinishedKeySetups.remove('web');
  streamerMode.set(false);
  useTransport(null);
  document.body.innerHTML = '';
});

describe('header and body', () => {
  it('shows the empty state without hosts, and the no-match text when the search finds none', async () => {
    expect(document.querySelector('h1').textContent).toBe('Dashboard');
    expect(document.querySelector('.empty h2').textContent).toBe('No servers yet');
    expect(document.querySelector('.empty p').textContent).toBe(
      'Add a host, or import one from your SSH config, to see it here.',
    );
    show([host({ notes: 'Primary Database' }), host({ name: 'db', hostname: 'db.internal' })]);
    expect(shownNames()).toEqual(['web', 'db']);

    const toggle = document.querySelector('button[aria-label="Search hosts"]');
    const field = document.querySelector('input[aria-label="Search hosts"]');
    expect(field.disabled).toBe(true);
    toggle.click();
    flushSync();
    expect(field.disabled).toBe(false);
    expect(byTitle('Close search')).not.toBeNull();
    expect(field.placeholder).toBe('Search hosts…');

    field.value = 'database';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(shownNames()).toEqual(['web']);
    field.value = '  Nothing Here ';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(document.querySelector('.no-match').textContent).toBe('No hosts match “  Nothing Here ”.');

    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    flushSync();
    expect(field.disabled).toBe(true);
    expect(field.value).toBe('');
    expect(shownNames()).toEqual(['web', 'db']);
  });

  it('shows a card for each of two hosts that share a name', () => {
    show([host(), host({ hostname: '10.0.0.6' })]);
    expect(shownNames()).toEqual(['web', 'web']);
    expect([...document.querySelectorAll('[data-address]')].map((a) => a.textContent)).toEqual([
      'deploy@10.0.0.5:22',
      'deploy@10.0.0.6:22',
    ]);
  });

  it('refreshes once while a refresh runs', async () => {
    show([host()]);
    const button = byLabel('Refresh metrics');
    expect(button.title).toBe('Refresh metrics (R)');
    button.click();
    button.click();
    await settle();
    expect(called('refresh_metrics')).toHaveLength(1);
    expect(button.disabled).toBe(true);
  });
});

describe('a card', () => {
  it('masks the address in streamer mode and searches the real one', () => {
    show([host()]);
    streamerMode.set(true);
    flushSync();
    const address = cardOf('web').querySelector('[data-address]').textContent;
    expect(address).toBe(`deploy@${mask('10.0.0.5', true)}:22`);
    expect(address).not.toContain('10.0.0.5');
  });

  it.each([
    ['an imported host', { source: 'sshConfig' }, { badges: ['ssh config'], key: false, edit: true, del: false }],
    ['a manual host without key', {}, { badges: [], key: true, edit: true, del: true }],
    ['a manual host with a key', { hasKey: true }, { badges: ['key'], key: false, edit: true, del: true }],
    [
      'a key-only host',
      { hasKey: true, passwordAuthDisabled: true },
      { badges: ['key-only'], key: false, edit: true, del: true },
    ],
    // The last key setup ended short of key-only login (password login kept, rolled
    // back, failed after the key was noted): the button stays for another run.
    [
      'a manual host whose key setup ended short of key-only login',
      { hasKey: true, unfinished: true },
      { badges: ['key'], key: true, edit: true, del: true },
    ],
    [
      'a key-only host once short of it',
      { hasKey: true, passwordAuthDisabled: true, unfinished: true },
      { badges: ['key-only'], key: false, edit: true, del: true },
    ],
  ])('%s has the badges and buttons its source and key allow', (_, { unfinished = false, ...over }, want) => {
    if (unfinished) unfinishedKeySetups.add('web');
    show([host(over)]);
    const card = cardOf('web');
    expect([...card.querySelectorAll('.badge')].map((b) => b.textContent.trim())).toEqual(want.badges);
    expect(byLabel('Set up an SSH key for web', card) !== null).toBe(want.key);
    expect(byLabel('Edit web', card) !== null).toBe(want.edit);
    expect(byLabel('Delete web', card) !== null).toBe(want.del);
    expect(byTitle('sh on web', card)).not.toBeNull();
    expect(byTitle('files on web', card)).not.toBeNull();
    expect(byLabel('web status', card).dataset.tone).toBe('unknown');
  });

  it('shows a port-checked host as reachable with its probe port, in the ok tone', () => {
    show([host({ monitoring: 'tcpPort', monitorPort: 8080 })]);
    statuses.set({ web: { kind: 'connected' } });
    flushSync();
    const reach = cardOf('web').querySelector('[data-reachability]');
    expect(reach.textContent.trim()).toBe('reachable · port 8080');
    expect(cardOf('web').dataset.tone).toBe('ok');
  });

  it('shows gauges, uptime and system, processes and services of a live host', () => {
    show([host()]);
    statuses.set({ web: { kind: 'connected' } });
    metrics.set({
      web: {
        cpuPercent: 59.6,
        ramPercent: 90,
        diskPercent: null,
        uptime: '3 days',
        osInfo: 'Debian GNU/Linux 12',
        topProcesses: [{ name: 'postgres', cpuPercent: 12.4, memPercent: 3 }],
      },
    });
    services.set({
      web: {
        kind: 'detected',
        services: [
          { kind: 'docker', metrics: [{ name: 'containers_total', value: 5 }] },
          { kind: 'nginx', metrics: [] },
        ],
      },
    });
    flushSync();
    const card = cardOf('web');
    const gauges = [...card.querySelectorAll('[data-gauge]')].map((g) => [
      g.querySelector('.label').textContent,
      g.dataset.tone,
      g.querySelector('.value').textContent,
    ]);
    expect(gauges).toEqual([
      ['CPU', 'ok', '60%'],
      ['RAM', 'crit', '90%'],
      ['DISK', 'unknown', '—'],
    ]);
    expect(card.dataset.tone).toBe('crit');
    expect(card.querySelector('.sysline').textContent.replace(/\s+/g, ' ').trim()).toBe('up 3 days · Debian GNU/Linux 12');
    expect(card.querySelector('.procs li').textContent).toBe('postgres12%');
    expect([...card.querySelectorAll('.service')].map((s) => s.textContent)).toEqual([
      'Docker · 0/5 running',
      'Nginx',
    ]);
  });

  it('shows an offline box before any report, and a faint note when the service scan failed', () => {
    show([host()]);
    expect(cardOf('web').querySelector('.box').textContent).toBe('offline');
    services.set({ web: { kind: 'failed', message: 'exec SSH command' } });
    flushSync();
    expect(cardOf('web').querySelector('.services').textContent).toBe('Service scan unavailable');
  });
});

describe('live updates', () => {
  const names = ['a', 'b', 'c'];
  const tones = () => shownNames().map((name) => cardOf(name).dataset.tone);

  it('keeps each host on its own card element when the list is reordered', () => {
    show(names.map((name) => host({ name })));
    const before = Object.fromEntries(names.map((name) => [name, cardOf(name)]));
    statuses.set({ b: { kind: 'connected' } });
    show([host({ name: 'c' }), host({ name: 'a' }), host({ name: 'b' })]);
    expect(shownNames()).toEqual(['c', 'a', 'b']);
    for (const name of names) expect(cardOf(name)).toBe(before[name]);
    expect(cardOf('b').dataset.tone).toBe('ok');
  });

  it('shows the last state of a burst of events once the frame is drawn, on the right card only', () => {
    show(names.map((name) => host({ name })));
    const others = [cardOf('a'), cardOf('c')].map((card) => card.innerHTML);
    handleEvent('host-status-changed', { hostName: 'b', status: { kind: 'connecting' } });
    for (const cpu of [10, 95, 30]) {
      handleEvent('metrics-updated', { hostName: 'b', metrics: { cpuPercent: cpu, topProcesses: [], ageSeconds: 1 } });
    }
    handleEvent('host-status-changed', { hostName: 'b', status: { kind: 'connected' } });
    flushHostUpdates();
    flushSync();
    expect(tones()).toEqual(['unknown', 'ok', 'unknown']);
    expect(cardOf('b').querySelector('[data-gauge] .value').textContent).toBe('30%');
    expect([cardOf('a'), cardOf('c')].map((card) => card.innerHTML)).toEqual(others);
  });
});

describe('a fleet', () => {
  const fleet = (count) => Array.from({ length: count }, (_, i) => host({ name: `h${i}`, hostname: `10.0.${i >> 8}.${i & 255}` }));
  const positions = () => [...document.querySelectorAll('article.host-card')].map((c) => Number(c.getAttribute('aria-posinset')));
  const feed = () => document.querySelector('[role="feed"]');
  // The document is the grid's scrolling ancestor here, and jsdom lays nothing out: its
  // scroll position is kept here, and the grid's top edge moves with it.
  let scrolled = 0;
  beforeEach(() => {
    scrolled = 0;
    Object.defineProperty(document.documentElement, 'scrollTop', {
      configurable: true,
      get: () => scrolled,
      set: (value) => (scrolled = Math.max(0, value)),
    });
  });
  afterEach(() => delete document.documentElement.scrollTop);
  const placeGrid = () =>
    (feed().getBoundingClientRect = () => ({ top: -scrolled, bottom: 0, left: 0, right: 0, width: 0, height: 0 }));
  const scrollGrid = (to) => {
    scrolled = to;
    placeGrid();
    window.dispatchEvent(new Event('scroll'));
    flushSync();
  };

  it('draws the first screenful of a long list, each card placed in the whole feed', () => {
    show(fleet(500));
    const drawn = positions();
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(60);
    expect(drawn).toEqual(drawn.map((_, i) => i + 1));
    const first = cardOf('h0');
    expect(first.getAttribute('aria-setsize')).toBe('500');
    expect(first.getAttribute('aria-labelledby')).toBe('host-card-name-1');
    expect(document.getElementById('host-card-name-1').textContent).toBe('h0');
    expect(feed().getAttribute('aria-label')).toBe('Hosts');
    expect(parseFloat(feed().style.paddingBottom)).toBeGreaterThan(0);
  });

  it('draws the cards scrolled into view, padded above by the rows it leaves out', () => {
    show(fleet(500));
    scrollGrid(20000);
    const drawn = positions();
    expect(drawn[0]).toBeGreaterThan(50);
    expect(drawn.at(-1)).toBeLessThan(500);
    expect(drawn).toEqual(drawn.map((_, i) => drawn[0] + i));
    expect(cardOf(`h${drawn[0] - 1}`)).not.toBeNull();
    expect(parseFloat(feed().style.paddingTop)).toBeGreaterThan(0);
    // A status for a host far from the view changes no card; one for a drawn host does.
    handleEvent('host-status-changed', { hostName: 'h1', status: { kind: 'connected' } });
    handleEvent('host-status-changed', { hostName: `h${drawn[0] - 1}`, status: { kind: 'connected' } });
    flushHostUpdates();
    flushSync();
    expect(cardOf('h1')).toBeNull();
    expect(cardOf(`h${drawn[0] - 1}`).dataset.tone).toBe('ok');
  });

  it('shows the matches of a search made while scrolled far down, from the first', () => {
    show(fleet(500));
    scrollGrid(20000);
    const toggle = document.querySelector('button[aria-label="Search hosts"]');
    toggle.click();
    flushSync();
    const field = document.querySelector('input[aria-label="Search hosts"]');
    field.value = '10.0.1.';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(scrolled).toBe(0);
    expect(shownNames().slice(0, 10)).toEqual(Array.from({ length: 10 }, (_, i) => `h${256 + i}`));
    expect(positions()[0]).toBe(1);
    expect(cardOf('h256').getAttribute('aria-setsize')).toBe('244');
  });

  it('moves the focus to the next and previous card with Page Down and Page Up', async () => {
    show(fleet(500));
    const second = cardOf('h1');
    second.focus();
    second.querySelector('button').dispatchEvent(new KeyboardEvent('keydown', { key: 'PageDown', bubbles: true }));
    await settle();
    expect(document.activeElement).toBe(cardOf('h2'));
    document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'PageUp', bubbles: true }));
    await settle();
    expect(document.activeElement).toBe(second);
  });
});

describe('a host whose key was refused', () => {
  it('shows the reason in place of the offline box, and above the gauges it keeps', () => {
    show([host(), host({ name: 'down' })]);
    statuses.set({
      web: { kind: 'failed', message: 'SSH connection failed: Unknown server key' },
      down: { kind: 'failed', message: 'SSH connection failed' },
    });
    flushSync();
    const refused = cardOf('web').querySelector('[data-host-key-refused]');
    expect(refused.textContent.trim()).toBe('SSH connection failed: Unknown server key');
    expect(cardOf('web').textContent).not.toContain('offline');
    expect(cardOf('down').querySelector('[data-host-key-refused]')).toBeNull();
    expect(cardOf('down').querySelector('.box').textContent).toBe('offline');

    metrics.set({ web: { cpuPercent: 20 } });
    flushSync();
    expect(cardOf('web').querySelector('[data-host-key-refused]')).not.toBeNull();
    expect(cardOf('web').querySelectorAll('[data-gauge]').length).toBe(3);
  });
});

describe('the buttons that open, set up or ask for later features', () => {
  it('"files" opens a file-transfer tab on the host and shows it', async () => {
    show([host()]);
    byTitle('files on web').click();
    await settle();
    const tabs = get(sessions);
    expect(tabs).toEqual([{ id: tabs[0].id, kind: 'sftp', hostName: 'web', status: 'connecting' }]);
    expect(get(activeEntity)).toEqual({ kind: 'session', id: tabs[0].id });
  });

  // Presses the host's key button on a native side that refuses: another setup runs.
  async function refusedKeyButton(name) {
    native = fakeTransport({
      start_key_setup: () => {
        throw { message: "Key setup is already running for 'db'" };
      },
    });
    useTransport(native);
    byLabel(`Set up an SSH key for ${name}`).click();
    await settle();
  }

  it('the key button shows the key-setup dialog and starts the setup; a refusal closes it into the status bar', async () => {
    show([host()]);
    byLabel('Set up an SSH key for web').click();
    await settle();
    expect(called('start_key_setup')).toEqual([{ name: 'start_key_setup', args: { hostName: 'web' } }]);
    expect(get(keySetup)).toEqual({ hostName: 'web', phase: { kind: 'running', step: null } });
    expect(get(lastError)).toBeNull();

    await refusedKeyButton('web');
    expect(get(keySetup)).toBeNull();
    expect(get(lastError)).toBe("Key setup is already running for 'db'");
  });

  // The running setup of db, dismissed by the user, while another key button (or db's
  // own, which stays until db has a key) is pressed: from the press to the refusal and
  // after it, the dialog shows db's run with its latest step, never a run that does not
  // exist.
  it.each([['another host', 'web'], ['the running host itself', 'db']])(
    'a key button pressed while a setup runs out of sight shows that setup: %s',
    async (_, pressed) => {
      show([host(), host({ name: 'db' })]);
      byLabel('Set up an SSH key for db').click();
      await settle();
      keySetup.clear(); // dismissed: the setup of db goes on
      const latest = { index: 4, total: 6, description: 'Disabling password authentication' };
      keySetup.progress({ hostName: 'db', step: latest });
      expect(get(keySetup)).toBeNull();

      let refuse;
      native = fakeTransport({
        start_key_setup: () =>
          new Promise((_, reject) => (refuse = () => reject({ message: "Key setup is already running for 'db'" }))),
      });
      useTransport(native);
      byLabel(`Set up an SSH key for ${pressed}`).click();
      await settle();
      expect(called('start_key_setup')).toEqual([{ name: 'start_key_setup', args: { hostName: pressed } }]);
      expect(get(keySetup)).toEqual({ hostName: 'db', phase: { kind: 'running', step: latest } });
      refuse();
      await settle();
      expect(get(keySetup)).toEqual({ hostName: 'db', phase: { kind: 'running', step: latest } });
      expect(get(lastError)).toBe("Key setup is already running for 'db'");

      // db's outcome ends the run the refusal named: the status bar no longer says it
      // runs, and a refusal has nothing to bring back.
      keySetup.outcome('db', { kind: 'failed', error: 'boom' });
      expect(get(lastError)).toBeNull();
      keySetup.clear();
      await refusedKeyButton('web');
      expect(get(keySetup)).toBeNull();
      // A message that took the refusal's place stays.
      lastError.set('Failed to save hosts.toml');
      keySetup.outcome('web', { kind: 'failed', error: 'boom' });
      expect(get(lastError)).toBe('Failed to save hosts.toml');
    },
  );

  it('a setup the page thought running had ended unseen: an accepted start shows the new run', async () => {
    show([host(), host({ name: 'db' })]);
    byLabel('Set up an SSH key for db').click();
    await settle();
    keySetup.clear();
    byLabel('Set up an SSH key for web').click();
    await settle();
    expect(get(keySetup)).toEqual({ hostName: 'web', phase: { kind: 'running', step: null } });
    keySetup.clear();
    keySetup.progress({ hostName: 'db', step: { index: 2, total: 6, description: 'Copying public key to server' } });
    expect(get(keySetup)).toBeNull();
  });

  it('add opens the empty form and edit the host\'s form, without a call', () => {
    show([host()]);
    document.querySelector('.tools .btn-primary').click();
    flushSync();
    expect(byLabel('Add host').getAttribute('role')).toBe('dialog');
    [...byLabel('Add host').querySelectorAll('button')].find((b) => b.textContent === 'Cancel').click();
    flushSync();
    expect(byLabel('Add host')).toBeNull();
    byLabel('Edit web').click();
    flushSync();
    expect(byLabel('Edit host').querySelector('input[name="hostname"]').value).toBe('10.0.0.5');
    expect(get(lastError)).toBeNull();
    expect(native.calls).toEqual([]);
  });

  it('delete asks first; Cancel calls nothing, Delete calls delete_host and shows its answer', async () => {
    show([host()]);
    byLabel('Delete web').click();
    flushSync();
    const dialog = byLabel('Delete host');
    expect(dialog.getAttribute('role')).toBe('dialog');
    expect(dialog.querySelector('p').textContent.replace(/\s+/g, ' ').trim()).toBe(
      'Delete “web”? This removes it from hosts.toml. If your SSH config defines the same name, it comes back as an import.',
    );
    [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Cancel').click();
    flushSync();
    expect(byLabel('Delete host')).toBeNull();
    expect(native.calls).toEqual([]);

    byLabel('Delete web').click();
    flushSync();
    [...byLabel('Delete host').querySelectorAll('button')].find((b) => b.textContent === 'Delete').click();
    flushSync();
    // Open while the attempt runs, closed once it is over.
    expect(byLabel('Delete host')).not.toBeNull();
    await settle();
    expect(byLabel('Delete host')).toBeNull();
    expect(called('delete_host')).toEqual([{ name: 'delete_host', args: { name: 'web' } }]);
    expect(called('reload_hosts')).toEqual([]);
    expect(get(lastError)).toBe('The command delete_host is not available yet: its feature is not built');
  });

  it('a deletion that succeeds reloads the hosts', async () => {
    native = fakeTransport();
    useTransport(native);
    show([host()]);
    byLabel('Delete web').click();
    flushSync();
    [...byLabel('Delete host').querySelectorAll('button')].find((b) => b.textContent === 'Delete').click();
    await settle();
    expect(native.calls.map((c) => c.name)).toEqual(['delete_host', 'reload_hosts']);
  });

  it('"sh" opens a terminal tab on the host', () => {
    show([host()]);
    byTitle('sh on web').click();
    expect(get(sessions).map((t) => [t.kind, t.hostName])).toEqual([['terminal', 'web']]);
  });
});

