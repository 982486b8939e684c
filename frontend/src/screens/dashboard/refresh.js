// The Dashboard's refresh action: at most one refresh at a time, a failure goes to
// the status bar, and the action counts as running until 500 ms after the call ended.

import { writable } from 'svelte/store';

export const REFRESH_SETTLE_MS = 500;

/**
 * `call` makes the native call (a promise); `onError` gets the failure's text.
 * Returns { running (store of boolean), refresh() }.
 */
export function createRefresher({ call, onError, errorText, schedule = setTimeout }) {
  const running = writable(false);
  let busy = false;
  async function refresh() {
    if (busy) return;
    busy = true;
    running.set(true);
    try {
      await call();
    } catch (err) {
      onError(errorText(err));
    }
    schedule(() => {
      busy = false;
      running.set(false);
    }, REFRESH_SETTLE_MS);
  }
  return { running, refresh };
}
