// The auto-refresh interval: normalisation and the timer that calls
// `refresh_metrics`.

export const DEFAULT_INTERVAL = 30;
export const INTERVAL_CHOICES = [10, 30, 60, 120, 300];

/** A number (or numeric text) that is finite and at least 1, rounded; else 30. */
export function normaliseInterval(value) {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) && n >= 1 ? Math.round(n) : DEFAULT_INTERVAL;
}

/** "10s", "30s", "1m", "2m", "5m" */
export function intervalLabel(seconds) {
  return seconds < 60 ? `${seconds}s` : `${seconds / 60}m`;
}

// Longest period a timer can wait: a longer one would fire at once, again and again.
export const MAX_TIMER_MS = 2 ** 31 - 1;

/** The timer period for an interval, in milliseconds. */
export function timerPeriod(seconds) {
  return Math.min(normaliseInterval(seconds) * 1000, MAX_TIMER_MS);
}

/**
 * Calls `tick` every interval seconds; each value the store delivers (at once on
 * subscription, then on every change) restarts the period. `tick` failures are
 * ignored. Returns the stop function.
 */
export function startRefreshTimer(intervalStore, tick) {
  let timer = null;
  const unsubscribe = intervalStore.subscribe((value) => {
    if (timer !== null) clearInterval(timer);
    timer = setInterval(() => {
      Promise.resolve()
        .then(tick)
        .catch(() => {});
    }, timerPeriod(value));
  });
  return () => {
    unsubscribe();
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
}
