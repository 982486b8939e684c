// @vitest-environment jsdom
// The key-setup dialog: every phase with its texts and button, progress for the host
// shown only, outcomes that come back after a dismissal, how it closes, and the one
// host reload after a success.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import { get } from 'svelte/store';
import KeySetupDialog from './KeySetupDialog.svelte';
import { fakeTransport } from '../test/fakeTransport.js';
import { useTransport } from '../lib/transport.js';
import { keySetup, runningProgress, unfinishedKeySetups } from '../lib/keySetup.js';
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
  keySetup.reset();
  unfinishedKeySetups.remove('web');
  globalThis.localStorage?.clear();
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
    expect(text('.title')).toBe('Key installed');
    // A new run of the same host follows its steps again.
    keySetup.start('web');
    deliverPageEvent('key-setup-progress', { hostName: 'web', step: step(1, 'Generating Ed25519 key pair') });
    flushSync();
    expect(text('.step-label')).toBe('Generating Ed25519 key pair');
  });

  it('shows each outcome with its own tone, heading, texts and button', async () => {
    const record = (over) => [{ name: 'web', hostname: 'h', user: 'u', port: 22, tags: [], source: 'manual', hasKey: true, monitoring: 'ssh', ...over }];
    const cases = [
      ['complete, password off', 'key-setup-complete', { hostName: 'web', keyPath: '/home/me/.ssh/corvane_web_ed25519' },
        record({ passwordAuthDisabled: true }), 'complete', 'ok',
        ['Key authentication configured', '/home/me/.ssh/corvane_web_ed25519', 'Password login is off: this host now accepts the key only.'], 'Done'],
      ['complete, password kept', 'key-setup-complete', { hostName: 'web', keyPath: '/home/me/.ssh/corvane_web_ed25519' },
        record({}), 'passwordKept', 'warn',
        ['Key added — password login kept', '/home/me/.ssh/corvane_web_ed25519',
          'sudo on this host asks for a password, so password login was left on. The key works; run the key setup again once sudo works without a password to switch password login off.'], 'Done'],
      ['complete, nothing recorded', 'key-setup-complete', { hostName: 'web', keyPath: '/k' },
        [], 'complete', 'ok',
        ['Key authentication configured', '/k', "Could not tell from the host's entry whether password login was switched off."], 'Done'],
      ['failed', 'key-setup-failed', { hostName: 'web', error: 'Connection failed: refused' }, [], 'failed', 'crit',
        ['Key setup failed', 'Connection failed: refused', 'Password authentication was not changed.'], 'Close'],
      // What was restored comes first; the text of the failure below reads as its cause.
      ['rolled back', 'key-setup-rollback', { hostName: 'web', result: 'Final verification failed after disabling password. Attempting rollback.' },
        [], 'rolledBack', 'warn',
        ['Rolled back', "The server's password authentication was restored.", 'What failed', 'Final verification failed after disabling password. Attempting rollback.'], 'Close'],
      ['failed, rollback failed', 'key-setup-failed',
        { hostName: 'web', error: 'Setup failed AND rollback failed: Failed to reload SSH daemon: timeout\nRollback error: Rollback failed: timeout' },
        [], 'failed', 'crit',
        ['Key setup failed', 'Setup failed AND rollback failed: Failed to reload SSH daemon: timeout Rollback error: Rollback failed: timeout',
          'The rollback failed: the server may refuse password login.'], 'Close'],
    ];
    const looks = new Set();
    for (const [name, event, payload, hostsAfter, outcome, tone, texts, button] of cases) {
      native = fakeTransport({ list_hosts: hostsAfter });
      useTransport(native);
      keySetup.start('web');
      deliverPageEvent(event, payload);
      await settle();
      const block = dialog().querySelector('.outcome');
      expect(block.dataset.outcome, name).toBe(outcome);
      expect(block.dataset.tone, name).toBe(tone);
      expect(dialog().querySelector('.dot').dataset.tone, name).toBe(tone);
      expect([...dialog().querySelectorAll('.title, .detail, .note, .cause-label')].map((e) => e.textContent.replace(/\s+/g, ' ').trim()), name).toEqual(texts);
      expect(buttons(), name).toEqual([button]);
      expect(dialog().querySelector('.actions button').classList.contains('btn-primary')).toBe(button === 'Done');
      looks.add(`${tone} ${texts[0]}`);
      dialog().querySelector('.actions button').click();
      flushSync();
      expect(dialog()).toBeNull();
    }
    // Told apart at a glance: no two outcomes share their tone and heading.
    expect(looks.size).toBe(4);
  });

  it('reads "Key installed" while the record is read back, and remembers a kept password for the card', async () => {
    let answer;
    native = fakeTransport({ list_hosts: () => new Promise((resolve) => (answer = resolve)) });
    useTransport(native);
    deliverPageEvent('key-setup-complete', { hostName: 'web', keyPath: '/k' });
    await settle();
    expect(text('.title')).toBe('Key installed');
    expect(dialog().querySelector('.outcome').dataset.tone).toBe('unknown');
    answer([{ name: 'web', hasKey: true, source: 'manual' }]);
    await settle();
    expect(text('.title')).toBe('Key added — password login kept');
    expect(get(unfinishedKeySetups).has('web')).toBe(true);
    expect(JSON.parse(localStorage.getItem('corvane-key-setup-unfinished'))).toEqual(['web']);
    // A later run that switches password login off forgets it.
    keySetup.start('web');
    native = fakeTransport({ list_hosts: [{ name: 'web', hasKey: true, passwordAuthDisabled: true }] });
    useTransport(native);
    deliverPageEvent('key-setup-complete', { hostName: 'web', keyPath: '/k' });
    await settle();
    expect(text('.title')).toBe('Key authentication configured');
    expect(get(unfinishedKeySetups).has('web')).toBe(false);
    // The same success shown again after a dismissal reads the same, without a reload.
    keySetup.clear();
    deliverPageEvent('key-setup-complete', { hostName: 'web', keyPath: '/k' });
    await settle();
    expect(text('.title')).toBe('Key authentication configured');
    expect(get(unfinishedKeySetups).has('web')).toBe(false);
    expect(native.calls.filter((c) => c.name === 'reload_hosts').length).toBe(1);
  });

  // The key is noted in the host's entry as soon as it is verified, before password
  // login is touched: a later failure or rollback leaves a host with a key but with
  // password login on, whose card must still offer another run.
  it.each([
    ['key-setup-rollback', { hostName: 'web', result: 'Final verification failed after disabling password. Attempting rollback.' }],
    ['key-setup-failed', { hostName: 'web', error: 'sshd config validation failed. Backup restored.' }],
  ])('%s leaves the host short of key-only login until a run switches password login off', async (event, payload) => {
    keySetup.start('web');
    deliverPageEvent(event, payload);
    await settle();
    expect(get(unfinishedKeySetups).has('web')).toBe(true);
    expect(JSON.parse(localStorage.getItem('corvane-key-setup-unfinished'))).toEqual(['web']);
    expect(reloads()).toBe(0);
    keySetup.start('web');
    native = fakeTransport({ list_hosts: [{ name: 'web', hasKey: true, passwordAuthDisabled: true }] });
    useTransport(native);
    deliverPageEvent('key-setup-complete', { hostName: 'web', keyPath: '/k' });
    await settle();
    expect(get(unfinishedKeySetups).has('web')).toBe(false);
  });

  it('takes over the hosts an earlier page noted as having kept password login', async () => {
    localStorage.setItem('corvane-key-setup-password-kept', JSON.stringify(['db', 7]));
    localStorage.setItem('corvane-key-setup-unfinished', JSON.stringify(['web']));
    vi.resetModules();
    const fresh = await import('../lib/keySetup.js');
    expect([...get(fresh.unfinishedKeySetups)].sort()).toEqual(['db', 'web']);
    fresh.unfinishedKeySetups.remove('web');
    expect(JSON.parse(localStorage.getItem('corvane-key-setup-unfinished'))).toEqual(['db']);
    expect(localStorage.getItem('corvane-key-setup-password-kept')).toBeNull();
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
    expect(dialog().querySelector('.outcome').dataset.tone).toBe('ok');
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
