// @vitest-environment jsdom
// The update banner: its texts, Download through the URL opener, Skip (load, set the
// skipped version, save, hide) with its failure, and Dismiss saving nothing.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import { get } from 'svelte/store';
import UpdateBanner from './UpdateBanner.svelte';
import { useTransport } from '../lib/transport.js';
import { availableUpdate, lastError } from '../lib/stores.js';
import { fakeTransport } from '../test/fakeTransport.js';

const INFO = { version: '1.2.0', url: 'https://github.com/vasquill7/corvane/releases/tag/v1.2.0', tag: 'v1.2.0', canSelfUpdate: false };

let component;
let transport;
let opened;

function setUp(answers = {}, openFailure = null) {
  opened = [];
  transport = fakeTransport(answers);
  transport.openUrl = async (url) => {
    if (openFailure) throw openFailure;
    opened.push(url);
  };
  useTransport(transport);
}

beforeEach(() => {
  setUp({ load_update_config: { checkOnStartup: false, skipVersion: '1.0.0' } });
  component = mount(UpdateBanner, { target: document.body });
  flushSync();
});

afterEach(() => {
  unmount(component);
  availableUpdate.set(null);
  lastError.set(null);
  useTransport(null);
});

const banner = () => document.querySelector('.update-banner');
const button = (text) => [...banner().querySelectorAll('button')].find((b) => b.textContent.trim() === text);
const settle = async () => {
  for (let i = 0; i < 3; i++) {
    await tick();
    await new Promise((r) => setTimeout(r, 0));
  }
};

describe('update banner', () => {
  it('shows nothing without an offer, and the offer with its texts', () => {
    expect(banner()).toBeNull();
    availableUpdate.set(INFO);
    flushSync();
    expect(banner().getAttribute('role')).toBe('status');
    expect(banner().querySelector('.title').textContent).toBe('Update available — v1.2.0');
    expect(banner().querySelector('.note').textContent).toBe('A newer Corvane release is ready.');
    expect([...banner().querySelectorAll('button')].map((b) => b.textContent.trim() || b.getAttribute('aria-label'))).toEqual([
      'Download',
      'Skip',
      'Dismiss update notice',
    ]);
    expect(banner().querySelector('[aria-label="Dismiss update notice"]').getAttribute('title')).toBe('Dismiss');
  });

  it('Download opens the release page and keeps the banner', async () => {
    availableUpdate.set(INFO);
    flushSync();
    button('Download').click();
    await settle();
    expect(opened).toEqual([INFO.url]);
    expect(banner()).not.toBeNull();
    expect(transport.calls).toEqual([]);
  });

  it('a failed opening goes to the status bar', async () => {
    setUp({}, new Error('no handler for https'));
    availableUpdate.set(INFO);
    flushSync();
    button('Download').click();
    await settle();
    expect(get(lastError)).toBe('no handler for https');
    expect(banner()).not.toBeNull();
  });

  it('Skip saves the version with the stored switch and hides the banner', async () => {
    availableUpdate.set(INFO);
    flushSync();
    button('Skip').click();
    flushSync();
    expect(button('Skip').disabled).toBe(true);
    expect(button('Download').disabled).toBe(true);
    await settle();
    expect(transport.calls).toEqual([
      { name: 'load_update_config', args: {} },
      { name: 'save_update_config', args: { config: { checkOnStartup: false, skipVersion: '1.2.0' } } },
    ]);
    expect(get(availableUpdate)).toBeNull();
    expect(banner()).toBeNull();
  });

  it('a failed Skip keeps the banner, enables the buttons and shows the message', async () => {
    setUp({
      load_update_config: { checkOnStartup: true, skipVersion: '' },
      save_update_config: () => Promise.reject({ message: 'Failed to write config: /x/config.toml' }),
    });
    availableUpdate.set(INFO);
    flushSync();
    button('Skip').click();
    await settle();
    expect(get(lastError)).toBe('Failed to write config: /x/config.toml');
    expect(get(availableUpdate)).toEqual(INFO);
    expect(button('Skip').disabled).toBe(false);
    expect(button('Download').disabled).toBe(false);
  });

  it('Dismiss hides the banner and saves nothing', async () => {
    availableUpdate.set(INFO);
    flushSync();
    banner().querySelector('[aria-label="Dismiss update notice"]').click();
    await settle();
    expect(banner()).toBeNull();
    expect(transport.calls).toEqual([]);
  });
});
