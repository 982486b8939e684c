// The shown snippet run: pending entries filled by their results, failures of the
// command, and results that belong to no shown run.
import { afterEach, describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { applySnippetResult, closeSnippetRun, failPendingRun, snippetRun, startSnippetRun } from './snippetRun.js';
import { handleEvent } from './listeners.js';

afterEach(() => closeSnippetRun());

const result = (hostName, ok, output, snippetName = 'df') => ({ hostName, snippetName, ok, output });

describe('snippet run', () => {
  it('fills each host\'s entry as its result arrives, in any order; a missing one stays running', () => {
    startSnippetRun('df', ['a', 'b', 'c']);
    handleEvent('snippet-result', result('c', true, 'out-c'));
    applySnippetResult(result('a', false, 'Connect failed: SSH connection timed out (10 s)'));
    expect(get(snippetRun)).toEqual({
      snippetName: 'df',
      entries: [
        { hostName: 'a', pending: false, ok: false, output: 'Connect failed: SSH connection timed out (10 s)' },
        { hostName: 'b', pending: true, ok: false, output: '' },
        { hostName: 'c', pending: false, ok: true, output: 'out-c' },
      ],
    });
  });

  it('ignores results of another snippet, of unknown hosts, and when no run is shown', () => {
    applySnippetResult(result('a', true, 'x'));
    expect(get(snippetRun)).toBeNull();
    startSnippetRun('df', ['a']);
    applySnippetResult(result('a', true, 'x', 'other'));
    applySnippetResult(result('zz', true, 'x'));
    expect(get(snippetRun).entries[0].pending).toBe(true);
    closeSnippetRun();
    applySnippetResult(result('a', true, 'x'));
    expect(get(snippetRun)).toBeNull();
  });

  it('a failed command fails every pending entry with its text, keeping finished ones', () => {
    startSnippetRun('df', ['a', 'b']);
    applySnippetResult(result('a', true, 'fine'));
    failPendingRun('no matching hosts to execute on');
    expect(get(snippetRun).entries).toEqual([
      { hostName: 'a', pending: false, ok: true, output: 'fine' },
      { hostName: 'b', pending: false, ok: false, output: 'no matching hosts to execute on' },
    ]);
  });

  it('a new run replaces the previous one', () => {
    startSnippetRun('df', ['a']);
    startSnippetRun('up', ['b']);
    expect(get(snippetRun)).toEqual({ snippetName: 'up', entries: [{ hostName: 'b', pending: true, ok: false, output: '' }] });
  });
});
