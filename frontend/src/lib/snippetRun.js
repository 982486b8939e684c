// The snippet run whose results are shown: the snippet's name and one entry per target
// host, pending until its "snippet-result" arrives. It outlives the Snippets screen;
// a new run replaces it and closing the results forgets it.

import { writable } from 'svelte/store';

/** null, or { snippetName, entries: [{ hostName, pending, ok, output }] }. */
export const snippetRun = writable(null);

/** Starts showing a run: one pending entry per host, in the given order. */
export function startSnippetRun(snippetName, hostNames) {
  snippetRun.set({
    snippetName,
    entries: hostNames.map((hostName) => ({ hostName, pending: true, ok: false, output: '' })),
  });
}

/** Fills the first pending entry of the host, when the result is of the shown run. */
export function applySnippetResult(payload) {
  snippetRun.update((run) => {
    if (!run || !payload || payload.snippetName !== run.snippetName) return run;
    const index = run.entries.findIndex((e) => e.pending && e.hostName === payload.hostName);
    if (index < 0) return run;
    const entries = run.entries.slice();
    entries[index] = { hostName: payload.hostName, pending: false, ok: payload.ok === true, output: String(payload.output ?? '') };
    return { ...run, entries };
  });
}

/** Marks every pending entry as failed with the command's error text. */
export function failPendingRun(message) {
  snippetRun.update((run) => {
    if (!run) return run;
    const entries = run.entries.map((e) => (e.pending ? { ...e, pending: false, ok: false, output: message } : e));
    return { ...run, entries };
  });
}

/** Forgets the run: later results are ignored. */
export function closeSnippetRun() {
  snippetRun.set(null);
}
