// The snippet run whose results are shown: the run's id, the snippet's name and one
// entry per target host, pending until its "snippet-result" arrives. It outlives the
// Snippets screen; a new run replaces it and closing the results forgets it.
//
// Every run gets an id of its own, sent with execute_snippet and carried back by each
// of its results: a late result of a closed or replaced run (even one of the same
// snippet on the same hosts) never lands in the dialog of another.

import { writable } from 'svelte/store';

/** null, or { runId, snippetName, entries: [{ hostName, pending, ok, output }] }. */
export const snippetRun = writable(null);

// Ids start at a random point, so that a run started before a reload of the page
// cannot share its id with one started after it.
let nextRunId = 1 + Math.floor(Math.random() * 2 ** 40);

/** Starts showing a run: one pending entry per host, in the given order. Returns its id. */
export function startSnippetRun(snippetName, hostNames) {
  const runId = nextRunId++;
  snippetRun.set({
    runId,
    snippetName,
    entries: hostNames.map((hostName) => ({ hostName, pending: true, ok: false, output: '' })),
  });
  return runId;
}

/** Fills the first pending entry of the host, when the result is of the shown run. */
export function applySnippetResult(payload) {
  snippetRun.update((run) => {
    if (!run || !payload || payload.runId !== run.runId || payload.snippetName !== run.snippetName) return run;
    const index = run.entries.findIndex((e) => e.pending && e.hostName === payload.hostName);
    if (index < 0) return run;
    const entries = run.entries.slice();
    entries[index] = { hostName: payload.hostName, pending: false, ok: payload.ok === true, output: String(payload.output ?? '') };
    return { ...run, entries };
  });
}

/** Marks every pending entry of the run as failed with the command's error text. */
export function failPendingRun(runId, message) {
  snippetRun.update((run) => {
    if (!run || run.runId !== runId) return run;
    const entries = run.entries.map((e) => (e.pending ? { ...e, pending: false, ok: false, output: message } : e));
    return { ...run, entries };
  });
}

/** Forgets the run: later results are ignored. */
export function closeSnippetRun() {
  snippetRun.set(null);
}
