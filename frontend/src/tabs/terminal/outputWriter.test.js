import { describe, expect, it } from 'vitest';
import { MAX_SLICE, MIN_SLICE, SLICE_MS, createOutputWriter } from './outputWriter.js';

// A widget that parses `bytesPerMs` bytes per millisecond of a fake clock, calling
// back at once; the page's turns are run by hand.
function rig(bytesPerMs) {
  const clock = { t: 0 };
  const turns = [];
  const term = {
    writes: [],
    write(bytes, done) {
      if (bytes.length) this.writes.push(bytes);
      clock.t += bytes.length / bytesPerMs;
      done();
    },
  };
  const writer = createOutputWriter(term, { now: () => clock.t, yieldTurn: (fn) => turns.push(fn) });
  const runTurns = () => {
    let n = 0;
    while (turns.length) {
      turns.shift()();
      n += 1;
    }
    return n;
  };
  return { term, writer, turns, runTurns };
}

const filled = (n, value) => new Uint8Array(n).fill(value);
const joined = (parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
};
// Byte-wise comparison that names the first difference; a deep equality of 100,000
// elements takes seconds and, on a loaded machine, past the test's time limit.
const firstDifference = (a, b) => {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
};

describe('terminal output writer', () => {
  it('writes one slice per turn of the page, sized to the widget\'s pace', async () => {
    const r = rig(1000); // 1000 bytes per ms
    const input = Uint8Array.from({ length: 100000 }, (_, i) => i % 251);
    const done = r.writer.write(input);
    // One slice is written, the rest waits for the page's next turn.
    expect(r.term.writes.length).toBe(1);
    expect(r.turns.length).toBe(1);
    expect(r.runTurns()).toBeGreaterThan(3);
    await done;
    const sizes = r.term.writes.map((w) => w.length);
    expect(sizes[0]).toBe(16 * 1024);
    expect(sizes.slice(1, -1).every((n) => n === 1000 * SLICE_MS)).toBe(true);
    expect(firstDifference(joined(r.term.writes), input)).toBe(-1);
  });

  it('settles each write once its last byte is processed, in order', async () => {
    const r = rig(100);
    const order = [];
    const a = r.writer.write(filled(20000, 1)).then(() => order.push('a'));
    const b = r.writer.write(filled(10, 2)).then(() => order.push('b'));
    await Promise.resolve();
    expect(order).toEqual([]);
    r.runTurns();
    await Promise.all([a, b]);
    expect(order).toEqual(['a', 'b']);
    expect(firstDifference(joined(r.term.writes), joined([filled(20000, 1), filled(10, 2)]))).toBe(-1);
  });

  it('keeps slices between its bounds for a very slow or very fast widget', async () => {
    const slow = rig(1); // 1 byte per ms: 12 bytes would be its pace
    const s = slow.writer.write(filled(20 * 1024, 7));
    slow.runTurns();
    await s;
    expect(slow.writer.sliceBytes).toBe(MIN_SLICE);

    const fast = rig(1e6);
    const f = fast.writer.write(filled(4 * MAX_SLICE, 7));
    fast.runTurns();
    await f;
    expect(fast.writer.sliceBytes).toBe(MAX_SLICE);
  });

  it('settles an empty write at once without touching the widget', async () => {
    const r = rig(1000);
    await r.writer.write(new Uint8Array(0));
    expect(r.term.writes).toEqual([]);
  });
});
