// Writes a terminal's output to its widget in slices short enough that the page never
// waits long behind it. The widget parses each write in one go and yields to the page
// only between writes, so one large write (a fetch answer of a flood is up to 1 MiB)
// holds the page, every other tab and every click for as long as its parsing takes:
// seconds on a busy machine. Here each slice is sized from the widget's own recent pace
// to take about SLICE_MS, and the next one is written only after the page has had a
// turn (input, other tabs, a frame).
//
// The pace is measured exactly: an empty write just before each slice runs its callback
// at the start of the same turn of the widget's write loop as the slice itself.

export const SLICE_MS = 12;
export const MIN_SLICE = 1024;
export const MAX_SLICE = 1 << 20;
const FIRST_SLICE = 16 * 1024;
const EMPTY = new Uint8Array(0);

/** A task after the page's pending work; not a timer, so no timer clamping builds up. */
function defaultYield() {
  const channel = new MessageChannel();
  return (fn) => {
    channel.port1.onmessage = () => fn();
    channel.port2.postMessage(null);
  };
}

/**
 * term: the widget (write(bytes, callback)). Returns { write(bytes) -> Promise settled
 * once every byte is processed, get sliceBytes }.
 */
export function createOutputWriter(term, { now = () => performance.now(), yieldTurn = defaultYield() } = {}) {
  const queue = []; // { bytes, at, resolve }
  let bytesPerMs = null;
  let writing = false;

  function sliceBytes() {
    if (bytesPerMs === null) return FIRST_SLICE;
    return Math.max(MIN_SLICE, Math.min(MAX_SLICE, Math.round(bytesPerMs * SLICE_MS)));
  }

  // The next slice from the head of the queue, and the callers it completes.
  function takeSlice() {
    const limit = sliceBytes();
    const parts = [];
    const finished = [];
    let size = 0;
    while (queue.length && size < limit) {
      const head = queue[0];
      const n = Math.min(head.bytes.length - head.at, limit - size);
      parts.push(head.bytes.subarray(head.at, head.at + n));
      head.at += n;
      size += n;
      if (head.at === head.bytes.length) finished.push(queue.shift().resolve);
    }
    if (parts.length === 1) return { bytes: parts[0], finished };
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const p of parts) {
      bytes.set(p, at);
      at += p.length;
    }
    return { bytes, finished };
  }

  function pump() {
    if (!queue.length) {
      writing = false;
      return;
    }
    writing = true;
    const { bytes, finished } = takeSlice();
    let started = null;
    term.write(EMPTY, () => (started = now()));
    term.write(bytes, () => {
      if (started !== null && bytes.length >= MIN_SLICE) {
        const rate = bytes.length / Math.max(now() - started, 0.05);
        bytesPerMs = bytesPerMs === null ? rate : bytesPerMs * 0.7 + rate * 0.3;
      }
      for (const resolve of finished) resolve();
      if (queue.length) yieldTurn(pump);
      else writing = false;
    });
  }

  return {
    write(bytes) {
      if (!bytes.length) return Promise.resolve();
      const done = new Promise((resolve) => queue.push({ bytes, at: 0, resolve }));
      if (!writing) pump();
      return done;
    },
    get sliceBytes() {
      return sliceBytes();
    },
  };
}
