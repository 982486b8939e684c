// What the main area shows (`activeEntity`) and the open tabs (`sessions`).

import { get, writable } from 'svelte/store';

const DASHBOARD = Object.freeze({ kind: 'dashboard' });

function createActiveEntity() {
  const { subscribe, set } = writable(DASHBOARD);
  return {
    subscribe,
    selectDashboard: () => set(DASHBOARD),
    selectSnippets: () => set({ kind: 'snippets' }),
    selectSettings: () => set({ kind: 'settings' }),
    activateSession: (id) => set({ kind: 'session', id }),
  };
}

export const activeEntity = createActiveEntity();

function createSessions() {
  const { subscribe, update } = writable([]);
  let nextId = 1;
  const patch = (id, change) =>
    update((tabs) => tabs.map((tab) => (tab.id === id ? { ...tab, ...change } : tab)));
  return {
    subscribe,
    /** Appends a tab ("terminal" or "sftp") in status "connecting" and returns it. */
    spawn(kind, hostName) {
      const tab = { id: nextId++, kind, hostName, status: 'connecting' };
      update((tabs) => [...tabs, tab]);
      return tab;
    },
    setTermId: (id, termId) => patch(id, { termId }),
    setStatus: (id, status) => patch(id, { status }),
    close: (id) => update((tabs) => tabs.filter((tab) => tab.id !== id)),
  };
}

export const sessions = createSessions();

/** Opens a tab of `kind` on a host and shows it. */
export function openTab(kind, hostName) {
  const tab = sessions.spawn(kind, hostName);
  activeEntity.activateSession(tab.id);
  return tab;
}

/** Closes a tab; the Dashboard is shown when the tab was the one shown. */
export function closeTab(id) {
  const active = get(activeEntity);
  if (active.kind === 'session' && active.id === id) activeEntity.selectDashboard();
  sessions.close(id);
}

/** A tab's title and accessible name. */
export function tabTitle(tab) {
  return `${tab.hostName} · ${tab.kind}`;
}
