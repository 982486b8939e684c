// The behaviour of one file-transfer tab, apart from its view: opening the native
// session, listing both panes, previews, the one-at-a-time operation queue with the
// refresh after a batch, and the tear-down.
//
//   const tab = createSftpTab({ hostName, api, store: sftp, homeDir, setStatus, reportError });
//   tab.open();   ...   tab.teardown();
//   $tab.sessionId, $tab.openError   (a readable of the tab's own state)

import { get, writable } from 'svelte/store';
import { downloadNameProblem, joinLocal, joinRemote, unreadableNameProblem } from './paths.js';

const message = (err) => (err && typeof err.message === 'string' ? err.message : String(err));

export function createSftpTab({ hostName, api, store, homeDir, setStatus, reportError }) {
  const own = writable({ sessionId: null, openError: null });
  let sessionId = null;
  let tornDown = false;
  let queue = [];
  let lastStatus = null;
  let unsubscribe = () => {};

  const record = () => (sessionId === null ? null : (get(store)[sessionId] ?? null));

  async function listLocal(path) {
    store.beginLoading(sessionId, 'local');
    try {
      const entries = await api.listLocalDir(path);
      store.listing(sessionId, 'local', path, entries);
    } catch (err) {
      store.paneError(sessionId, 'local', message(err));
    }
  }

  async function listRemote(path) {
    store.beginLoading(sessionId, 'remote');
    try {
      await api.sftpList(sessionId, path);
    } catch (err) {
      store.paneError(sessionId, 'remote', message(err));
    }
  }

  const list = (which, path) => (which === 'local' ? listLocal(path) : listRemote(path));

  async function start(op) {
    store.pushOp(sessionId, { kind: op.kind, name: op.name, refresh: op.refresh });
    try {
      await op.call();
    } catch (err) {
      reportError(message(err));
      store.opDone(sessionId, false, message(err));
    }
  }

  // Runs after every change of the store: the tab's status, the next operation, and
  // the refresh once a batch is over.
  function onChange() {
    const r = record();
    if (!r) return;
    if (r.status !== lastStatus) {
      lastStatus = r.status;
      setStatus(r.status);
    }
    if (r.pending.length === 0 && queue.length > 0) {
      const [next, ...rest] = queue;
      queue = rest;
      start(next);
      return;
    }
    if (r.pending.length === 0 && queue.length === 0 && r.refresh) {
      const which = r.refresh;
      store.clearRefresh(sessionId);
      if (which === 'local' || which === 'both') listLocal(r.local.path);
      if (which === 'remote' || which === 'both') listRemote(r.remote.path);
    }
  }

  function add(ops) {
    const r = record();
    if (!r || ops.length === 0) return;
    if (queue.length === 0 && r.pending.length === 0) store.clearError(sessionId);
    queue = [...queue, ...ops];
    onChange();
  }

  // The marked entries of a pane, in listing order, each path once (a listing may name
  // an entry twice).
  const markedEntries = (p) => {
    const seen = new Set();
    return p.entries.filter((e) => {
      if (e.name === '..' || !p.marked.has(e.path) || seen.has(e.path)) return false;
      seen.add(e.path);
      return true;
    });
  };

  // Reports why an entry may not be acted on; true when it may.
  function usable(verb, entry) {
    const problem = unreadableNameProblem(verb, entry);
    if (problem) reportError(problem);
    return problem === null;
  }

  return {
    subscribe: own.subscribe,

    async open() {
      let home = '/';
      try {
        const dir = await homeDir();
        if (typeof dir === 'string' && dir !== '') home = dir;
      } catch {
        // no home folder: the local pane starts at the root
      }
      let id;
      try {
        id = await api.sftpOpen(hostName);
      } catch (err) {
        setStatus('failed');
        own.set({ sessionId: null, openError: message(err) });
        reportError(message(err));
        return;
      }
      if (tornDown) {
        api.sftpClose(id).catch(() => {});
        return;
      }
      sessionId = id;
      store.open(id, hostName);
      unsubscribe = store.subscribe(() => onChange());
      own.set({ sessionId: id, openError: null });
      listLocal(home);
      listRemote('/');
    },

    navigate(which, path) {
      if (sessionId === null) return;
      list(which, path);
    },

    /** Lists a directory entry of a pane (".." included) in that pane. */
    enter(which, entry) {
      if (sessionId === null || !usable('open', entry)) return;
      list(which, entry.path);
    },

    async preview(which, entry) {
      if (sessionId === null || !usable('open', entry)) return;
      if (which === 'local') {
        try {
          const content = await api.previewLocalFile(entry.path);
          store.setPreview(sessionId, entry.path, content);
        } catch (err) {
          reportError(message(err));
        }
        return;
      }
      try {
        await api.sftpPreview(sessionId, entry.path);
      } catch (err) {
        reportError(message(err));
      }
    },

    upload() {
      const r = record();
      if (!r) return;
      const remoteDir = r.remote.path;
      const id = sessionId;
      add(
        markedEntries(r.local)
          .filter((e) => !e.isDir)
          .map((e) => ({
            kind: 'upload',
            name: e.name,
            refresh: 'remote',
            call: () => api.sftpUpload(id, e.path, joinRemote(remoteDir, e.name)),
          })),
      );
    },

    download() {
      const r = record();
      if (!r) return;
      const localDir = r.local.path;
      const id = sessionId;
      add(
        markedEntries(r.remote)
          .filter((e) => !e.isDir)
          .map((e) => ({
            kind: 'download',
            name: e.name,
            refresh: 'local',
            call: () => {
              const problem = downloadNameProblem(e.name);
              if (problem) return Promise.reject(new Error(problem));
              return api.sftpDownload(id, joinLocal(localDir, e.name), e.path);
            },
          })),
      );
    },

    deleteMarked() {
      const r = record();
      if (!r) return;
      const id = sessionId;
      add(
        markedEntries(r.remote).map((e) => ({
          kind: 'delete',
          name: e.name,
          refresh: 'remote',
          call: () => api.sftpDelete(id, e.path),
        })),
      );
    },

    mkdir(text) {
      const r = record();
      const name = String(text ?? '').trim();
      if (!r || name === '') return;
      const id = sessionId;
      const path = joinRemote(r.remote.path, name);
      add([{ kind: 'mkdir', refresh: 'remote', call: () => api.sftpMkdir(id, path) }]);
    },

    rename(entry, text) {
      const r = record();
      const name = String(text ?? '').trim();
      if (!r || !entry || name === '') return;
      const id = sessionId;
      const to = joinRemote(r.remote.path, name);
      add([{ kind: 'rename', refresh: 'remote', call: () => api.sftpRename(id, entry.path, to) }]);
    },

    toggleMark(which, entry) {
      if (sessionId !== null && usable('mark', entry)) store.toggleMark(sessionId, which, entry.path);
    },
    clearPreview() {
      if (sessionId !== null) store.clearPreview(sessionId);
    },

    teardown() {
      if (tornDown) return;
      tornDown = true;
      unsubscribe();
      if (sessionId !== null) {
        api.sftpClose(sessionId).catch(() => {});
        store.remove(sessionId);
      }
    },
  };
}
