import { describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { createRefresher, REFRESH_SETTLE_MS } from './refresh.js';

function setup(outcome) {
  const calls = [];
  const errors = [];
  const timers = [];
  let finish;
  const r = createRefresher({
    call: () => {
      calls.push(1);
      return new Promise((resolve, reject) => (finish = () => (outcome === 'ok' ? resolve(null) : reject(outcome))));
    },
    onError: (t) => errors.push(t),
    errorText: (e) => e.message,
    schedule: (fn, ms) => timers.push([fn, ms]),
  });
  return { r, calls, errors, timers, finish: () => finish() };
}

describe('dashboard refresh', () => {
  it('sends one call while a refresh runs and frees the button 500 ms after the answer', async () => {
    const s = setup('ok');
    const first = s.r.refresh();
    s.r.refresh();
    expect(s.calls).toHaveLength(1);
    expect(get(s.r.running)).toBe(true);
    s.finish();
    await first;
    expect(s.timers.map(([, ms]) => ms)).toEqual([REFRESH_SETTLE_MS]);
    s.r.refresh();
    expect(s.calls).toHaveLength(1);
    s.timers[0][0]();
    expect(get(s.r.running)).toBe(false);
    s.r.refresh();
    expect(s.calls).toHaveLength(2);
  });

  it('puts a failure into the status bar and still settles', async () => {
    const s = setup(new Error('poll lock poisoned'));
    const p = s.r.refresh();
    s.finish();
    await p;
    expect(s.errors).toEqual(['poll lock poisoned']);
    s.timers[0][0]();
    expect(get(s.r.running)).toBe(false);
  });
});
