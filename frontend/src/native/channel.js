// The page's end of a per-call byte channel. Passed inside a command's arguments it
// serialises to {"__channel": id}; from then on it keeps one long-poll fetch open on
// the program's scheme and hands every message to `onmessage` (a Uint8Array) strictly
// in number order, holding a message that arrives early until those before it have
// been delivered. The end marker closes the channel once everything before it was
// delivered; `onclose` is then called.
//
// Flow control: when `onmessage` returns a promise (a consumer that finishes its work
// later, like the terminal widget), the batch after next is fetched only once every
// promise of a batch has settled, so the page never holds more than two batches (one
// being consumed, one waiting); the program's bounded queue then holds its sender
// back. A handler that throws or rejects costs only its own message: the channel goes
// on.

import { decodeFrames, FRAME_END } from './frames.js';

// Ids are unique across page loads: a random page part and a counter.
const pagePart = Math.floor(Math.random() * 2 ** 31) * 2 ** 21;
let counter = 0;

// Runs a consumer; a promise it returns is given back with its rejection caught, a throw
// is swallowed (the consumer's own fault must not end the channel).
function settle(consume) {
  try {
    const result = consume();
    if (result && typeof result.then === 'function') return Promise.resolve(result).catch(() => {});
  } catch {
    // the message is lost to its consumer; the channel goes on
  }
  return null;
}

export class Ordered {
  constructor(deliver, end) {
    this.next = 0;
    this.held = new Map();
    this.endSeq = null;
    this.deliver = deliver;
    this.end = end;
    this.closed = false;
  }

  /** Delivers what is now in order; returns the promises its consumers returned. */
  push(seq, kind, bytes) {
    const pending = [];
    if (this.closed || seq < this.next) return pending;
    if (kind === FRAME_END) this.endSeq = seq;
    else this.held.set(seq, bytes);
    while (this.held.has(this.next)) {
      const b = this.held.get(this.next);
      this.held.delete(this.next);
      this.next += 1;
      const done = settle(() => this.deliver(b));
      if (done) pending.push(done);
    }
    if (this.endSeq !== null && this.next >= this.endSeq) {
      this.closed = true;
      settle(() => this.end());
    }
    return pending;
  }
}

export class Channel {
  constructor(fetchImpl = (url) => fetch(url, { cache: 'no-store' })) {
    this.id = pagePart + ++counter;
    this.onmessage = null;
    this.onclose = null;
    this.polling = false;
    this.fetchImpl = fetchImpl;
    this.ordered = new Ordered(
      (bytes) => this.onmessage?.(bytes),
      () => this.onclose?.(),
    );
  }

  toJSON() {
    this.start();
    return { __channel: this.id };
  }

  start() {
    if (this.polling) return;
    this.polling = true;
    this.poll();
  }

  async poll() {
    // The next fetch is under way while the consumer works on the last batch; its answer
    // is delivered once that batch has settled. So the fetch's round trip overlaps the
    // consumer's work, and the page holds at most two batches: one being consumed, one
    // waiting.
    let consumed = null;
    while (!this.ordered.closed) {
      let buffer;
      try {
        const response = await this.fetchImpl(`corvane://app/__channel/${this.id}`);
        if (!response.ok) break;
        buffer = await response.arrayBuffer();
      } catch {
        break; // the native side has forgotten the channel (page reload or exit)
      }
      if (consumed) await consumed;
      const pending = [];
      for (const frame of decodeFrames(buffer)) pending.push(...this.ordered.push(frame.seq, frame.kind, frame.bytes));
      consumed = pending.length ? Promise.all(pending) : null;
    }
    this.polling = false;
  }
}
