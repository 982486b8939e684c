import { describe, expect, it } from 'vitest';
import { chunkBytes, encodeBinary, encodeText } from './input.js';
import { shouldFade } from './fade.js';
import { PALETTES, widgetOptions } from './widgetOptions.js';
import { createTerminalSession } from './terminalSession.js';

// A stand-in widget recording what the session does to it.
class FakeTerminal {
  static last = null;
  constructor(options) {
    this.options = options;
    this.cols = 80;
    this.rows = 24;
    this.written = [];
    this.focused = 0;
    this.disposed = false;
    this.buffer = { active: { viewportY: 0, baseY: 0, cursorY: 0 } };
    this.handlers = {};
    FakeTerminal.last = this;
  }
  loadAddon(addon) {
    addon.term = this;
  }
  attachCustomKeyEventHandler(handler) {
    this.keyHandler = handler;
  }
  open(el) {
    this.element = el;
  }
  on(name) {
    return (cb) => {
      this.handlers[name] = cb;
      return { dispose: () => delete this.handlers[name] };
    };
  }
  get onScroll() {
    return this.on('scroll');
  }
  get onData() {
    return this.on('data');
  }
  get onBinary() {
    return this.on('binary');
  }
  write(bytes, done) {
    if (bytes.length) this.written.push(bytes); // the output writer's empty timing writes aside
    done?.();
  }
  focus() {
    this.focused++;
  }
  dispose() {
    this.disposed = true;
  }
}

class FakeFit {
  static size = { cols: 120, rows: 40 };
  fit() {
    if (FakeFit.fail) throw new Error('no size');
    this.term.cols = FakeFit.size.cols;
    this.term.rows = FakeFit.size.rows;
  }
}

function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

function harness({ active = true, openAnswer = () => Promise.resolve(7), write, earlyExit = false } = {}) {
  const calls = [];
  const frames = [];
  const state = { active, statuses: [], termIds: [], errors: [], closed: 0, fades: [], sizeCb: null, themeCb: null };
  const api = {
    terminalOpen: (...args) => {
      calls.push(['open', ...args]);
      return openAnswer(...args);
    },
    terminalWrite: (id, data) => {
      calls.push(['write', id, data.length]);
      return write ? write(id, data) : Promise.resolve(null);
    },
    terminalResize: (...args) => {
      calls.push(['resize', ...args]);
      return Promise.resolve(null);
    },
    terminalClose: (id) => {
      calls.push(['close', id]);
      return Promise.reject(new Error('gone'));
    },
  };
  let channel = null;
  const session = createTerminalSession({
    hostName: 'web',
    container: { tag: 'div' },
    api,
    loadWidget: () => Promise.resolve({ Terminal: FakeTerminal, FitAddon: FakeFit }),
    createChannel: () => (channel = { onmessage: null }),
    isActive: () => state.active,
    setStatus: (s) => state.statuses.push(s),
    setTermId: (id) => state.termIds.push(id),
    takeEarlyExit: () => earlyExit,
    closeTab: () => state.closed++,
    reportError: (m) => state.errors.push(m),
    theme: {
      current: () => 'dark',
      watch: (cb) => {
        state.themeCb = cb;
        return () => (state.themeCb = null);
      },
    },
    nextFrame: (cb) => frames.push(cb),
    observeSize: (_el, cb) => {
      state.sizeCb = cb;
      return () => (state.sizeCb = null);
    },
    setFade: (shown) => state.fades.push(shown),
  });
  const runFrames = () => {
    const batch = frames.splice(0);
    batch.forEach((cb) => cb());
    return batch.length;
  };
  return { session, calls, state, runFrames, channel: () => channel };
}

describe('terminal tab session', () => {
  it('opens at the fitted size with a byte channel and records the id', async () => {
    FakeFit.fail = false;
    const h = harness();
    await h.session.open();
    expect(h.calls[0]).toEqual(['open', 'web', 120, 40, h.channel()]);
    expect(h.state.termIds).toEqual([7]);
    expect(FakeTerminal.last.options).toEqual(widgetOptions('dark'));
    expect(FakeTerminal.last.focused).toBe(1);
    expect(h.state.statuses).toEqual([]);
  });

  it('opens a hidden tab at 80 x 24 and sends its real size once shown', async () => {
    const h = harness({ active: false });
    await h.session.open();
    expect(h.calls[0].slice(0, 4)).toEqual(['open', 'web', 80, 24]);
    h.state.active = true;
    h.session.activate();
    expect(h.runFrames()).toBe(1);
    expect(h.calls.at(-1)).toEqual(['resize', 7, 120, 40]);
    expect(FakeTerminal.last.focused).toBe(1);
  });

  it('writes output bytes in order and turns connected at the first byte', async () => {
    const h = harness();
    await h.session.open();
    const seen = [];
    h.session.observeOutput((stage, bytes) => seen.push(`${stage}:${bytes.length}`));
    const first = h.channel().onmessage(new Uint8Array([104, 105]).buffer);
    const second = h.channel().onmessage(new Uint8Array([33]));
    expect(h.state.statuses).toEqual(['connected']);
    await Promise.all([first, second]);
    // Messages handed over together reach the widget as one write.
    expect(FakeTerminal.last.written.map((b) => Array.from(b))).toEqual([[104, 105, 33]]);
    expect(h.session.outputBytes).toBe(3);
    expect(seen).toEqual(['arrived:2', 'arrived:1', 'processed:2', 'processed:1']);
    await h.channel().onmessage(new Uint8Array([10]));
    expect(FakeTerminal.last.written.map((b) => Array.from(b))).toEqual([[104, 105, 33], [10]]);
  });

  it('cuts a 20000-byte paste into three awaited writes', async () => {
    const pending = [];
    const h = harness({
      write: () => {
        const d = deferred();
        pending.push(d);
        return d.promise;
      },
    });
    await h.session.open();
    const observed = [];
    h.session.observeInput((size) => observed.push(size));
    FakeTerminal.last.handlers.data('x'.repeat(20000));
    await tick();
    expect(h.calls.filter((c) => c[0] === 'write')).toEqual([['write', 7, 8192]]);
    pending.shift().resolve(null);
    await tick();
    expect(h.calls.filter((c) => c[0] === 'write').length).toBe(2);
    pending.shift().resolve(null);
    await tick();
    pending.shift().resolve(null);
    await h.session.inputIdle();
    expect(h.calls.filter((c) => c[0] === 'write')).toEqual([
      ['write', 7, 8192],
      ['write', 7, 8192],
      ['write', 7, 3616],
    ]);
    expect(observed).toEqual([8192, 8192, 3616]);
  });

  it('drops the rest of an input whose chunk failed and goes on with the next input', async () => {
    let n = 0;
    const h = harness({ write: () => (++n === 1 ? Promise.reject({ message: 'x' }) : Promise.resolve(null)) });
    await h.session.open();
    FakeTerminal.last.handlers.data('a'.repeat(9000));
    FakeTerminal.last.handlers.data('ls\r');
    await h.session.inputIdle();
    expect(h.calls.filter((c) => c[0] === 'write')).toEqual([
      ['write', 7, 8192],
      ['write', 7, 3],
    ]);
  });

  it('sends nothing for keys typed before the session id is known', async () => {
    const open = deferred();
    const h = harness({ openAnswer: () => open.promise });
    const opening = h.session.open();
    await tick();
    h.session.sendInput(encodeText('early'));
    open.resolve(3);
    await opening;
    await h.session.inputIdle();
    expect(h.calls.filter((c) => c[0] === 'write')).toEqual([]);
  });

  it('closes the native session at once when the tab was torn down before the answer', async () => {
    const open = deferred();
    const h = harness({ openAnswer: () => open.promise });
    const opening = h.session.open();
    await tick();
    h.session.teardown();
    open.resolve(9);
    await opening;
    expect(h.calls.filter((c) => c[0] === 'close')).toEqual([['close', 9]]);
    expect(h.state.termIds).toEqual([]);
    expect(FakeTerminal.last.disposed).toBe(true);
  });

  it('closes the tab right after the answer when the shell already exited', async () => {
    const h = harness({ earlyExit: true });
    await h.session.open();
    expect(h.state.termIds).toEqual([7]);
    expect(h.state.closed).toBe(1);
    expect(FakeTerminal.last.handlers.data).toBeUndefined();
  });

  it('reports a rejected open and marks the tab failed', async () => {
    const h = harness({ openAnswer: () => Promise.reject(new Error("unknown host 'web'")) });
    await h.session.open();
    expect(h.state.errors).toEqual(["unknown host 'web'"]);
    expect(h.state.statuses).toEqual(['failed']);
  });

  it('folds size changes into one fit per frame and resizes after it', async () => {
    const h = harness();
    await h.session.open();
    h.state.sizeCb();
    h.state.sizeCb();
    h.state.sizeCb();
    expect(h.runFrames()).toBe(1);
    expect(h.calls.filter((c) => c[0] === 'resize')).toEqual([['resize', 7, 120, 40]]);
  });

  it('skips a fit that fails and never fits while hidden', async () => {
    const h = harness();
    await h.session.open();
    FakeFit.fail = true;
    h.state.sizeCb();
    h.runFrames();
    FakeFit.fail = false;
    h.state.active = false;
    h.state.sizeCb();
    h.runFrames();
    expect(h.calls.filter((c) => c[0] === 'resize')).toEqual([]);
  });

  it('tears down once: stops watching, closes the session, disposes the widget', async () => {
    const h = harness();
    await h.session.open();
    h.session.teardown();
    h.session.teardown();
    await tick();
    expect(h.calls.filter((c) => c[0] === 'close')).toEqual([['close', 7]]);
    expect(h.state.sizeCb).toBeNull();
    expect(h.state.themeCb).toBeNull();
    expect(FakeTerminal.last.disposed).toBe(true);
    h.session.sendInput(encodeText('late'));
    await h.session.inputIdle();
    expect(h.calls.filter((c) => c[0] === 'write')).toEqual([]);
  });

  it('stops pending input at its next chunk after tear-down', async () => {
    const first = deferred();
    const h = harness({ write: () => first.promise });
    await h.session.open();
    FakeTerminal.last.handlers.data('y'.repeat(20000));
    await tick();
    h.session.teardown();
    first.resolve(null);
    await h.session.inputIdle();
    expect(h.calls.filter((c) => c[0] === 'write').length).toBe(1);
  });

  it('recolours the widget when the page theme changes', async () => {
    const h = harness();
    await h.session.open();
    h.state.themeCb('light');
    expect(FakeTerminal.last.options.theme).toEqual(PALETTES.light);
  });

  // The widget stops every key it handles; the palette's chord must reach the page.
  it.each([
    ['Ctrl+K', false, { key: 'k', ctrlKey: true }],
    ['Cmd+K', false, { key: 'k', metaKey: true }],
    ['Ctrl+Shift+K', false, { key: 'K', ctrlKey: true, shiftKey: true }],
    ['Ctrl+Alt+K', true, { key: 'k', ctrlKey: true, altKey: true }],
    ['plain k', true, { key: 'k' }],
    ['Ctrl+B', true, { key: 'b', ctrlKey: true }],
    ['Ctrl+C', true, { key: 'c', ctrlKey: true }],
  ])('routes %s to the shell: %s', async (_name, toShell, keys) => {
    const { session } = harness();
    await session.open();
    const event = { ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...keys };
    expect(FakeTerminal.last.keyHandler(event)).toBe(toShell);
  });

  it('sends binary input as the low bytes of each character', async () => {
    const h = harness({ write: (id, data) => ((h.sent = data), Promise.resolve(null)) });
    await h.session.open();
    FakeTerminal.last.handlers.binary('\x1b[M \u0121');
    await h.session.inputIdle();
    expect(h.sent).toEqual([0x1b, 0x5b, 0x4d, 0x20, 0x21]);
  });

  it('fades the top edge while scrolled back with the cursor further down', async () => {
    const h = harness();
    await h.session.open();
    Object.assign(FakeTerminal.last.buffer.active, { viewportY: 10, baseY: 50, cursorY: 20 });
    FakeTerminal.last.handlers.scroll();
    Object.assign(FakeTerminal.last.buffer.active, { viewportY: 50, cursorY: 1 });
    await h.channel().onmessage(new Uint8Array([1]));
    expect(h.state.fades).toEqual([true, false]);
  });
});

describe('terminal input and fade helpers', () => {
  it('cuts input into 8192-byte chunks', () => {
    const sizes = (n) => chunkBytes(new Uint8Array(n)).map((c) => c.length);
    expect(sizes(0)).toEqual([]);
    expect(sizes(8192)).toEqual([8192]);
    expect(sizes(8193)).toEqual([8192, 1]);
    expect(sizes(20000)).toEqual([8192, 8192, 3616]);
  });

  it('encodes typed text as UTF-8', () => {
    expect(Array.from(encodeText('é€'))).toEqual([0xc3, 0xa9, 0xe2, 0x82, 0xac]);
    expect(Array.from(encodeBinary('\xff\u01ff'))).toEqual([0xff, 0xff]);
  });

  it.each([
    [{ viewportY: 0, baseY: 100, cursorY: 23 }, false],
    [{ viewportY: 5, baseY: 5, cursorY: 2 }, false],
    [{ viewportY: 5, baseY: 5, cursorY: 3 }, true],
    [{ viewportY: 97, baseY: 100, cursorY: 0 }, true],
    [{ viewportY: 100, baseY: 100, cursorY: 23 }, true],
  ])('fade for %o is %s', (buffer, expected) => {
    expect(shouldFade(buffer)).toBe(expected);
  });
});
