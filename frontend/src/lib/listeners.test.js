import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { EVENTS } from './catalogue.js';
import { handleEvent, startListeners } from './listeners.js';
import { mergeMetrics } from './metrics.js';
import { activeEntity, openTab, sessions } from './navigation.js';
import { onPageEvent } from './pageEvents.js';
import {
  availableUpdate,
  earlyExits,
  flushHostUpdates,
  HOST_UPDATE_BACKSTOP_MS,
  hosts,
  lastError,
  metrics,
  services,
  statuses,
} from './stores.js';
import { summarise } from './summary.js';
import { useTransport } from './transport.js';
import { fakeTransport } from '../test/fakeTransport.js';

const host = (name, extra = {}) => ({ name, hostname: `${name}.lan`, user: 'u', port: 22, tags: [], source: 'manual', hasKey: false, monitoring: 'ssh', ...extra });

beforeEach(() => {
  hosts.set([]);
  statuses.set({});
  metrics.set({});
  services.set({});
  earlyExits.set(new Set());
  lastError.set(null);
});
afterEach(() => useTransport(null));

describe('metrics merge', () => {
  const first = {
    cpuPercent: 42, ramPercent: 50, diskPercent: 70, uptime: '3 days', loadAvg: '0.1 0.2 0.3', osInfo: 'Debian 12',
    topProcesses: [{ name: 'a', cpuPercent: 1, memPercent: 1 }, { name: 'b', cpuPercent: 1, memPercent: 1 }, { name: 'c', cpuPercent: 1, memPercent: 1 }],
    ageSeconds: 0,
  };

  it('keeps previous values for missing or null figures and empty process lists', () => {
    const merged = mergeMetrics(first, { cpuPercent: null, topProcesses: [], ageSeconds: 31 });
    expect(merged).toEqual({ ...first, ageSeconds: 31 });
  });

  it('takes every figure the sample carries', () => {
    const sample = { cpuPercent: 0, ramPercent: 1, diskPercent: 2, uptime: 'u', loadAvg: 'l', osInfo: 'o', topProcesses: [{ name: 'z', cpuPercent: 9, memPercent: 9 }], ageSeconds: 5 };
    expect(mergeMetrics(first, sample)).toEqual(sample);
  });

  it('stores a first sample as it came, and an OS-only sample leaves the gauges standing', () => {
    handleEvent('metrics-updated', { hostName: 'web', metrics: first });
    handleEvent('metrics-updated', { hostName: 'web', metrics: { osInfo: 'Ubuntu', topProcesses: [], ageSeconds: 2 } });
    expect(get(metrics).web).toEqual({ ...first, osInfo: 'Ubuntu', ageSeconds: 2 });
  });
});

describe('event handling', () => {
  it('prunes the host maps on hosts-loaded and keeps entries of hosts still listed', () => {
    handleEvent('hosts-loaded', [host('web'), host('db')]);
    handleEvent('host-status-changed', { hostName: 'db', status: { kind: 'connected' } });
    handleEvent('host-status-changed', { hostName: 'web', status: { kind: 'failed', message: 'refused' } });
    handleEvent('metrics-updated', { hostName: 'db', metrics: { cpuPercent: 5, topProcesses: [], ageSeconds: 1 } });
    handleEvent('services-detected', { hostName: 'db', services: [{ kind: 'postgresql', metrics: [] }] });
    handleEvent('services-failed', { hostName: 'web', message: 'probe failed' });
    const before = { s: get(statuses), m: get(metrics), v: get(services) };

    handleEvent('hosts-loaded', [host('web'), host('db')]);
    expect({ s: get(statuses), m: get(metrics), v: get(services) }).toEqual(before);

    handleEvent('hosts-loaded', [host('web')]);
    expect(get(hosts).map((h) => h.name)).toEqual(['web']);
    expect(get(statuses)).toEqual({ web: { kind: 'failed', message: 'refused' } });
    expect(get(metrics)).toEqual({});
    expect(get(services)).toEqual({ web: { kind: 'failed', message: 'probe failed' } });
  });

  it('stores status and metrics of a host not yet listed', () => {
    handleEvent('host-status-changed', { hostName: 'new', status: { kind: 'connecting' } });
    expect(get(statuses).new).toEqual({ kind: 'connecting' });
  });

  it('closes the tab of an exited terminal, or remembers an early exit', () => {
    const tab = openTab('terminal', 'web');
    sessions.setTermId(tab.id, 11);
    handleEvent('terminal-exited', { sessionId: 11 });
    expect(get(sessions).find((t) => t.id === tab.id)).toBeUndefined();
    expect(get(activeEntity)).toEqual({ kind: 'dashboard' });

    const other = openTab('terminal', 'db');
    handleEvent('terminal-exited', { sessionId: 99 });
    expect(get(sessions).map((t) => t.id)).toContain(other.id);
    expect(get(earlyExits).has(99)).toBe(true);
    sessions.close(other.id);
  });

  it('sets the offered update and the error line, and hands feature events to subscribers', () => {
    const info = { version: '2.0.0', url: 'u', tag: 'v2.0.0', canSelfUpdate: false };
    handleEvent('update-available', { info });
    expect(get(availableUpdate)).toBe(info);
    handleEvent('error', { message: 'Monitor: timed out' });
    expect(get(lastError)).toBe('Monitor: timed out');

    const seen = [];
    const off = onPageEvent('sftp-op-done', (p) => seen.push(p));
    handleEvent('sftp-op-done', { sessionId: 1, ok: true });
    off();
    handleEvent('sftp-op-done', { sessionId: 1, ok: false, error: 'x' });
    expect(seen).toEqual([{ sessionId: 1, ok: true }]);
  });
});

describe('error line', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows a message for 8 s, a later message restarting the 8 s', () => {
    lastError.set('first');
    vi.advanceTimersByTime(5000);
    lastError.set('second');
    vi.advanceTimersByTime(7999);
    expect(get(lastError)).toBe('second');
    vi.advanceTimersByTime(1);
    expect(get(lastError)).toBeNull();
    lastError.set('third');
    lastError.set(null);
    expect(get(lastError)).toBeNull();
  });
});

describe('start-up registration', () => {
  it('registers all listeners in catalogue order, then reloads the hosts', async () => {
    const order = [];
    const t = fakeTransport();
    const listen = t.listen;
    t.listen = (name, h) => {
      order.push(name);
      return listen(name, h);
    };
    useTransport(t);
    const link = startListeners();
    await link.done;
    expect(order).toEqual(EVENTS);
    expect(t.calls.map((c) => c.name)).toEqual(['reload_hosts']);
    t.fire('hosts-loaded', [host('a')]);
    expect(get(hosts)).toHaveLength(1);
    link.stop();
    expect(t.listenerCount()).toBe(0);
  });

  it('removes what it registered and stays silent when one registration fails', async () => {
    const t = fakeTransport();
    t.failListenOn = 'sftp-connected';
    useTransport(t);
    await startListeners().done;
    expect(t.listenerCount()).toBe(0);
    expect(t.calls).toEqual([]);
    expect(get(lastError)).toBeNull();
  });

  it('does not reload when torn down during registration, and removes the listeners then', async () => {
    const t = fakeTransport();
    useTransport(t);
    const link = startListeners();
    link.stop();
    await link.done;
    expect(t.listenerCount()).toBe(0);
    expect(t.calls).toEqual([]);
  });

  it('shows a reload failure in the status bar', async () => {
    useTransport(fakeTransport({ reload_hosts: () => Promise.reject({ message: 'Could not read hosts.toml' }) }));
    const link = startListeners();
    await link.done;
    expect(get(lastError)).toBe('Could not read hosts.toml');
    link.stop();
  });
});

describe('host summary', () => {
  it('counts online, alert and offline hosts', () => {
    const list = [
      host('a'),
      host('b'),
      host('c'),
      host('d', { monitoring: 'tcpPort' }),
      host('e'),
      host('f'),
    ];
    const s = {
      a: { kind: 'connected' },
      b: { kind: 'connected' },
      c: { kind: 'connecting' },
      d: { kind: 'connected' },
      f: { kind: 'failed', message: 'x' },
    };
    const m = { a: { diskPercent: 60, topProcesses: [], ageSeconds: 0 }, b: { cpuPercent: 59.9, topProcesses: [], ageSeconds: 0 }, d: { cpuPercent: 99 } };
    expect(summarise(list, s, m)).toEqual({ total: 6, online: 2, alert: 1, offline: 3 });
    expect(summarise([], {}, {})).toEqual({ total: 0, online: 0, alert: 0, offline: 0 });
  });
});

describe('bursts of host events', () => {
  const watch = (store) => {
    const seen = [];
    const stop = store.subscribe((value) => seen.push(value));
    seen.length = 0;
    return { seen, stop };
  };

  it('publishes a burst once per frame, with the last state of every host and no host lost', () => {
    const frames = [];
    vi.stubGlobal('requestAnimationFrame', (fn) => frames.push(fn));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    try {
      const s = watch(statuses);
      const m = watch(metrics);
      handleEvent('host-status-changed', { hostName: 'web', status: { kind: 'connecting' } });
      for (let i = 0; i < 50; i++) {
        handleEvent('host-status-changed', { hostName: `h${i}`, status: { kind: 'connected' } });
        handleEvent('metrics-updated', { hostName: 'web', metrics: { cpuPercent: i, topProcesses: [], ageSeconds: i } });
      }
      handleEvent('metrics-updated', { hostName: 'web', metrics: { ramPercent: 7, topProcesses: [], ageSeconds: 99 } });
      handleEvent('host-status-changed', { hostName: 'web', status: { kind: 'connected' } });
      expect(s.seen).toHaveLength(0);
      expect(m.seen).toHaveLength(0);
      expect(frames).toHaveLength(1);

      frames[0]();
      expect(s.seen).toHaveLength(1);
      expect(m.seen).toHaveLength(1);
      expect(Object.keys(s.seen[0])).toHaveLength(51);
      expect(s.seen[0].web).toEqual({ kind: 'connected' });
      // the samples merge in arrival order: the last gauge of each kind is kept
      expect(m.seen[0].web).toEqual({ cpuPercent: 49, ramPercent: 7, topProcesses: [], ageSeconds: 99 });
      s.stop();
      m.stop();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('lets a reader see queued updates at once, and a later set or host list win over them', () => {
    handleEvent('services-failed', { hostName: 'web', message: 'probe failed' });
    expect(get(services).web).toEqual({ kind: 'failed', message: 'probe failed' });

    handleEvent('host-status-changed', { hostName: 'gone', status: { kind: 'connected' } });
    handleEvent('hosts-loaded', [host('web')]);
    expect(get(statuses)).toEqual({});

    handleEvent('host-status-changed', { hostName: 'web', status: { kind: 'connected' } });
    statuses.set({ web: { kind: 'failed', message: 'x' } });
    flushHostUpdates();
    expect(get(statuses)).toEqual({ web: { kind: 'failed', message: 'x' } });
  });

  it('publishes within its backstop when no animation frame comes (a hidden window)', () => {
    vi.useFakeTimers();
    vi.stubGlobal('requestAnimationFrame', () => 1);
    vi.stubGlobal('cancelAnimationFrame', () => {});
    try {
      const s = watch(statuses);
      handleEvent('host-status-changed', { hostName: 'web', status: { kind: 'connected' } });
      expect(s.seen).toHaveLength(0);
      vi.advanceTimersByTime(HOST_UPDATE_BACKSTOP_MS);
      expect(s.seen).toEqual([{ web: { kind: 'connected' } }]);
      s.stop();
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });
});
