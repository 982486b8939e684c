// The stores that mirror the native side's host state, the release on offer, the
// status bar's error line and the early-exit set of terminals. All start empty with
// the page and are never persisted.

import { writable } from 'svelte/store';

/** HostDto list in the order the native side sent it. */
export const hosts = writable([]);
/** host name -> ConnectionStatusDto */
export const statuses = writable({});
/** host name -> merged MetricsDto */
export const metrics = writable({});
/** host name -> { kind: 'detected', services } | { kind: 'failed', message } */
export const services = writable({});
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
