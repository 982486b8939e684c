import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get, writable } from 'svelte/store';
import { createPreferences } from './prefs.js';
import { intervalLabel, MAX_TIMER_MS, normaliseInterval, startRefreshTimer, timerPeriod } from './interval.js';

function memoryStorage(initial = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k) => (data.has(k) ? data.get(k) : null),
    setItem: (k, v) => data.set(k, String(v)),
  };
}

function environment({ local = {}, file = {}, theme = 'dark', fileFails = false } = {}) {
  const storage = memoryStorage(local);
  let rootTheme = theme;
  let releaseFile;
  const fileGate = new Promise((r) => (releaseFile = r));
  const env = {
    storage: () => storage,
    root: () => ({ getAttribute: () => rootTheme, setAttribute: (_, v) => (rootTheme = v) }),
    file: { ...file },
    writes: [],
    windowThemes: [],
    gated: false,
    async readSetting(key) {
      if (env.gated) await fileGate;
      if (fileFails) throw new Error('no store');
      return env.file[key];
    },
    async writeSetting(key, value) {
      env.writes.push([key, value]);
      env.file[key] = value;
    },
    async setWindowTheme(v) {
      env.windowThemes.push(v);
    },
    rootTheme: () => rootTheme,
    releaseFile: () => releaseFile(),
  };
  return { env, storage };
}

describe('interval normalisation', () => {
  it.each([
    [45, 45],
    ['45', 45],
    [12.6, 13],
    ['12.4', 12],
    [1, 1],
    [0.6, 30],
    [0, 30],
    [-5, 30],
    ['fast', 30],
    ['', 30],
    [null, 30],
    [undefined, 30],
    [Infinity, 30],
    [NaN, 30],
  ])('%s -> %s', (input, expected) => {
    expect(normaliseInterval(input)).toBe(expected);
  });

  it('labels the choices', () => {
    expect([10, 30, 60, 120, 300].map(intervalLabel)).toEqual(['10s', '30s', '1m', '2m', '5m']);
  });
});

describe('preferences', () => {
  it('starts with the defaults on empty storage and leaves the window theme alone', async () => {
    const { env, storage } = environment();
    const prefs = createPreferences(env);
    expect(get(prefs.theme)).toBe('dark');
    expect(get(prefs.sidebarCollapsed)).toBe(false);
    expect(get(prefs.streamerMode)).toBe(false);
    expect(get(prefs.refreshInterval)).toBe(30);
    await Promise.all(Object.values(prefs).map((p) => p.hydrate()));
    expect(env.windowThemes).toEqual([]);
    expect(env.writes).toEqual([]);
    expect(storage.data.size).toBe(0);
  });

  it('reads the initial values from local storage', () => {
    const { env } = environment({
      theme: 'light',
      local: { 'corvane-sidebar-collapsed': 'true', 'corvane-streamer-mode': 'yes', 'corvane-refresh-interval': '45' },
    });
    const prefs = createPreferences(env);
    expect(get(prefs.theme)).toBe('light');
    expect(get(prefs.sidebarCollapsed)).toBe(true);
    expect(get(prefs.streamerMode)).toBe(false);
    expect(get(prefs.refreshInterval)).toBe(45);
  });

  it('lets settings.json win over local storage, mirroring it locally but not writing it back', async () => {
    const { env, storage } = environment({
      theme: 'light',
      local: { 'corvane-theme': 'light', 'corvane-refresh-interval': '10' },
      file: { theme: 'dark', refreshInterval: 12.6, streamerMode: true, sidebarCollapsed: 'true' },
    });
    const prefs = createPreferences(env);
    expect(get(prefs.theme)).toBe('light');
    await Promise.all(Object.values(prefs).map((p) => p.hydrate()));
    expect(get(prefs.theme)).toBe('dark');
    expect(env.rootTheme()).toBe('dark');
    expect(storage.data.get('corvane-theme')).toBe('dark');
    expect(env.windowThemes).toEqual(['dark']);
    expect(get(prefs.refreshInterval)).toBe(13);
    expect(storage.data.get('corvane-refresh-interval')).toBe('13');
    expect(get(prefs.streamerMode)).toBe(true);
    // a text where a boolean belongs is not a valid value
    expect(get(prefs.sidebarCollapsed)).toBe(false);
    expect(env.writes).toEqual([]);
  });

  it('keeps a choice made before the file was read, and writes it at once', async () => {
    const { env } = environment({ file: { theme: 'dark' } });
    env.gated = true;
    const prefs = createPreferences(env);
    const hydration = prefs.theme.hydrate();
    prefs.theme.set('light');
    expect(env.writes).toEqual([['theme', 'light']]);
    env.releaseFile();
    await hydration;
    expect(get(prefs.theme)).toBe('light');
    expect(env.rootTheme()).toBe('light');
    expect(env.windowThemes).toEqual(['light']);
  });

  it('toggles and ignores every storage failure', async () => {
    const { env } = environment({ fileFails: true });
    env.storage = () => {
      throw new Error('denied');
    };
    env.writeSetting = async () => {
      throw new Error('read-only');
    };
    const prefs = createPreferences(env);
    await prefs.theme.hydrate();
    prefs.theme.toggle();
    prefs.streamerMode.toggle();
    expect(get(prefs.theme)).toBe('light');
    expect(get(prefs.streamerMode)).toBe(true);
    expect(prefs.refreshInterval.toggle).toBeUndefined();
  });
});

describe('refresh timer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('ticks every interval and restarts the period on a change', async () => {
    const interval = writable(30);
    const tick = vi.fn(() => Promise.reject(new Error('not started')));
    const stop = startRefreshTimer(interval, tick);
    await vi.advanceTimersByTimeAsync(30000);
    expect(tick).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(25000);
    interval.set(10);
    await vi.advanceTimersByTimeAsync(9999);
    expect(tick).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(tick).toHaveBeenCalledTimes(2);
    stop();
    await vi.advanceTimersByTimeAsync(60000);
    expect(tick).toHaveBeenCalledTimes(2);
  });

  it('caps an enormous interval at the longest timer period instead of firing at once', async () => {
    expect(timerPeriod(1e12)).toBe(MAX_TIMER_MS);
    expect(timerPeriod(45)).toBe(45000);
    const tick = vi.fn();
    const stop = startRefreshTimer(writable(1e12), tick);
    await vi.advanceTimersByTimeAsync(60000);
    expect(tick).not.toHaveBeenCalled();
    stop();
  });
});
