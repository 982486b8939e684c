// The stores that mirror the native side's host state, the release on offer, the
// status bar's error line and the early-exit set of terminals. All start empty with
// the page and are never persisted.

import { writable } from 'svelte/store';

/** HostDto list in the order the native side sent it. */
export const hosts = writable([]);

/** Longest wait for a queued host update when no animation frame comes (a hidden window). */
export const HOST_UPDATE_BACKSTOP_MS = 100;

const queuedMaps = new Set();
let frameHandle = null;
let backstopHandle = null;

function cancelFlush() {
  if (frameHandle !== null && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(frameHandle);
  if (backstopHandle !== null) clearTimeout(backstopHandle);
  frameHandle = null;
  backstopHandle = null;
}

function flushQueuedMaps() {
  cancelFlush();
  for (const map of [...queuedMaps]) map.flush();
}

/** A map whose queue was applied needs no flush; none at all once no map waits. */
function flushed(map) {
  queuedMaps.delete(map);
  if (queuedMaps.size === 0) cancelFlush();
}

function scheduleFlush(map) {
  queuedMaps.add(map);
  if (backstopHandle !== null) return;
  if (typeof requestAnimationFrame === 'function') frameHandle = requestAnimationFrame(flushQueuedMaps);
  backstopHandle = setTimeout(flushQueuedMaps, HOST_UPDATE_BACKSTOP_MS);
}

/**
 * Applies every queued per-host update now instead of at the next animation frame.
 */
export function flushHostUpdates() {
  flushQueuedMaps();
}

/**
 * A store of host name -> value that takes single-host updates in bursts: `put`
 * queues the host's new value and the map is copied and published once per
 * animation frame, however many updates arrived in it. Reading the store (a new
 * subscriber, `get`) applies the queue first, so a reader never sees a stale map.
 * `set` and `update` act at once, after the queued updates.
 */
function createHostMap() {
  const inner = writable({});
  let current = {};
  inner.subscribe((value) => (current = value));
  const queued = new Map();

  const map = {
    flush() {
      flushed(map);
      if (queued.size === 0) return;
      const next = { ...current };
      for (const [name, value] of queued) next[name] = value;
      queued.clear();
      inner.set(next);
    },
    subscribe(run, invalidate) {
      map.flush();
      return inner.subscribe(run, invalidate);
    },
    set(value) {
      queued.clear();
      flushed(map);
      inner.set(value);
    },
    update(fn) {
      map.flush();
      inner.update(fn);
    },
    /** Queues `fn(previous value)` as the host's next value. */
    put(name, fn) {
      const previous = queued.has(name) ? queued.get(name) : current[name];
      queued.set(name, fn(previous));
      scheduleFlush(map);
    },
  };
  return map;
}

/** host name -> ConnectionStatusDto */
export const statuses = createHostMap();
/** host name -> merged MetricsDto */
export const metrics = createHostMap();
/** host name -> { kind: 'detected', services } | { kind: 'failed', message } */
export const services = createHostMap();
/** UpdateInfoDto on offer, or null. */
export const availableUpdate = writable(null);
/** Terminal session ids whose `terminal-exited` arrived before any tab held them. */
export const earlyExits = writable(new Set());

export const ERROR_VISIBLE_MS = 8000;

/**
 * The status bar's error line. Setting a text shows it for 8 s (a later text
 * replaces it and restarts the 8 s); setting nothing clears it at once.
 */
function createLastError() {
  const { subscribe, set } = writable(null);
  let timer = null;
  function show(text) {
    if (timer !== null) {
      clearTimeout(timer);
      timer = null;
    }
    const value = text === undefined || text === null || text === '' ? null : String(text);
    set(value);
    if (value !== null) {
      timer = setTimeout(() => {
        timer = null;
        set(null);
      }, ERROR_VISIBLE_MS);
    }
  }
  return { subscribe, set: show };
}

export const lastError = createLastError();

/** Adds a terminal session id to the early-exit set. */
export function noteEarlyExit(sessionId) {
  earlyExits.update((set) => new Set(set).add(sessionId));
}

/** Removes and reports whether a session id was in the early-exit set. */
export function takeEarlyExit(sessionId) {
  let found = false;
  earlyExits.update((set) => {
    if (!set.has(sessionId)) return set;
    found = true;
    const next = new Set(set);
    next.delete(sessionId);
    return next;
  });
  return found;
}
