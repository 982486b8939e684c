// @vitest-environment jsdom
// The key-setup dialog: every phase with its texts and button, progress for the host
// shown only, outcomes that come back after a dismissal, how it closes, and the one
// host reload after a success.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import { get } from 'svelte/store';
import KeySetupDialog from './KeySetupDialog.svelte';
import { fakeTransport } from '../test/fakeTransport.js';
import { useTransport } from '../lib/transport.js';
import { keySetup, runningProgress } from '../lib/keySetup.js';
import { deliverPageEvent } from '../lib/pageEvents.js';
import { lastError } from '../lib/stores.js';

let native;
let component;

const dialog = () => document.querySelector('[role="dialog"][aria-label="Key setup"]');
const text = (sel) => dialog()?.querySelector(sel)?.textContent.replace(/\s+/g, ' ').trim();
const buttons = () => [...(dialog()?.querySelectorAll('.actions button') ?? [])].map((b) => b.textContent.trim());
const settle = async () => {
  for (let i = 0; i < 5; i++) await tick();
  await new Promise((r) => setTimeout(r, 0));
  flushSync();
};
const step = (index, description) => ({ index, total: 6, description });
const reloads = () => native.calls.filter((c) => c.name === 'reload_hosts').length;

beforeEach(() => {
  native = fakeTransport();
  useTransport(native);
  component = mount(KeySetupDialog, { target: document.body });
  flushSync();
});

afterEach(() => {
  unmount(component);
  keySetup.clear();
  lastError.set(null);
  useTransport(null);
  document.body.innerHTML = '';
});

describe('key-setup dialog', () => {
  it('is hidden until a setup starts, then reads "Connecting…" with 0/6 and an empty bar', () => {
    expect(dialog()).toBeNull();
    keySetup.start('web');
    flushSync();
    expect(text('h2')).toBe('SSH key setup — web');
    expect(text('.step-label')).toBe('Connecting…');
    expect(text('.step-count')).toBe('0/6');
    expect(dialog().querySelector('.fill').style.width).toBe('0%');
    expect(text('.note')).toBe(
      'Generating a key, authorising it on the server, and — with sudo — disabling password auth. Password auth is never disabled before key auth is verified.',
    );
    expect(buttons()).toEqual([]);
  });

  it('follows the steps of the host it shows and ignores other hosts', () => {
    keySetup.start('web');
    deliverPageEvent('key-setup-progress', { hostName: 'web', step: step(3, 'Verifying key authentication') });
    flushSync();
    expect(text('.step-label')).toBe('Verifying key authentication');
    expect(text('.step-count')).toBe('3/6');
    expect(dialog().querySelector('.fill').style.width).toBe('50%');
    deliverPageEvent('key-setup-progress', { hostName: 'db', step: step(5, 'Reloading SSH service') });
    flushSync();
    expect(text('.step-label')).toBe('Verifying key authentication');
  });

  it('a step that arrives after the outcome leaves the outcome shown', () => {
    keySetup.start('web');
    deliverPageEvent('key-setup-progress', { hostName: 'web', step: step(5, 'Reloading SSH service') });
    deliverPageEvent('key-setup-complete', { hostName: 'web', keyPath: '/k' });
    deliverPageEvent('key-setup-progress', { hostName: 'web', step: step(6, 'Final verification') });
    flushSync();
    expect(text('.title')).toBe('Key authentication configured');
    // A new run of the same host follows its steps again.
    keySetup.start('web');
    deliverPageEvent('key-setup-progress', { hostName: 'web', step: step(1, 'Generating Ed25519 key pair') });
    flushSync();
    expect(text('.step-label')).toBe('Generating Ed25519 key pair');
  });

  it('shows each outcome with its texts and button', () => {
    const cases = [
      ['key-setup-complete', { hostName: 'web', keyPath: '/home/me/.ssh/corvane_web_ed25519' }, 'ok',
        ['Key authentication configured', '/home/me/.ssh/corvane_web_ed25519'], 'Done'],
      ['key-setup-failed', { hostName: 'web', error: 'Connection failed: refused' }, 'crit',
        ['Key setup failed', 'Connection failed: refused', 'Password authentication was not changed.'], 'Close'],
      ['key-setup-rollback', { hostName: 'web', result: 'Final verification failed after disabling password. Attempting rollback.' }, 'warn',
        ['Rolled back', 'Final verification failed after disabling password. Attempting rollback.', "The server's password authentication was restored."], 'Close'],
    ];
    for (const [event, payload, tone, texts, button] of cases) {
      keySetup.start('web');
      deliverPageEvent(event, payload);
      flushSync();
      expect(dialog().querySelector('.dot').dataset.tone).toBe(tone);
      expect([...dialog().querySelectorAll('.title, .detail, .note')].map((e) => e.textContent.trim())).toEqual(texts);
      expect(buttons()).toEqual([button]);
      expect(dialog().querySelector('.actions button').classList.contains('btn-primary')).toBe(button === 'Done');
      dialog().querySelector('.actions button').click();
      flushSync();
      expect(dialog()).toBeNull();
    }
  });

  it('closes with Escape and the backdrop while running, and the setup goes on', async () => {
    keySetup.start('web');
    flushSync();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    flushSync();
    expect(get(keySetup)).toBeNull();
    // Progress after the dismissal shows nothing; an outcome shows the dialog again.
    deliverPageEvent('key-setup-progress', { hostName: 'web', step: step(4, 'Disabling password authentication') });
    flushSync();
    expect(dialog()).toBeNull();
    deliverPageEvent('key-setup-failed', { hostName: 'web', error: 'boom' });
    flushSync();
    expect(text('.title')).toBe('Key setup failed');
    document.querySelector('.overlay-backdrop').click();
    flushSync();
    expect(dialog()).toBeNull();
    expect(native.calls).toEqual([]);
  });

  it('reloads the hosts once per success, again after another phase of that host', async () => {
    keySetup.start('web');
    deliverPageEvent('key-setup-complete', { hostName: 'web', keyPath: '/k' });
    await settle();
    expect(reloads()).toBe(1);
    keySetup.clear();
    deliverPageEvent('key-setup-complete', { hostName: 'web', keyPath: '/k' });
    await settle();
    expect(reloads()).toBe(1);
    keySetup.start('web');
    deliverPageEvent('key-setup-complete', { hostName: 'web', keyPath: '/k' });
    await settle();
    expect(reloads()).toBe(2);
  });

  it('a failed reload after a success goes to the status bar and the dialog stays', async () => {
    native = fakeTransport({
      reload_hosts: () => {
        throw { message: 'Failed to read hosts.toml' };
      },
    });
    useTransport(native);
    deliverPageEvent('key-setup-complete', { hostName: 'db', keyPath: '/k' });
    await settle();
    expect(get(lastError)).toBe('Failed to read hosts.toml');
    expect(text('.title')).toBe('Key authentication configured');
  });
});

describe('running progress', () => {
  it('computes label, count and width', () => {
    expect(runningProgress(null)).toEqual({ label: 'Connecting…', count: '0/6', width: 0 });
    expect(runningProgress(step(1, 'a'))).toEqual({ label: 'a', count: '1/6', width: 17 });
    expect(runningProgress(step(6, 'b'))).toEqual({ label: 'b', count: '6/6', width: 100 });
    expect(runningProgress({ index: 0, total: 0, description: 'c' })).toEqual({ label: 'c', count: '0/0', width: 0 });
  });
});
