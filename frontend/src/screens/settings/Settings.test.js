// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { get } from 'svelte/store';
import Settings from './Settings.svelte';
import { lastError } from '../../lib/stores.js';
import { refreshInterval, theme } from '../../lib/prefs.js';
import { useTransport } from '../../lib/transport.js';
import { fakeTransport } from '../../test/fakeTransport.js';

let component;
const settle = async () => {
  // Lets every pending command answer arrive, then draws.
  await new Promise((resolve) => setTimeout(resolve, 0));
  flushSync();
};
const sw = (label) => document.querySelector(`button[role="switch"][aria-label="${label}"]`);
const pressed = () => [...document.querySelectorAll('button[aria-pressed="true"]')].map((b) => b.textContent.trim());

function transportWith(answers) {
  const t = fakeTransport(answers);
  t.store = { load: async () => 'settings.json', get: async () => null, set: async () => null, save: async () => null };
  t.window = { setTheme: async () => null };
  useTransport(t);
  return t;
}

beforeEach(() => lastError.set(null));
afterEach(() => {
  unmount(component);
  useTransport(null);
  theme.set('dark');
  refreshInterval.set(30);
});

describe('settings screen', () => {
  it('shows the current choices pressed and changes them', async () => {
    transportWith({ load_update_config: { checkOnStartup: true, skipVersion: '' } });
    component = mount(Settings, { target: document.body });
    await settle();
    expect(pressed()).toEqual(['Dark', '30s']);
    [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '1m').click();
    [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Light').click();
    flushSync();
    expect(get(refreshInterval)).toBe(60);
    expect(get(theme)).toBe('light');
    expect(pressed()).toEqual(['Light', '1m']);
  });

  it('presses no interval button for an interval that is not offered', async () => {
    transportWith({ load_update_config: { checkOnStartup: true, skipVersion: '' } });
    refreshInterval.set(45);
    component = mount(Settings, { target: document.body });
    await settle();
    expect(pressed()).toEqual(['Dark']);
  });

  it('keeps the update switch disabled when the preferences cannot be loaded', async () => {
    transportWith({ load_update_config: () => Promise.reject({ message: 'config load task failed: boom' }) });
    component = mount(Settings, { target: document.body });
    await settle();
    expect(sw('Check for updates on startup').disabled).toBe(true);
    expect(get(lastError)).toBe('config load task failed: boom');
  });

  it('flips the update switch back when saving fails', async () => {
    const t = transportWith({
      load_update_config: { checkOnStartup: true, skipVersion: '1.2.0' },
      save_update_config: () => Promise.reject({ message: 'Could not write config.toml' }),
    });
    component = mount(Settings, { target: document.body });
    await settle();
    const toggle = sw('Check for updates on startup');
    expect(toggle.disabled).toBe(false);
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    toggle.click();
    flushSync();
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    await settle();
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    expect(get(lastError)).toBe('Could not write config.toml');
    expect(t.calls.at(-1)).toEqual({
      name: 'save_update_config',
      args: { config: { checkOnStartup: false, skipVersion: '1.2.0' } },
    });
  });

  it('reports the manual check', async () => {
    transportWith({
      load_update_config: { checkOnStartup: false, skipVersion: '' },
      check_update: { version: '9.0.0', url: 'u', tag: 'v9.0.0', canSelfUpdate: false },
    });
    component = mount(Settings, { target: document.body });
    await settle();
    const status = () => document.querySelector('[data-testid="update-status"]').textContent;
    expect(status()).toBe('Check GitHub for a newer release.');
    [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Check now')).click();
    flushSync();
    expect(status()).toBe('Checking…');
    await settle();
    expect(status()).toBe('Version 9.0.0 is available.');
  });
});
