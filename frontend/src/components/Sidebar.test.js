// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { get } from 'svelte/store';
import Sidebar from './Sidebar.svelte';
import { activeEntity, closeTab, openTab, sessions } from '../lib/navigation.js';
import { palette } from '../lib/palette.js';
import { sidebarCollapsed, theme } from '../lib/prefs.js';
import { support } from '../lib/support.js';
import { useTransport } from '../lib/transport.js';
import { lastError } from '../lib/stores.js';
import { fakeTransport } from '../test/fakeTransport.js';

let component;
const titled = (title) => document.querySelector(`button[title="${title}"]`);
const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
};

beforeEach(() => {
  // Preference writes go nowhere in these tests.
  useTransport({
    store: { load: async () => '', get: async () => null, set: async () => null, save: async () => null },
    window: { setTheme: async () => null },
  });
  component = mount(Sidebar, { target: document.body });
  flushSync();
});

afterEach(() => {
  unmount(component);
  for (const tab of get(sessions)) closeTab(tab.id);
  activeEntity.selectDashboard();
  sidebarCollapsed.set(false);
  theme.set('dark');
  palette.close();
  support.close();
  lastError.set(null);
  useTransport(null);
});

describe('sidebar', () => {
  it('marks the current screen and switches screens', () => {
    const current = () => document.querySelector('[aria-current="page"]')?.textContent.trim();
    expect(current()).toBe('Dashboard');
    titled('Snippets').click();
    flushSync();
    expect(get(activeEntity)).toEqual({ kind: 'snippets' });
    expect(current()).toBe('Snippets');
    titled('Settings').click();
    flushSync();
    expect(titled('Settings').getAttribute('aria-pressed')).toBe('true');
    expect(current()).toBeUndefined();
  });

  it('lists open tabs with their close buttons, and only icons and dots when collapsed', () => {
    expect(document.querySelector('.tabs')).toBeNull();
    const tab = openTab('terminal', 'web-1');
    sessions.setStatus(tab.id, 'connected');
    flushSync();
    const row = document.querySelector('.tabs .tab');
    expect(row.classList.contains('active')).toBe(true);
    expect(row.querySelector('.tab-main').getAttribute('title')).toBe('web-1 · terminal');
    expect(row.querySelector('.dot').dataset.tone).toBe('ok');
    expect(row.querySelector('button[aria-label="Close web-1"]')).not.toBeNull();

    titled('Collapse sidebar (Ctrl+B)').click();
    flushSync();
    expect(get(sidebarCollapsed)).toBe(true);
    expect(titled('Expand sidebar (Ctrl+B)')).not.toBeNull();
    const collapsedRow = document.querySelector('.tabs .tab');
    expect(collapsedRow.querySelector('button[aria-label="Close web-1"]')).toBeNull();
    expect(collapsedRow.querySelector('.corner .dot').style.width).toBe('7px');
    expect(collapsedRow.textContent.trim()).toBe('');

    sidebarCollapsed.set(false);
    flushSync();
    document.querySelector('button[aria-label="Close web-1"]').click();
    flushSync();
    expect(get(sessions)).toHaveLength(0);
    expect(get(activeEntity)).toEqual({ kind: 'dashboard' });
  });

  it('SFTP opens a file-transfer tab on the picked host; Terminal opens a terminal tab', async () => {
    titled('SFTP').click();
    expect(get(palette)).toEqual({ open: true, mode: 'pickHost' });
    palette.choose({ name: 'db' });
    await settle();
    expect(get(sessions).map((t) => [t.kind, t.hostName])).toEqual([['sftp', 'db']]);

    titled('Terminal').click();
    palette.choose({ name: 'web' });
    await settle();
    expect(get(sessions).map((t) => [t.kind, t.hostName])).toEqual([
      ['sftp', 'db'],
      ['terminal', 'web'],
    ]);
  });

  it('toggles the theme and opens the palette and the support dialog from the footer', () => {
    titled('Switch to light theme').click();
    flushSync();
    expect(get(theme)).toBe('light');
    expect(titled('Switch to dark theme')).not.toBeNull();
    titled('Command palette (Ctrl+K)').click();
    expect(get(palette).open).toBe(true);
    titled('Support Corvane').click();
    expect(get(support)).toBe(true);
  });

  it('names the shortcuts with Ctrl, and with ⌘ only on macOS', () => {
    expect(titled('Collapse sidebar (Ctrl+B)')).not.toBeNull();
    expect(titled('Command palette (Ctrl+K)')).not.toBeNull();
    expect(document.querySelector('button[title*="⌘"]')).toBeNull();

    unmount(component);
    document.documentElement.setAttribute('data-os', 'macos');
    try {
      component = mount(Sidebar, { target: document.body });
      flushSync();
      expect(titled('Collapse sidebar (⌘B)')).not.toBeNull();
      expect(titled('Command palette (⌘K)')).not.toBeNull();
    } finally {
      document.documentElement.removeAttribute('data-os');
    }
  });
});
