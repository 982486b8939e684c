// The page's end of a per-call byte channel. Passed inside a command's arguments it
// serialises to {"__channel": id}; from then on it keeps one long-poll fetch open on
// the program's scheme and hands every message to `onmessage` (a Uint8Array) strictly
// in number order, holding a message that arrives early until those before it have
// been delivered. The end marker closes the channel once everything before it was
// delivered; `onclose` is then called.

import { decodeFrames, FRAME_END } from './frames.js';

// Ids are unique across page loads: a random page part and a counter.
const pagePart = Math.floor(Math.random() * 2 ** 31) * 2 ** 21;
let counter = 0;

export class Ordered {
  constructor(deliver, end) {
    this.next = 0;
    this.held = new Map();
    this.endSeq = null;
    this.deliver = deliver;
    this.end = end;
    this.closed = false;
  }

  push(seq, kind, bytes) {
    if (this.closed || seq < this.next) return;
    if (kind === FRAME_END) this.endSeq = seq;
    else this.held.set(seq, bytes);
    while (this.held.has(this.next)) {
      const b = this.held.get(this.next);
      this.held.delete(this.next);
      this.next += 1;
      this.deliver(b);
    }
    if (this.endSeq !== null && this.next >= this.endSeq) {
      this.closed = true;
      this.end();
    }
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
    while (!this.ordered.closed) {
      let buffer;
      try {
        const response = await this.fetchImpl(`corvane://app/__channel/${this.id}`);
        if (!response.ok) break;
        buffer = await response.arrayBuffer();
      } catch {
        break; // the native side has forgotten the channel (page reload or exit)
      }
      for (const frame of decodeFrames(buffer)) this.ordered.push(frame.seq, frame.kind, frame.bytes);
    }
    this.polling = false;
  }
}
