import { describe, expect, it, vi } from 'vitest';
import { Channel, Ordered } from './channel.js';
import { decodeFrames, FRAME_END, FRAME_MESSAGE } from './frames.js';
import { externalLinkOf } from './opener.js';

function frame(kind, seq, bytes) {
  const out = new Uint8Array(16 + bytes.length);
  const v = new DataView(out.buffer);
  v.setUint32(0, kind, true);
  v.setUint32(4, bytes.length, true);
  v.setUint32(8, seq % 2 ** 32, true);
  v.setUint32(12, Math.floor(seq / 2 ** 32), true);
  out.set(bytes, 16);
  return out;
}
function concat(...parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out.buffer;
}

describe('channel frames', () => {
  it('decodes messages, sequence numbers above 32 bits and the end marker', () => {
    const frames = decodeFrames(concat(frame(0, 2 ** 32 + 5, [1, 2, 3]), frame(0, 7, []), frame(1, 8, [])));
    expect(frames.map((f) => [f.kind, f.seq, [...f.bytes]])).toEqual([
      [FRAME_MESSAGE, 2 ** 32 + 5, [1, 2, 3]],
      [FRAME_MESSAGE, 7, []],
      [FRAME_END, 8, []],
    ]);
  });

  it('refuses a truncated answer', () => {
    const whole = concat(frame(0, 0, [1, 2, 3, 4]));
    expect(() => decodeFrames(whole.slice(0, 18))).toThrow(/truncated/);
    expect(() => decodeFrames(whole.slice(0, 10))).toThrow(/trailing/);
  });
});

describe('ordered delivery', () => {
  it('holds early messages and ends only after everything before the end marker', () => {
    const seen = [];
    const end = vi.fn();
    const o = new Ordered((b) => seen.push(b), end);
    o.push(1, FRAME_MESSAGE, 'b');
    o.push(3, FRAME_END, null);
    expect(seen).toEqual([]);
    o.push(0, FRAME_MESSAGE, 'a');
    expect(seen).toEqual(['a', 'b']);
    expect(end).not.toHaveBeenCalled();
    o.push(2, FRAME_MESSAGE, 'c');
    o.push(2, FRAME_MESSAGE, 'again');
    expect(seen).toEqual(['a', 'b', 'c']);
    expect(end).toHaveBeenCalledTimes(1);
    o.push(4, FRAME_MESSAGE, 'late');
    expect(seen).toEqual(['a', 'b', 'c']);
  });

  it('a channel serialises to its reference and delivers fetched frames in order', async () => {
    const answers = [concat(frame(1, 2, []), frame(0, 1, [9])), concat(frame(0, 0, [8]))];
    const urls = [];
    const channel = new Channel(async (url) => {
      urls.push(url);
      const body = answers.shift();
      return { ok: true, arrayBuffer: async () => body };
    });
    const got = [];
    const closed = new Promise((r) => (channel.onclose = r));
    channel.onmessage = (b) => got.push([...b]);
    expect(JSON.parse(JSON.stringify({ onOutput: channel }))).toEqual({ onOutput: { __channel: channel.id } });
    await closed;
    expect(got).toEqual([[8], [9]]);
    expect(urls).toEqual([`corvane://app/__channel/${channel.id}`, `corvane://app/__channel/${channel.id}`]);
    expect(new Channel().id).not.toBe(channel.id);
  });
});

describe('channel flow control', () => {
  // A fetch stand-in that answers each fetch with the next message and counts fetches.
  function feeder(count) {
    let seq = 0;
    const state = { fetches: 0 };
    state.fetch = async () => {
      state.fetches += 1;
      const body = seq < count ? concat(frame(0, seq, [seq])) : concat(frame(1, seq, []));
      seq += 1;
      return { ok: true, arrayBuffer: async () => body };
    };
    return state;
  }

  it('holds at most one batch beyond the one its consumer is working on', async () => {
    const source = feeder(3);
    const channel = new Channel(source.fetch);
    const finish = [];
    channel.onmessage = () => new Promise((resolve) => finish.push(resolve));
    const closed = new Promise((r) => (channel.onclose = r));
    channel.start();
    await vi.waitFor(() => expect(finish.length).toBe(1));
    // The next batch is fetched while the consumer works, but neither delivered nor
    // followed by a third fetch, however long the consumer takes.
    await vi.waitFor(() => expect(source.fetches).toBe(2));
    await new Promise((r) => setTimeout(r, 20));
    expect(source.fetches).toBe(2);
    expect(finish.length).toBe(1);
    finish[0]();
    await vi.waitFor(() => expect(finish.length).toBe(2));
    await vi.waitFor(() => expect(source.fetches).toBe(3));
    await new Promise((r) => setTimeout(r, 20));
    expect(source.fetches).toBe(3);
    finish[1]();
    await vi.waitFor(() => expect(finish.length).toBe(3));
    finish[2]();
    await closed;
    expect(source.fetches).toBe(4);
  });

  it('a consumer that throws or rejects loses only its own message', async () => {
    const source = feeder(4);
    const channel = new Channel(source.fetch);
    const got = [];
    channel.onmessage = (b) => {
      got.push(b[0]);
      if (b[0] === 0) throw new Error('write data discarded');
      if (b[0] === 1) return Promise.reject(new Error('rejected'));
      return undefined;
    };
    const closed = new Promise((r) => (channel.onclose = r));
    channel.start();
    await closed;
    expect(got).toEqual([0, 1, 2, 3]);
  });
});

describe('link-click rule', () => {
  const anchor = (href, target = '') => ({ tagName: 'A', href, target });
  const click = (a, extra = {}) => ({
    defaultPrevented: false,
    button: 0,
    metaKey: false,
    altKey: false,
    ctrlKey: false,
    shiftKey: false,
    composedPath: () => [{ tagName: 'SPAN' }, a, { tagName: 'DIV' }],
    ...extra,
  });
  it.each([
    ['https target _blank', click(anchor('https://example.com/x', '_blank')), 'https://example.com/x'],
    ['http with ctrl', click(anchor('http://example.com/'), { ctrlKey: true }), 'http://example.com/'],
    ['mailto with shift', click(anchor('mailto:a@b.c'), { shiftKey: true }), 'mailto:a@b.c'],
    ['tel target _blank', click(anchor('tel:123', '_blank')), 'tel:123'],
    ['alt held', click(anchor('https://example.com/', '_blank'), { altKey: true }), null],
    ['meta held', click(anchor('https://example.com/', '_blank'), { metaKey: true }), null],
    ['already cancelled', click(anchor('https://example.com/', '_blank'), { defaultPrevented: true }), null],
    ['middle button', click(anchor('https://example.com/', '_blank'), { button: 1 }), null],
    ['same-window link', click(anchor('https://example.com/')), null],
    ['other scheme', click(anchor('corvane://app/index.html', '_blank')), null],
    ['file scheme', click(anchor('file:///etc/passwd', '_blank')), null],
    ['anchor without address', click(anchor('', '_blank')), null],
    ['no anchor', { ...click(null), composedPath: () => [{ tagName: 'DIV' }] }, null],
  ])('%s', (_, event, expected) => {
    expect(externalLinkOf(event)).toBe(expected);
  });
});

describe('invoke', () => {
  it('resolves values, rejects with the failure value, and errors on a broken call', async () => {
    const posted = [];
    globalThis.webkit = {
      messageHandlers: {
        corvane: {
          postMessage: async (text) => {
            posted.push(JSON.parse(text));
            const { cmd, id } = JSON.parse(text);
            if (cmd === 'later') {
              setTimeout(() => {
                globalThis.__CORVANE__.__answer(id + 1000, { ok: true, value: 'not this call' });
                globalThis.__CORVANE__.__answer(id, { ok: true, value: { d: 1, c: 2 } });
                globalThis.__CORVANE__.__answer(id, { ok: true, value: 'twice' });
              }, 0);
              return null;
            }
            if (cmd === 'later_fail') {
              setTimeout(() => globalThis.__CORVANE__.__answer(id, { ok: false, error: { message: 'late' } }), 0);
              return null;
            }
            if (cmd === 'ok') return '{"ok":true,"value":{"b":1,"a":2}}';
            if (cmd === 'none') return '{"ok":true,"value":null}';
            if (cmd === 'fail') return '{"ok":false,"error":{"message":"nope"}}';
            if (cmd === 'text') return '{"ok":false,"error":"Command text not found"}';
            return 42;
          },
        },
      },
    };
    const { default: native } = await import('./index.js');
    expect(globalThis.__CORVANE__).toBe(native);
    expect(Object.keys(await native.invoke('ok', { x: 1 }))).toEqual(['b', 'a']);
    expect(await native.invoke('none')).toBeNull();
    await expect(native.invoke('fail')).rejects.toEqual({ message: 'nope' });
    await expect(native.invoke('text')).rejects.toBe('Command text not found');
    await expect(native.invoke('broken')).rejects.toBeInstanceOf(Error);
    // Answers after the message was handled come by call id; others are ignored.
    expect(Object.keys(await native.invoke('later'))).toEqual(['d', 'c']);
    await expect(native.invoke('later_fail')).rejects.toEqual({ message: 'late' });
    expect(posted[0]).toEqual({ cmd: 'ok', args: { x: 1 }, id: posted[0].id });
    const ids = posted.map((p) => p.id);
    expect(ids.every((id) => Number.isSafeInteger(id) && id > 0)).toBe(true);
    expect(new Set(ids).size).toBe(ids.length);

    const got = [];
    const un = await native.listen('e', (e) => got.push(e.payload));
    native.__emit('e', 1);
    native.__emit('other', 2);
    un();
    native.__emit('e', 3);
    expect(got).toEqual([1]);

    // A benchmark times every emission, handled or not; wrapping __emit cannot work.
    const timed = [];
    native.__emitTiming.observe = (event, ms) => timed.push([event, typeof ms]);
    native.listen('e', () => got.push('handled'));
    native.__emit('e', 4);
    native.__emit('none', 5);
    native.__emitTiming.observe = null;
    native.__emit('e', 6);
    expect(timed).toEqual([['e', 'number'], ['none', 'number']]);
    expect(got).toEqual([1, 'handled', 'handled']);
    expect(() => {
      'use strict';
      native.__emit = () => {};
    }).toThrow(TypeError);
    delete globalThis.webkit;
  });

  it('fetches parked payloads, and what the shell delivered after one waits for it', async () => {
    const bodies = new Map([
      [7, '{"ok":true,"value":[{"b":1,"a":2}]}'],
      [8, '{"big":true}'],
      [9, 'not json'],
    ]);
    const fetched = [];
    let release;
    const held = new Promise((r) => (release = r));
    const nodeFetch = globalThis.fetch;
    globalThis.fetch = async (url, options) => {
      fetched.push([url, options?.cache]);
      await held;
      const n = Number(url.split('/').at(-1));
      return bodies.has(n) ? { ok: true, status: 200, json: async () => JSON.parse(bodies.get(n)) } : { ok: false, status: 404 };
    };
    const answers = { big: 7, lost: 99, garbled: 9 };
    globalThis.webkit = {
      messageHandlers: {
        corvane: {
          postMessage: async (text) => {
            const { cmd, id } = JSON.parse(text);
            setTimeout(() => {
              globalThis.__CORVANE__.__answerParked(id, answers[cmd]);
              if (cmd === 'big') {
                globalThis.__CORVANE__.__emit('after', 1);
                globalThis.__CORVANE__.__emitParked('big-event', 8);
                globalThis.__CORVANE__.__emit('after', 2);
              }
            }, 0);
            return null;
          },
        },
      },
    };
    const { default: native } = await import('./index.js');
    const order = [];
    await native.listen('after', (e) => order.push(['after', e.payload]));
    await native.listen('big-event', (e) => order.push(['big-event', e.payload]));
    const big = native.invoke('big').then((value) => {
      order.push(['answer', value]);
      return value;
    });
    await vi.waitFor(() => expect(fetched.length).toBe(2));
    expect(fetched).toEqual([
      ['corvane://app/__payload/7', 'no-store'],
      ['corvane://app/__payload/8', 'no-store'],
    ]);
    await new Promise((r) => setTimeout(r, 10));
    expect(order).toEqual([]); // nothing delivered past a payload still on its way
    release();
    expect(Object.keys((await big)[0])).toEqual(['b', 'a']);
    await vi.waitFor(() => expect(order.length).toBe(4));
    expect(order.filter(([what]) => what !== 'answer')).toEqual([
      ['after', 1],
      ['big-event', { big: true }],
      ['after', 2],
    ]);

    // A payload that is gone or unreadable fails its call; what follows goes on.
    await expect(native.invoke('lost')).rejects.toThrow('the answer to lost could not be read: status 404');
    await expect(native.invoke('garbled')).rejects.toThrow('the answer to garbled could not be read');
    native.__emit('after', 3);
    expect(order.at(-1)).toEqual(['after', 3]);

    // An id of no call of this page is another page's: its payload is not fetched.
    const before = fetched.length;
    native.__answerParked(12345, 7);
    expect(fetched.length).toBe(before);
    delete globalThis.webkit;
    globalThis.fetch = nodeFetch;
  });
});
