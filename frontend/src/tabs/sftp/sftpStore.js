// The page's file-transfer sessions: native session id -> session record. Every
// operation does nothing for an id the store does not hold.

import { get, writable } from 'svelte/store';
import { onPageEvent } from '../../lib/pageEvents.js';

// Sessions whose "sftp-connected" came before the page held their record (the event
// and the answer of sftp_open are not ordered).
const earlyConnected = new Set();

function pane() {
  return { path: '', entries: [], loading: true, marked: new Set(), error: null };
}

function createSftpStore() {
  const { subscribe, update, set } = writable({});

  // Changes the record of `id` through `change(record)`, which returns the new record.
  const patch = (id, change) =>
    update((all) => {
      const record = all[id];
      if (!record) return all;
      return { ...all, [id]: change(record) };
    });
  const patchPane = (id, which, change) => patch(id, (r) => ({ ...r, [which]: { ...r[which], ...change(r[which]) } }));

  return {
    subscribe,
    reset: () => set({}),
    open: (id, hostName) =>
      update((all) => ({
        ...all,
        [id]: {
          hostName,
          status: earlyConnected.delete(id) ? 'connected' : 'connecting',
          local: pane(),
          remote: pane(),
          pending: [],
          transfer: null,
          refresh: null,
          error: null,
          preview: null,
        },
      })),
    setStatus: (id, status) => patch(id, (r) => ({ ...r, status })),
    beginLoading: (id, which) => patchPane(id, which, () => ({ loading: true })),
    listing: (id, which, path, entries) =>
      patchPane(id, which, () => ({
        path,
        entries: Array.isArray(entries) ? entries : [],
        loading: false,
        marked: new Set(),
        error: null,
      })),
    paneError: (id, which, text) => patchPane(id, which, () => ({ loading: false, error: text })),
    toggleMark: (id, which, path) =>
      patchPane(id, which, (p) => {
        const marked = new Set(p.marked);
        if (marked.has(path)) marked.delete(path);
        else marked.add(path);
        return { marked };
      }),
    pushOp: (id, op) => patch(id, (r) => ({ ...r, pending: [...r.pending, op] })),
    // The oldest pending upload or download shows the progress; anything else ignores it.
    progress: (id, done, total) =>
      patch(id, (r) => {
        const op = r.pending[0];
        if (!op || (op.kind !== 'upload' && op.kind !== 'download')) return r;
        return { ...r, transfer: { kind: op.kind, name: op.name, done, total } };
      }),
    // Completes the oldest pending operation.
    opDone: (id, ok, error) =>
      patch(id, (r) => {
        if (r.pending.length === 0) return r;
        const [op, ...rest] = r.pending;
        const refresh = r.refresh === null || r.refresh === op.refresh ? op.refresh : 'both';
        const next = { ...r, pending: rest, refresh };
        if (!ok) next.error = error || 'Operation failed';
        if (op.kind === 'upload' || op.kind === 'download') next.transfer = null;
        return next;
      }),
    setPreview: (id, path, content) => patch(id, (r) => ({ ...r, preview: { path, content } })),
    clearPreview: (id) => patch(id, (r) => ({ ...r, preview: null })),
    clearRefresh: (id) => patch(id, (r) => ({ ...r, refresh: null })),
    clearError: (id) => patch(id, (r) => ({ ...r, error: null })),
    sessionError: (id, text) => patch(id, (r) => ({ ...r, error: text, remote: { ...r.remote, loading: false } })),
    remove: (id) =>
      update((all) => {
        if (!(id in all)) return all;
        const next = { ...all };
        delete next[id];
        return next;
      }),
  };
}

export const sftp = createSftpStore();

/** What each SFTP page event does to the store. */
export function applySftpEvent(name, payload) {
  if (!payload || payload.sessionId === undefined) return;
  const id = payload.sessionId;
  switch (name) {
    case 'sftp-connected':
      if (get(sftp)[id]) sftp.setStatus(id, 'connected');
      else earlyConnected.add(id);
      break;
    case 'sftp-dir-listed':
      sftp.listing(id, 'remote', payload.path, payload.entries);
      break;
    case 'sftp-op-done':
      sftp.opDone(id, payload.ok, payload.error);
      break;
    case 'sftp-disconnected':
      sftp.sessionError(id, payload.reason);
      break;
    case 'file-preview':
      sftp.setPreview(id, payload.path, payload.content);
      break;
    case 'transfer-progress':
      sftp.progress(id, payload.done, payload.total);
      break;
    default:
      break;
  }
}

export const SFTP_EVENTS = [
  'sftp-connected',
  'sftp-dir-listed',
  'sftp-op-done',
  'sftp-disconnected',
  'file-preview',
  'transfer-progress',
];

let subscribed = false;

/** Routes the SFTP page events to the store, once for the whole page. */
export function followSftpEvents() {
  if (subscribed) return;
  subscribed = true;
  for (const name of SFTP_EVENTS) onPageEvent(name, (payload) => applySftpEvent(name, payload));
}
