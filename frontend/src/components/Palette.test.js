// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import { get } from 'svelte/store';
import Palette from './Palette.svelte';
import { palette } from '../lib/palette.js';
import { activeEntity, closeTab, openTab, sessions } from '../lib/navigation.js';
import { hosts, statuses } from '../lib/stores.js';
import { streamerMode } from '../lib/prefs.js';
import { mask } from '../lib/mask.js';

const HOSTS = [
  { name: 'web-1', hostname: '10.0.0.5', user: 'deploy', port: 22, tags: ['prod'], source: 'manual', hasKey: false, monitoring: 'ssh' },
  { name: 'db', hostname: 'db.internal', user: 'pg', port: 22, tags: ['prod'], source: 'manual', hasKey: false, monitoring: 'ssh' },
  { name: 'lab', hostname: '192.168.1.9', user: 'me', port: 22, tags: [], source: 'manual', hasKey: false, monitoring: 'ssh' },
];

let component;
let opener;

function key(name) {
  window.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
  flushSync();
}

function mouseMove(row, x, y) {
  row.dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: y, bubbles: true }));
  flushSync();
}

const rows = () => [...document.querySelectorAll('[role="option"]')];
const selectedLabel = () => document.querySelector('[role="option"][aria-selected="true"] .label')?.textContent;

beforeEach(async () => {
  Element.prototype.scrollIntoView = () => {};
  hosts.set(HOSTS);
  statuses.set({ 'web-1': { kind: 'connected' } });
  opener = document.createElement('button');
  document.body.append(opener);
  opener.focus();
  palette.open();
  component = mount(Palette, { target: document.body });
  flushSync();
  await tick();
});

afterEach(() => {
  unmount(component);
  palette.close();
  opener.remove();
  for (const tab of get(sessions)) closeTab(tab.id);
  activeEntity.selectDashboard();
  streamerMode.set(false);
});

describe('palette', () => {
  it('focuses its search field and gives the focus back when it goes', () => {
    expect(document.activeElement?.getAttribute('placeholder')).toBe('Search hosts and sessions…');
    unmount(component);
    expect(document.activeElement).toBe(opener);
    component = mount(Palette, { target: document.body });
    flushSync();
  });

  it('moves the selection with the arrows, wrapping, and selects by pointer only when it moved', () => {
    expect(selectedLabel()).toBe('web-1');
    key('ArrowUp');
    expect(selectedLabel()).toBe('lab');
    key('ArrowDown');
    expect(selectedLabel()).toBe('web-1');

    mouseMove(rows()[1], 100, 40);
    expect(selectedLabel()).toBe('db');
    key('ArrowDown');
    expect(selectedLabel()).toBe('lab');
    // A row scrolling under a pointer that did not move does not take the selection.
    mouseMove(rows()[0], 100, 40);
    expect(selectedLabel()).toBe('lab');
    mouseMove(rows()[0], 100, 41);
    expect(selectedLabel()).toBe('web-1');
  });

  it('returns to the first row when the listed rows change', () => {
    key('ArrowDown');
    key('ArrowDown');
    expect(selectedLabel()).toBe('lab');
    const input = document.querySelector('input');
    input.value = 'prod';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(rows().map((r) => r.querySelector('.label').textContent)).toEqual(['web-1', 'db']);
    expect(selectedLabel()).toBe('web-1');
  });

  it('shows the masked address only while streamer mode is on, and searches the real one', () => {
    const address = () => rows()[0].querySelector('.address').textContent;
    expect(address()).toBe('deploy@10.0.0.5');
    streamerMode.set(true);
    flushSync();
    expect(address()).toBe(`deploy@${mask('10.0.0.5', true)}`);
    const input = document.querySelector('input');
    input.value = '10.0.0';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(rows()).toHaveLength(1);
  });

  it('opens a terminal tab on the chosen host with Enter and closes', () => {
    key('ArrowDown');
    key('Enter');
    expect(get(palette).open).toBe(false);
    const tabs = get(sessions);
    expect(tabs.at(-1)).toMatchObject({ kind: 'terminal', hostName: 'db' });
    expect(get(activeEntity)).toEqual({ kind: 'session', id: tabs.at(-1).id });
  });

  it('lists tabs under "Sessions" before the hosts and activates a chosen tab', async () => {
    const tab = openTab('sftp', 'lab');
    activeEntity.selectDashboard();
    flushSync();
    expect([...document.querySelectorAll('.heading')].map((h) => h.textContent)).toEqual(['Sessions', 'Hosts']);
    rows()[0].click();
    flushSync();
    expect(get(activeEntity)).toEqual({ kind: 'session', id: tab.id });
    expect(get(palette).open).toBe(false);
  });

  it('settles a host pick with the clicked host', async () => {
    const pick = palette.pickHost();
    flushSync();
    await tick();
    expect(document.querySelector('[role="dialog"]').getAttribute('aria-label')).toBe('Pick a host');
    expect(document.querySelectorAll('.heading')).toHaveLength(0);
    rows()[2].click();
    expect(await pick).toBe(HOSTS[2]);
    expect(get(sessions)).toHaveLength(0);
  });

  it('lists hosts that share a name as rows of their own and picks the one chosen', async () => {
    const twin = { ...HOSTS[1], hostname: '10.9.9.9', user: 'admin' };
    hosts.set([...HOSTS, twin]);
    flushSync();
    expect(rows().map((r) => r.querySelector('.address').textContent)).toEqual([
      'deploy@10.0.0.5',
      'pg@db.internal',
      'me@192.168.1.9',
      'admin@10.9.9.9',
    ]);
    const pick = palette.pickHost();
    flushSync();
    await tick();
    key('ArrowUp');
    key('Enter');
    expect(await pick).toBe(twin);
  });

  it('closes on Escape and shows the empty texts', () => {
    hosts.set([]);
    flushSync();
    expect(document.querySelector('.empty').textContent).toBe('No hosts or sessions yet.');
    key('Escape');
    expect(get(palette).open).toBe(false);
  });
});
