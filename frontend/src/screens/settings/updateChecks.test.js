import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { CHECK_LATEST, checkNow, loadUpdateConfig, saveCheckOnStartup } from './updateChecks.js';
import { availableUpdate, lastError } from '../../lib/stores.js';
import { useTransport } from '../../lib/transport.js';
import { fakeTransport } from '../../test/fakeTransport.js';

beforeEach(() => {
  lastError.set(null);
  availableUpdate.set(null);
});
afterEach(() => useTransport(null));

describe('update preferences', () => {
  it('saves the switch into a freshly loaded record, keeping the skipped version', async () => {
    const t = fakeTransport({ load_update_config: { checkOnStartup: true, skipVersion: '2.1.0' } });
    useTransport(t);
    expect(await saveCheckOnStartup(false)).toEqual({ checkOnStartup: false, skipVersion: '2.1.0' });
    expect(t.calls).toEqual([
      { name: 'load_update_config', args: {} },
      { name: 'save_update_config', args: { config: { checkOnStartup: false, skipVersion: '2.1.0' } } },
    ]);
  });

  it('reports a failed save in the status bar and gives no record', async () => {
    useTransport(
      fakeTransport({
        load_update_config: { checkOnStartup: true, skipVersion: '' },
        save_update_config: () => Promise.reject({ message: 'Could not write config.toml: read-only file system' }),
      }),
    );
    expect(await saveCheckOnStartup(false)).toBeNull();
    expect(get(lastError)).toBe('Could not write config.toml: read-only file system');
  });

  it('reports a failed load in the status bar', async () => {
    useTransport(fakeTransport({ load_update_config: () => Promise.reject({ message: 'config load task failed: x' }) }));
    expect(await loadUpdateConfig()).toBeNull();
    expect(get(lastError)).toBe('config load task failed: x');
  });
});

describe('manual check', () => {
  it.each([
    ['a newer release', { version: '2.0.0', url: 'u', tag: 'v2.0.0', canSelfUpdate: false }, 'Version 2.0.0 is available.'],
    ['none', null, CHECK_LATEST],
  ])('answers %s', async (_, answer, text) => {
    useTransport(fakeTransport({ check_update: answer }));
    expect(await checkNow()).toBe(text);
    expect(get(availableUpdate)).toEqual(answer);
  });

  it('shows the failure message unchanged', async () => {
    useTransport(fakeTransport({ check_update: () => Promise.reject({ message: 'release feed unreachable' }) }));
    expect(await checkNow()).toBe('release feed unreachable');
    expect(get(lastError)).toBeNull();
  });
});
