// The page's four preferences. Each lives in local storage (readable before the
// first frame) and in settings.json (which survives a loss of the web view's
// storage). At start-up the file wins over local storage, and a choice the user
// makes before the file has been read wins over both.

import { writable } from 'svelte/store';
import { normaliseInterval, DEFAULT_INTERVAL } from './interval.js';
import { readSetting, setWindowTheme, writeSetting } from './nativeSettings.js';

export const PREFERENCE_KEYS = {
  theme: { local: 'corvane-theme', file: 'theme' },
  sidebarCollapsed: { local: 'corvane-sidebar-collapsed', file: 'sidebarCollapsed' },
  streamerMode: { local: 'corvane-streamer-mode', file: 'streamerMode' },
  refreshInterval: { local: 'corvane-refresh-interval', file: 'refreshInterval' },
};

/** Where preferences are kept; replaced in unit tests. */
export const defaultEnvironment = {
  storage: () => globalThis.localStorage,
  root: () => globalThis.document?.documentElement ?? null,
  readSetting,
  writeSetting,
  setWindowTheme,
};

function readLocal(env, key) {
  try {
    const value = env.storage()?.getItem(key);
    return value === null ? undefined : value;
  } catch {
    return undefined;
  }
}

function writeLocal(env, key, text) {
  try {
    env.storage()?.setItem(key, text);
  } catch {
    // the value stays in memory
  }
}

function ignoreFailure(run) {
  try {
    Promise.resolve(run()).catch(() => {});
  } catch {
    // ignored
  }
}

/**
 * A preference store.
 *   kind.initial(env)   value when the page script starts
 *   kind.valid(v)       whether a settings.json value can be used
 *   kind.normalise(v)   value as stored
 *   kind.toLocal(v)     text for local storage
 *   kind.apply(env, v)  side effects of a new value (theme only)
 */
export function createPreference(name, kind, env = defaultEnvironment) {
  const keys = PREFERENCE_KEYS[name];
  const store = writable(kind.initial(env, keys));
  let current;
  store.subscribe((v) => (current = v));
  let userChanged = false;

  function apply(value, byUser) {
    const v = kind.normalise(value);
    store.set(v);
    kind.apply?.(env, v);
    writeLocal(env, keys.local, kind.toLocal(v));
    if (byUser) {
      userChanged = true;
      ignoreFailure(() => env.writeSetting(keys.file, v));
    }
    kind.afterApply?.(env, v);
  }

  return {
    subscribe: store.subscribe,
    set: (value) => apply(value, true),
    toggle: kind.toggled ? () => apply(kind.toggled(current), true) : undefined,
    /** Reads settings.json once; a valid value is used unless the user chose first. */
    async hydrate() {
      let value;
      try {
        value = await env.readSetting(keys.file);
      } catch {
        return;
      }
      if (!userChanged && kind.valid(value)) apply(value, false);
    },
    get userChanged() {
      return userChanged;
    },
  };
}

const themeKind = {
  initial(env) {
    const attr = env.root()?.getAttribute('data-theme');
    return attr === 'light' || attr === 'dark' ? attr : 'dark';
  },
  valid: (v) => v === 'light' || v === 'dark',
  normalise: (v) => v,
  toLocal: (v) => v,
  toggled: (v) => (v === 'light' ? 'dark' : 'light'),
  apply(env, v) {
    env.root()?.setAttribute('data-theme', v);
  },
  afterApply(env, v) {
    ignoreFailure(() => env.setWindowTheme(v));
  },
};

const booleanKind = {
  initial: (env, keys) => readLocal(env, keys.local) === 'true',
  valid: (v) => typeof v === 'boolean',
  normalise: (v) => v === true,
  toLocal: (v) => (v ? 'true' : 'false'),
  toggled: (v) => !v,
};

const intervalKind = {
  initial(env, keys) {
    const text = readLocal(env, keys.local);
    return text === undefined ? DEFAULT_INTERVAL : normaliseInterval(text);
  },
  valid: (v) => typeof v === 'number',
  normalise: normaliseInterval,
  toLocal: (v) => String(v),
};

export function createPreferences(env = defaultEnvironment) {
  return {
    theme: createPreference('theme', themeKind, env),
    sidebarCollapsed: createPreference('sidebarCollapsed', booleanKind, env),
    streamerMode: createPreference('streamerMode', booleanKind, env),
    refreshInterval: createPreference('refreshInterval', intervalKind, env),
  };
}

const preferences = createPreferences();

export const theme = preferences.theme;
export const sidebarCollapsed = preferences.sidebarCollapsed;
export const streamerMode = preferences.streamerMode;
export const refreshInterval = preferences.refreshInterval;

/** Starts reading all four preferences from settings.json (not awaited). */
export function hydratePreferences(prefs = preferences) {
  return Promise.all(Object.values(prefs).map((p) => p.hydrate()));
}
