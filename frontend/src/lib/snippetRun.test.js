// The shown snippet run: pending entries filled by their results, failures of the
// command, and results that belong to no shown run or to another run.
import { afterEach, describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { applySnippetResult, closeSnippetRun, failPendingRun, snippetRun, startSnippetRun } from './snippetRun.js';
import { handleEvent } from './listeners.js';

afterEach(() => closeSnippetRun());

const result = (runId, hostName, ok, output, snippetName = 'df') => ({ hostName, snippetName, ok, output, runId });

describe('snippet run', () => {
  it('fills each host\'s entry as its result arrives, in any order; a missing one stays running', () => {
    const run = startSnippetRun('df', ['a', 'b', 'c']);
    handleEvent('snippet-result', result(run, 'c', true, 'out-c'));
    applySnippetResult(result(run, 'a', false, 'Connect failed: SSH connection timed out (10 s)'));
    expect(get(snippetRun)).toEqual({
      runId: run,
      snippetName: 'df',
      entries: [
        { hostName: 'a', pending: false, ok: false, output: 'Connect failed: SSH connection timed out (10 s)' },
        { hostName: 'b', pending: true, ok: false, output: '' },
        { hostName: 'c', pending: false, ok: true, output: 'out-c' },
      ],
    });
  });

  it('ignores results of another snippet, of unknown hosts, and when no run is shown', () => {
    applySnippetResult(result(1, 'a', true, 'x'));
    expect(get(snippetRun)).toBeNull();
    const run = startSnippetRun('df', ['a']);
    applySnippetResult(result(run, 'a', true, 'x', 'other'));
    applySnippetResult(result(run, 'zz', true, 'x'));
    expect(get(snippetRun).entries[0].pending).toBe(true);
    closeSnippetRun();
    applySnippetResult(result(run, 'a', true, 'x'));
    expect(get(snippetRun)).toBeNull();
  });

  it('a late result of a closed run of the same snippet on the same host stays out of the next run', () => {
    const first = startSnippetRun('df', ['a']);
    closeSnippetRun();
    const second = startSnippetRun('df', ['a']);
    expect(second).not.toBe(first);
    applySnippetResult(result(first, 'a', true, 'FIRST'));
    applySnippetResult({ hostName: 'a', snippetName: 'df', ok: true, output: 'no id' });
    expect(get(snippetRun).entries[0]).toEqual({ hostName: 'a', pending: true, ok: false, output: '' });
    applySnippetResult(result(second, 'a', true, 'SECOND'));
    expect(get(snippetRun).entries[0]).toEqual({ hostName: 'a', pending: false, ok: true, output: 'SECOND' });

    // The rejection of a replaced run's command does not fail the shown one.
    const third = startSnippetRun('df', ['a']);
    failPendingRun(second, 'no matching hosts to execute on');
    expect(get(snippetRun).entries[0].pending).toBe(true);
    failPendingRun(third, 'no matching hosts to execute on');
    expect(get(snippetRun).entries[0].output).toBe('no matching hosts to execute on');
  });

  it('a failed command fails every pending entry with its text, keeping finished ones', () => {
    const run = startSnippetRun('df', ['a', 'b']);
    applySnippetResult(result(run, 'a', true, 'fine'));
    failPendingRun(run, 'no matching hosts to execute on');
    expect(get(snippetRun).entries).toEqual([
      { hostName: 'a', pending: false, ok: true, output: 'fine' },
      { hostName: 'b', pending: false, ok: false, output: 'no matching hosts to execute on' },
    ]);
  });

  it('a new run replaces the previous one', () => {
    startSnippetRun('df', ['a']);
    const run = startSnippetRun('up', ['b']);
    expect(get(snippetRun)).toEqual({ runId: run, snippetName: 'up', entries: [{ hostName: 'b', pending: true, ok: false, output: '' }] });
  });
});
