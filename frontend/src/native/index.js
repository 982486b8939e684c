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
// The native side delivers events by calling __emit(name, payload). Benchmarks time the
// page's handling of events by setting `__emitTiming.observe(event, ms)`: the interface
// itself is frozen, so wrapping __emit does nothing.

import { Channel } from './channel.js';
import { installLinkRule } from './opener.js';

const listeners = new Map();

function post(cmd, args) {
  const handler = globalThis.webkit?.messageHandlers?.corvane;
  if (!handler) return Promise.reject(new Error('The native interface is not available'));
  let text;
  try {
    text = JSON.stringify({ cmd, args: args ?? {} });
  } catch (e) {
    return Promise.reject(e);
  }
  return handler.postMessage(text).then((wire) => {
    // The answer comes as JSON text, which keeps the key order of records.
    const answer = typeof wire === 'string' ? JSON.parse(wire) : null;
    if (answer === null || typeof answer !== 'object' || typeof answer.ok !== 'boolean') {
      throw new Error(`malformed answer to ${cmd}`);
    }
    if (answer.ok) return answer.value ?? null;
    throw answer.error;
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
  __emitTiming: emitTiming,
});

if (!globalThis.__CORVANE__) {
  Object.defineProperty(globalThis, '__CORVANE__', { value: native, writable: false, configurable: false });
  if (typeof document !== 'undefined') installLinkRule(document, native.openUrl);
}

export default native;
