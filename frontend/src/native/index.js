// The page's low-level native interface, installed as `window.__CORVANE__`:
//
//   invoke(name, args) -> Promise       resolves with the command's JSON result; rejects
//                                       with the failure value (a CommandError object, or
//                                       the shell's text as a string); a broken call
//                                       rejects with an Error
//   listen(event, handler) -> Promise<unlisten>   handler({ event, payload })
//   new Channel()                       per-call byte channel (see channel.js)
//   store, openUrl, homeDir, window     the shell's plugin operations the page may use
//
// The native side delivers events by calling __emit(name, payload), and the answers of
// calls by calling __answer(id, answer). A big payload is parked in the shell instead:
// __emitParked(name, n) and __answerParked(id, n) fetch it from corvane://app/__payload/n,
// and whatever the shell delivers after it waits until it has been handed over, so the
// page sees events and answers in the order they were given. Benchmarks time the
// page's handling of events by setting `__emitTiming.observe(event, ms)`: the interface
// itself is frozen, so wrapping __emit does nothing.

import { Channel } from './channel.js';
import { installLinkRule } from './opener.js';

const listeners = new Map();

// Calls are numbered from a random start, so an answer meant for a page before a reload
// finds no call of this one.
const callBase = Math.floor(Math.random() * 2 ** 31) * 2 ** 21;
let lastCall = 0;
const calls = new Map();

function settle(call, answer) {
  if (answer === null || typeof answer !== 'object' || typeof answer.ok !== 'boolean') {
    call.reject(new Error(`malformed answer to ${call.cmd}`));
  } else if (answer.ok) {
    call.resolve(answer.value ?? null);
  } else {
    call.reject(answer.error);
  }
}

// What the shell delivered, in its order: each entry runs once it is ready, after every
// entry before it. Only a parked payload is not ready at once.
const deliveries = [];

function drain() {
  while (deliveries.length > 0 && deliveries[0].run) deliveries.shift().run();
}

function deliver(run) {
  deliveries.push({ run });
  drain();
}

// Fetches parked payload `n` (JSON text); `use(value)` or `use(undefined, error)` runs in
// its place in the order of deliveries.
function deliverParked(n, use) {
  const entry = { run: null };
  deliveries.push(entry);
  fetch(`corvane://app/__payload/${n}`, { cache: 'no-store' })
    .then((response) => {
      if (!response.ok) throw new Error(`status ${response.status}`);
      // Read as JSON at once: the text stays inside the engine and is let go when read,
      // where a text handed to the page would wait for the garbage collector.
      return response.json();
    })
    .then((value) => {
      entry.run = () => use(value);
    })
    .catch((error) => {
      entry.run = () => use(undefined, error);
    })
    .finally(drain);
}

// A call's answer: the shell runs this with the call's id and the answer as a JavaScript
// value (written as JSON, so records keep their key order).
function answerCall(id, answer) {
  deliver(() => {
    const call = calls.get(id);
    if (!call) return;
    calls.delete(id);
    settle(call, answer);
  });
}

// A call's answer parked in the shell. An id of no call of this page is another page's
// call: its payload is not this page's to fetch.
function answerParked(id, n) {
  if (!calls.has(id)) return;
  deliverParked(n, (answer, error) => {
    const call = calls.get(id);
    if (!call) return;
    calls.delete(id);
    if (error) call.reject(new Error(`the answer to ${call.cmd} could not be read: ${error.message}`));
    else settle(call, answer);
  });
}

function post(cmd, args) {
  const handler = globalThis.webkit?.messageHandlers?.corvane;
  if (!handler) return Promise.reject(new Error('The native interface is not available'));
  const id = callBase + ++lastCall;
  let text;
  try {
    text = JSON.stringify({ cmd, args: args ?? {}, id });
  } catch (e) {
    return Promise.reject(e);
  }
  return new Promise((resolve, reject) => {
    const call = { cmd, resolve, reject };
    calls.set(id, call);
    handler.postMessage(text).then(
      (wire) => {
        // null: the call was taken and its answer follows through __answer. Otherwise the
        // shell could not take it and this is its answer, as JSON text.
        if (wire === null || !calls.delete(id)) return;
        let answer = null;
        try {
          answer = typeof wire === 'string' ? JSON.parse(wire) : null;
        } catch {
          // malformed: settled as such below
        }
        settle(call, answer);
      },
      (e) => {
        if (calls.delete(id)) reject(e);
      },
    );
  });
}

function invoke(name, args = {}) {
  return post(name, args);
}

function listen(event, handler) {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  const entry = (e) => handler(e);
  set.add(entry);
  return Promise.resolve(() => {
    set.delete(entry);
  });
}

const emitTiming = Object.seal({ observe: null });

function emitToPage(event, payload) {
  deliver(() => emitNow(event, payload));
}

function emitParked(event, n) {
  deliverParked(n, (payload, error) => {
    if (error) console.error(`the payload of ${event} could not be read: ${error.message}`);
    else emitNow(event, payload);
  });
}

function emitNow(event, payload) {
  const observe = emitTiming.observe;
  const start = observe ? performance.now() : 0;
  const set = listeners.get(event);
  for (const handler of set ? [...set] : []) {
    try {
      handler({ event, payload });
    } catch (e) {
      console.error(e);
    }
  }
  if (observe) {
    try {
      observe(event, performance.now() - start);
    } catch {
      // the observer's own fault
    }
  }
}

const store = {};
for (const op of ['clear', 'delete', 'entries', 'get', 'get_store', 'has', 'keys', 'length', 'load',
  'reload', 'reset', 'save', 'set', 'values']) {
  store[op] = (path, key, value) => post(`plugin:store|${op}`, { path, key, value });
}

const native = Object.freeze({
  invoke,
  listen,
  Channel,
  store: Object.freeze(store),
  openUrl: (url) => post('plugin:opener|open_url', { url }),
  homeDir: () => post('plugin:path|home_dir', {}),
  window: Object.freeze({
    startDragging: () => post('plugin:window|start_dragging', {}),
    setTheme: (theme) => post('plugin:window|set_theme', { theme }),
  }),
  __emit: emitToPage,
  __emitParked: emitParked,
  __emitTiming: emitTiming,
  __answer: answerCall,
  __answerParked: answerParked,
});

if (!globalThis.__CORVANE__) {
  Object.defineProperty(globalThis, '__CORVANE__', { value: native, writable: false, configurable: false });
  if (typeof document !== 'undefined') installLinkRule(document, native.openUrl);
}

export default native;
