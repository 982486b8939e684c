// The command palette's state (open, mode, the one outstanding host pick) and its
// search over tabs and hosts.

import { writable } from 'svelte/store';

function createPalette() {
  const { subscribe, set } = writable({ open: false, mode: 'navigate' });
  let pending = null;

  const settle = (host) => {
    const resolve = pending;
    pending = null;
    if (resolve) resolve(host ?? null);
  };

  return {
    subscribe,
    open() {
      settle(null);
      set({ open: true, mode: 'navigate' });
    },
    /** Shows the palette for choosing a host; resolves to the host record or null. */
    pickHost() {
      settle(null);
      set({ open: true, mode: 'pickHost' });
      return new Promise((resolve) => {
        pending = resolve;
      });
    },
    choose(host) {
      settle(host);
      set({ open: false, mode: 'navigate' });
    },
    close() {
      settle(null);
      set({ open: false, mode: 'navigate' });
    },
  };
}

export const palette = createPalette();

/** The query's lower-cased pieces, split on white space. */
export function queryTerms(query) {
  return query.toLowerCase().split(/\s+/).filter(Boolean);
}

export function hostSearchText(host) {
  return [host.name, host.hostname, host.user, ...(host.tags ?? [])].join(' ').toLowerCase();
}

export function tabSearchText(tab) {
  return `${tab.hostName} ${tab.kind}`.toLowerCase();
}

const matches = (text, terms) => terms.every((term) => text.includes(term));

/**
 * The palette's rows for a query: in "navigate" mode the matching tabs, then the
 * matching hosts; in "pickHost" mode the matching hosts only. Searches the real
 * host address, never its masked form.
 *
 * A row's `id` names what it stands for (a tab by its id, a host by its name);
 * `key` tells rows apart even when two hosts share a name.
 */
export function paletteRows(query, mode, tabs, hostList) {
  const terms = queryTerms(query);
  const rows = [];
  if (mode === 'navigate') {
    for (const tab of tabs) {
      if (matches(tabSearchText(tab), terms)) rows.push({ type: 'tab', id: `tab:${tab.id}`, key: `tab:${tab.id}`, tab });
    }
  }
  const seen = new Map();
  for (const host of hostList) {
    const occurrence = seen.get(host.name) ?? 0;
    seen.set(host.name, occurrence + 1);
    if (matches(hostSearchText(host), terms)) {
      rows.push({ type: 'host', id: `host:${host.name}`, key: `host:${host.name}#${occurrence}`, host });
    }
  }
  return rows;
}

/** Identity of a row sequence: when it changes, the selection returns to the first row. */
export function rowsIdentity(rows) {
  return rows.map((row) => row.id).join('\n');
}

export function emptyText(mode, query) {
  const typed = query !== '';
  if (mode === 'pickHost') return typed ? 'No matching hosts.' : 'No hosts configured.';
  return typed ? 'No matches.' : 'No hosts or sessions yet.';
}

/** Moves a selection by `step`, wrapping at both ends; 0 when there are no rows. */
export function wrapIndex(index, step, count) {
  if (count <= 0) return 0;
  return (((index + step) % count) + count) % count;
}
