// The key setup the page is showing: none, or { hostName, phase } where phase is
// { kind: 'running', step } (step null before the first one), { kind: 'complete',
// keyPath, password } (password: undefined while the host's record is being read
// back, then 'off', 'kept' or 'unknown'), { kind: 'failed', error } or
// { kind: 'rolledBack', result }.
//
// A running setup the user dismissed is still followed out of sight, so that it can
// be shown again when another host's key button is refused because of it.
import { get, writable } from 'svelte/store';
import { onPageEvent } from './pageEvents.js';
import { lastError } from './stores.js';

function createKeySetup() {
  const store = writable(null);
  const { subscribe, set, update } = store;
  /** The running setup the dialog was dismissed from, or null. */
  let hidden = null;
  /** The status bar's text of the last refusal, until an outcome ends the setup it names. */
  let refusal = null;
  const running = (hostName, step) => ({ hostName, phase: { kind: 'running', step } });

  return {
    subscribe,
    /**
     * Shows the dialog for a setup the page has just asked for. While a setup the user
     * dismissed still runs, that one is shown instead: the native side runs one at a
     * time and is about to refuse this one.
     */
    start(hostName) {
      const shown = get(store);
      if (shown?.phase.kind === 'running' && shown.hostName !== hostName) hidden = shown;
      set(hidden ?? running(hostName, null));
    },
    /** The native side took the setup: no other one runs. */
    accepted(hostName) {
      if (!hidden) return;
      // The setup the page thought was running had ended unseen: this one is shown.
      hidden = null;
      update((shown) => (shown?.phase.kind === 'running' ? running(hostName, null) : shown));
    },
    /**
     * The native side refused a setup with `message` (the status bar shows it): a setup
     * still running (on this host or another) stays in view, else the dialog closes.
     */
    refused(message) {
      const back = hidden;
      hidden = null;
      set(back);
      refusal = message;
      lastError.set(message);
    },
    /** Hides the dialog; the native setup goes on (and a running one is still followed). */
    clear() {
      const shown = get(store);
      if (shown?.phase.kind === 'running') hidden = shown;
      set(null);
    },
    /** Forgets everything, the setup followed out of sight included. */
    reset() {
      hidden = null;
      refusal = null;
      set(null);
    },
    /**
     * A step of the setup being shown; ignored for another host or a dismissed dialog,
     * and once the outcome is shown: steps travel apart from the outcome and may arrive
     * after it.
     */
    progress(payload) {
      if (hidden && hidden.hostName === payload?.hostName) hidden = running(hidden.hostName, payload.step ?? null);
      update((shown) =>
        shown && shown.hostName === payload?.hostName && shown.phase.kind === 'running'
          ? running(shown.hostName, payload.step ?? null)
          : shown,
      );
    },
    /** An outcome: shown whatever the dialog held, even after a dismissal. */
    outcome(hostName, phase) {
      if (hidden?.hostName === hostName) hidden = null;
      // One setup runs at a time: a refusal still in the status bar no longer holds.
      if (refusal !== null && get(lastError) === refusal) lastError.set(null);
      refusal = null;
      set({ hostName, phase });
    },
    /** What the host's record says of password login after a completed setup. */
    settlePassword(hostName, password) {
      update((shown) =>
        shown && shown.hostName === hostName && shown.phase.kind === 'complete'
          ? { hostName, phase: { ...shown.phase, password } }
          : shown,
      );
    },
  };
}

export const keySetup = createKeySetup();

/** Routes the four key-setup events into the store; returns the function that stops it. */
export function followKeySetupEvents() {
  const stops = [
    onPageEvent('key-setup-progress', (p) => keySetup.progress(p)),
    // Every outcome counts as short of key-only login until the host's record, read
    // back after a success, shows password login off.
    onPageEvent('key-setup-complete', (p) => {
      unfinishedKeySetups.add(p.hostName);
      keySetup.outcome(p.hostName, { kind: 'complete', keyPath: p.keyPath });
    }),
    onPageEvent('key-setup-failed', (p) => {
      unfinishedKeySetups.add(p.hostName);
      keySetup.outcome(p.hostName, { kind: 'failed', error: p.error });
    }),
    onPageEvent('key-setup-rollback', (p) => {
      unfinishedKeySetups.add(p.hostName);
      keySetup.outcome(p.hostName, { kind: 'rolledBack', result: p.result });
    }),
  ];
  return () => stops.forEach((stop) => stop());
}

/**
 * The note under a failure: the native side says "Setup failed AND rollback failed" when
 * it changed the server's configuration and could not restore it; every other failure
 * left password login as it was.
 */
export function failureNote(error) {
  return String(error ?? '').startsWith('Setup failed AND rollback failed')
    ? 'The rollback failed: the server may refuse password login.'
    : 'Password authentication was not changed.';
}

/** The running phase's line: label, "index/total" and the bar's width in percent. */
export function runningProgress(step) {
  const index = step?.index ?? 0;
  const total = step?.total ?? 6;
  return {
    label: step?.description ?? 'Connecting…',
    count: `${index}/${total}`,
    width: total ? Math.round((index * 100) / total) : 0,
  };
}

/**
 * What a host's record, read back after a completed setup, says of password login:
 * 'off' (key only), 'kept' (the key is recorded but sudo needed a password, so password
 * login stayed on) or 'unknown' (nothing was recorded).
 */
export function passwordVerdict(record) {
  if (record?.passwordAuthDisabled === true) return 'off';
  if (record?.hasKey === true) return 'kept';
  return 'unknown';
}

/**
 * Calls `reload(hostName)` once per completed setup, so the host's card gets its key
 * badge: when the store shows "complete" for a host other than the last one seen
 * complete. Another phase for that host forgets it, so a later success on it reloads
 * again. A "complete" shown again without a reload calls `again(hostName)`.
 */
export function reloadAfterSuccess(reload, again = () => {}) {
  let lastComplete = null;
  return (shown) => {
    if (!shown) return;
    if (shown.phase.kind === 'complete') {
      if (shown.hostName === lastComplete) {
        again(shown.hostName);
        return;
      }
      lastComplete = shown.hostName;
      reload(shown.hostName);
    } else if (shown.hostName === lastComplete) {
      lastComplete = null;
    }
  };
}

const UNFINISHED_KEY = 'corvane-key-setup-unfinished';
// What an earlier page kept under this name: the hosts whose setup kept password login.
const KEPT_KEY = 'corvane-key-setup-password-kept';

function readNames(key) {
  try {
    const list = JSON.parse(globalThis.localStorage?.getItem(key) ?? '[]');
    return Array.isArray(list) ? list.filter((n) => typeof n === 'string') : [];
  } catch {
    return [];
  }
}

/**
 * The hosts whose last key setup ended short of key-only login: password login kept
 * (sudo asked for a password), rolled back or failed. The key may be in the host's
 * entry all the same (it is noted as soon as it is verified), so their cards keep the
 * key button for another run. Kept in local storage across restarts.
 */
function createUnfinished() {
  const { subscribe, update } = writable(new Set([...readNames(UNFINISHED_KEY), ...readNames(KEPT_KEY)]));
  const change = (fn) =>
    update((names) => {
      const next = new Set(names);
      fn(next);
      try {
        globalThis.localStorage?.setItem(UNFINISHED_KEY, JSON.stringify([...next]));
        globalThis.localStorage?.removeItem(KEPT_KEY);
      } catch {
        // the list stays in memory
      }
      return next;
    });
  return {
    subscribe,
    add: (hostName) => change((names) => names.add(hostName)),
    /** The host reached key-only login. */
    remove: (hostName) => change((names) => names.delete(hostName)),
  };
}

export const unfinishedKeySetups = createUnfinished();
