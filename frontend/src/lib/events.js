// The page's catalogue of native events: a camelCase key per event name
// (`hostsLoaded` -> "hosts-loaded"), each entry offering listen, once and emit.
// Handlers receive the event's payload (the transport delivers { event, payload }).

import { EVENTS } from './catalogue.js';
import { kebabToCamel } from './names.js';
import { transport } from './transport.js';

function entry(name) {
  return Object.freeze({
    name,
    /** Resolves to an unlisten function once the listener is registered. */
    listen(handler) {
      return Promise.resolve(transport().listen(name, (e) => handler(e.payload)));
    },
    /** Like listen, but the handler runs for the first event only. */
    async once(handler) {
      let unlisten = null;
      let fired = false;
      unlisten = await transport().listen(name, (e) => {
        if (fired) return;
        fired = true;
        if (unlisten) unlisten();
        handler(e.payload);
      });
      if (fired) unlisten();
      return unlisten;
    },
    emit(payload) {
      const t = transport();
      if (typeof t.emit !== 'function') {
        return Promise.reject(new Error(`The page cannot emit "${name}"`));
      }
      return Promise.resolve(t.emit(name, payload));
    },
  });
}

export const events = Object.freeze(Object.fromEntries(EVENTS.map((name) => [kebabToCamel(name), entry(name)])));
