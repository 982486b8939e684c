import { describe, expect, it } from 'vitest';
import { syncScrollBarOncePerFrame } from './scrollSync.js';

function widget() {
  const syncs = [];
  const viewport = {
    _sync(...args) {
      syncs.push(args);
    },
    queueSync() {},
  };
  return { term: { _core: { _viewport: viewport } }, viewport, syncs };
}

describe('scroll bar sync once per frame', () => {
  it('folds the per-line updates of a frame into one at the frame', () => {
    const w = widget();
    const frames = [];
    expect(syncScrollBarOncePerFrame(w.term, (cb) => frames.push(cb))).toBe(true);
    for (let i = 0; i < 500; i++) w.viewport._sync();
    expect(w.syncs).toEqual([]);
    expect(frames.length).toBe(1);
    frames.shift()();
    expect(w.syncs).toEqual([[]]);
    w.viewport._sync();
    expect(frames.length).toBe(1);
  });

  it('runs an update that names its line at once', () => {
    const w = widget();
    syncScrollBarOncePerFrame(w.term, () => {});
    w.viewport._sync(12);
    w.viewport._sync(undefined);
    expect(w.syncs).toEqual([[12], [undefined]]);
  });

  it('leaves a widget of another shape alone', () => {
    expect(syncScrollBarOncePerFrame({}, () => {})).toBe(false);
    expect(syncScrollBarOncePerFrame({ _core: { _viewport: { _sync: 1 } } }, () => {})).toBe(false);
    expect(syncScrollBarOncePerFrame(null, () => {})).toBe(false);
  });
});
