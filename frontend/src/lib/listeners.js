// What each native event does to the page's stores, and the start-up registration
// of one listener per event (in catalogue order), followed by `reload_hosts`.

import { get } from 'svelte/store';
import { EVENTS } from './catalogue.js';
import { api, errorMessage } from './commands.js';
import { keepHosts, mergeMetrics } from './metrics.js';
import { closeTab, sessions } from './navigation.js';
import { deliverPageEvent } from './pageEvents.js';
import { applySnippetResult } from './snippetRun.js';
import { availableUpdate, hosts, lastError, metrics, noteEarlyExit, services, statuses } from './stores.js';
import { transport } from './transport.js';

function applyHostsLoaded(list) {
  const next = Array.isArray(list) ? list : [];
  const names = new Set(next.map((host) => host.name));
  hosts.set(next);
  metrics.update((map) => keepHosts(map, names));
  services.update((map) => keepHosts(map, names));
  statuses.update((map) => keepHosts(map, names));
}

function applyTerminalExited({ sessionId }) {
  const tab = get(sessions).find((t) => t.termId === sessionId);
  if (tab) closeTab(tab.id);
  else noteEarlyExit(sessionId);
}

/** Store updates per event; events not listed here only reach their screens. */
export const STORE_HANDLERS = {
  'hosts-loaded': applyHostsLoaded,
  'host-status-changed': ({ hostName, status }) => statuses.put(hostName, () => status),
  'metrics-updated': ({ hostName, metrics: sample }) =>
    metrics.put(hostName, (previous) => mergeMetrics(previous, sample)),
  'services-detected': ({ hostName, services: list }) =>
    services.put(hostName, () => ({ kind: 'detected', services: list })),
  'services-failed': ({ hostName, message }) => services.put(hostName, () => ({ kind: 'failed', message })),
  'snippet-result': applySnippetResult,
  'terminal-exited': applyTerminalExited,
  'update-available': ({ info }) => availableUpdate.set(info),
  error: ({ message }) => lastError.set(message),
};

/** Handles one native event: the store update, then the screens that follow it. */
export function handleEvent(name, payload) {
  const apply = STORE_HANDLERS[name];
  if (apply) apply(payload);
  deliverPageEvent(name, payload);
}

/**
 * Registers the listeners of all events one after another, then calls
 * `reload_hosts`. Returns { stop, done }: `stop` removes the listeners (at once,
 * or as soon as registration ends when it is still running, in which case
 * `reload_hosts` is not called); `done` settles when start-up has finished.
 * If any registration fails, the listeners already registered are removed and
 * start-up stops silently.
 */
export function startListeners() {
  const unlisteners = [];
  let stopped = false;
  let registering = true;

  const removeAll = () => {
    while (unlisteners.length) {
      const unlisten = unlisteners.pop();
      try {
        unlisten();
      } catch {
        // a listener that is already gone needs no removal
      }
    }
  };

  const done = (async () => {
    try {
      for (const name of EVENTS) {
        unlisteners.push(await transport().listen(name, (e) => handleEvent(name, e.payload)));
      }
    } catch {
      registering = false;
      removeAll();
      return;
    }
    registering = false;
    if (stopped) {
      removeAll();
      return;
    }
    try {
      await api.reloadHosts();
    } catch (err) {
      lastError.set(errorMessage(err));
    }
  })();

  return {
    done,
    stop() {
      stopped = true;
      if (!registering) removeAll();
    },
  };
}
