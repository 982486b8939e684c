// The key setup the page is showing: none, or { hostName, phase } where phase is
// { kind: 'running', step } (step null before the first one), { kind: 'complete', keyPath },
// { kind: 'failed', error } or { kind: 'rolledBack', result }.
import { writable } from 'svelte/store';
import { onPageEvent } from './pageEvents.js';

function createKeySetup() {
  const { subscribe, set, update } = writable(null);
  return {
    subscribe,
    /** Shows the dialog for a setup the page has just asked for. */
    start(hostName) {
      set({ hostName, phase: { kind: 'running', step: null } });
    },
    /** Hides the dialog; the native setup goes on. */
    clear() {
      set(null);
    },
    /**
     * A step of the setup being shown; ignored for another host or a dismissed dialog,
     * and once the outcome is shown: steps travel apart from the outcome and may arrive
     * after it.
     */
    progress(payload) {
      update((shown) =>
        shown && shown.hostName === payload?.hostName && shown.phase.kind === 'running'
          ? { hostName: shown.hostName, phase: { kind: 'running', step: payload.step ?? null } }
          : shown,
      );
    },
    /** An outcome: shown whatever the dialog held, even after a dismissal. */
    outcome(hostName, phase) {
      set({ hostName, phase });
    },
  };
}

export const keySetup = createKeySetup();

/** Routes the four key-setup events into the store; returns the function that stops it. */
export function followKeySetupEvents() {
  const stops = [
    onPageEvent('key-setup-progress', (p) => keySetup.progress(p)),
    onPageEvent('key-setup-complete', (p) => keySetup.outcome(p.hostName, { kind: 'complete', keyPath: p.keyPath })),
    onPageEvent('key-setup-failed', (p) => keySetup.outcome(p.hostName, { kind: 'failed', error: p.error })),
    onPageEvent('key-setup-rollback', (p) => keySetup.outcome(p.hostName, { kind: 'rolledBack', result: p.result })),
  ];
  return () => stops.forEach((stop) => stop());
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
 * Calls `reload` once per completed setup, so the host's card gets its key badge: when
 * the store shows "complete" for a host other than the last one seen complete. Another
 * phase for that host forgets it, so a later success on it reloads again.
 */
export function reloadAfterSuccess(reload) {
  let lastComplete = null;
  return (shown) => {
    if (!shown) return;
    if (shown.phase.kind === 'complete') {
      if (shown.hostName === lastComplete) return;
      lastComplete = shown.hostName;
      reload();
    } else if (shown.hostName === lastComplete) {
      lastComplete = null;
    }
  };
}
