// @vitest-environment jsdom
// The Snippets screen as mounted in the page: its states, the form with save and
// rename, deletion, the run dialog and the results filled by "snippet-result".
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import { get } from 'svelte/store';
import Snippets from './Snippets.svelte';
import { fakeTransport } from '../../test/fakeTransport.js';
import { useTransport } from '../../lib/transport.js';
import { hosts, lastError, statuses } from '../../lib/stores.js';
import { streamerMode } from '../../lib/prefs.js';
import { mask } from '../../lib/mask.js';
import { closeSnippetRun, snippetRun } from '../../lib/snippetRun.js';
import { handleEvent } from '../../lib/listeners.js';
import { hostRecord } from '../../test/hostRecord.js';

let native;
let component;
let stored;

const snippet = (name, command, over = {}) => ({ name, command, scope: 'global', ...over });

// A native side that keeps its snippets in `stored`.
function store(over = {}) {
  return {
    list_snippets: () => stored.map((s) => ({ ...s })),
    save_snippet: ({ snippet: s }) => {
      const i = stored.findIndex((x) => x.name === s.name);
      if (i >= 0) stored[i] = s;
      else stored.push(s);
      return null;
    },
    delete_snippet: ({ name }) => {
      stored = stored.filter((x) => x.name !== name);
      return null;
    },
    ...over,
  };
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await tick();
  await new Promise((r) => setTimeout(r, 0));
  flushSync();
};
async function open(list, answers = {}, hostList = []) {
  stored = list;
  native = fakeTransport(store(answers));
  useTransport(native);
  hosts.set(hostList);
  component = mount(Snippets, { target: document.body });
  await settle();
}
const byLabel = (label) => document.querySelector(`[aria-label="${label}"]`);
const dialog = () => document.querySelector('[role="dialog"]');
const button = (text, root = dialog()) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
const field = (name) => dialog().querySelector(`[name="${name}"]`);
const cards = () => [...document.querySelectorAll('article.snippet')].map((c) => c.dataset.snippet);
const names = (name) => native.calls.filter((c) => c.name === name);
// Runs the snippet on one host, ticked in the run dialog.
async function runOn(snippetName, hostName) {
  byLabel(`Run ${snippetName}`).click();
  await settle();
  byLabel(hostName).click();
  flushSync();
  button('Run on 1 host').click();
  await settle();
}
function type(input, value) {
  input.value = value;
  input.dispatchEvent(new Event(input.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
  flushSync();
}

afterEach(() => {
  unmount(component);
  closeSnippetRun();
  hosts.set([]);
  statuses.set({});
  lastError.set(null);
  streamerMode.set(false);
  useTransport(null);
  document.body.innerHTML = '';
});

describe('list', () => {
  it('shows the empty state, then one card per snippet, and the no-match text', async () => {
    await open([]);
    expect(document.querySelector('h1').textContent).toBe('Snippets');
    expect(byLabel('Search snippets').placeholder).toBe('Search snippets…');
    expect(document.querySelector('.empty h2').textContent).toBe('No snippets yet');
    expect(document.querySelector('.empty p').textContent).toBe('Save a command to run it on your hosts in one click.');
    unmount(component);

    await open([
      snippet('restart', 'systemctl restart {{svc}}', { scope: 'host', host: 'web-1', tags: ['ops', 'svc'] }),
      snippet('up', 'uptime', { host: 'db' }),
    ]);
    expect(cards()).toEqual(['restart', 'up']);
    const first = document.querySelector('article.snippet');
    expect([...first.querySelectorAll('.chip')].map((c) => [c.textContent, c.classList.contains('chip-outline')])).toEqual(
      [
        ['host · web-1', false],
        ['ops', true],
        ['svc', true],
      ],
    );
    expect(first.querySelector('.command').textContent).toBe('systemctl restart {{svc}}');
    expect(first.querySelector('.command').title).toBe('systemctl restart {{svc}}');
    expect(first.querySelector('.name').title).toBe('restart');
    expect(byLabel('Run restart').title).toBe('Run restart');
    expect(byLabel('Edit up')).toBeTruthy();
    expect(byLabel('Delete up')).toBeTruthy();
    expect(document.querySelectorAll('article.snippet')[1].querySelector('.chip').textContent).toBe('global');

    type(byLabel('Search snippets'), 'OPS');
    expect(cards()).toEqual(['restart']);
    type(byLabel('Search snippets'), 'zzz');
    expect(document.querySelector('.no-match').textContent).toBe('No snippets match “zzz”.');
  });

  it('a failed load shows its error in place of the list and in the status bar, and Try again reloads', async () => {
    let broken = true;
    await open([snippet('up', 'uptime')], {
      list_snippets: () => {
        if (broken) throw { message: 'Failed to parse /x/snippets.toml' };
        return stored.map((s) => ({ ...s }));
      },
    });
    expect(get(lastError)).toBe('Failed to parse /x/snippets.toml');
    const shown = document.querySelector('.load-error');
    expect(shown.getAttribute('role')).toBe('alert');
    expect(shown.querySelector('h2').textContent).toBe('Snippets could not be loaded');
    expect(shown.querySelector('.load-message').textContent).toBe('Failed to parse /x/snippets.toml');
    expect(document.body.textContent).not.toContain('No snippets yet');
    // No new snippet while the file cannot be read: its save would fail on the same error.
    const add = button('New snippet', document);
    expect(add.disabled).toBe(true);
    add.click();
    await settle();
    expect(dialog()).toBeNull();

    broken = false;
    button('Try again', document).click();
    await settle();
    expect(document.querySelector('.load-error')).toBeNull();
    expect(cards()).toEqual(['up']);
    expect(button('New snippet', document).disabled).toBe(false);
  });
});

describe('form', () => {
  it('adds a snippet with the Name field focused, and checks inside the form', async () => {
    await open([snippet('taken', 'x')]);
    button('New snippet', document).click();
    flushSync();
    expect(byLabel('New snippet').querySelector('h2').textContent).toBe('New snippet');
    expect(document.activeElement).toBe(field('name'));
    expect(field('command').placeholder).toBe('systemctl restart {{service}}');
    expect(dialog().querySelector('.hint').textContent).toBe('Comma-separated names, referenced as {{name}} in the command.');
    const hostLabel = () => field('host').closest('label').querySelector('span').textContent;
    expect(hostLabel()).toBe('Host (optional)');
    type(field('scope'), 'host');
    expect(hostLabel()).toBe('Host (required)');
    type(field('name'), 'new');
    type(field('command'), 'ls {{path}}');
    button('Add snippet').click();
    await settle();
    expect(dialog().querySelector('.error').textContent).toBe("Host is required when scope is 'host'");
    type(field('scope'), 'global');
    type(field('name'), 'taken');
    button('Add snippet').click();
    await settle();
    expect(dialog().querySelector('.error').textContent).toBe('A snippet named "taken" already exists');
    expect(names('save_snippet')).toEqual([]);

    type(field('name'), ' new ');
    type(field('params'), 'path, ');
    button('Add snippet').click();
    await settle();
    expect(names('save_snippet')).toEqual([
      { name: 'save_snippet', args: { snippet: { name: 'new', command: 'ls {{path}}', scope: 'global', params: ['path'] } } },
    ]);
    expect(dialog()).toBeNull();
    expect(cards()).toEqual(['taken', 'new']);
  });

  it('renaming saves under the new name, then deletes the old one', async () => {
    await open([snippet('old', 'uptime', { tags: ['a'] }), snippet('other', 'x')]);
    byLabel('Edit old').click();
    flushSync();
    expect(byLabel('Edit snippet')).toBeTruthy();
    expect(field('tags').value).toBe('a');
    type(field('name'), 'other');
    button('Save').click();
    await settle();
    expect(dialog().querySelector('.error').textContent).toBe('A snippet named "other" already exists');
    type(field('name'), 'renamed');
    button('Save').click();
    await settle();
    expect(native.calls.map((c) => c.name)).toEqual(['list_snippets', 'save_snippet', 'delete_snippet', 'list_snippets']);
    expect(names('delete_snippet')[0].args).toEqual({ name: 'old' });
    expect(cards()).toEqual(['other', 'renamed']);
  });

  it('a failed save keeps the form open with its message', async () => {
    await open([snippet('a', 'b')], {
      save_snippet: () => {
        throw { message: 'Failed to write /x/snippets.toml' };
      },
    });
    byLabel('Edit a').click();
    flushSync();
    button('Save').click();
    await settle();
    expect(dialog().querySelector('.error').textContent).toBe('Failed to write /x/snippets.toml');
    expect(button('Save').disabled).toBe(false);
    expect(get(lastError)).toBeNull();
  });
});

describe('deletion', () => {
  it('asks first, deletes and reloads, and closes after the attempt even when it fails', async () => {
    await open([snippet('a', 'b'), snippet('c', 'd')]);
    byLabel('Delete a').click();
    flushSync();
    expect(byLabel('Delete snippet').querySelector('p').textContent).toBe('Delete “a”? This removes it from snippets.toml.');
    button('Cancel').click();
    flushSync();
    expect(dialog()).toBeNull();
    byLabel('Delete a').click();
    flushSync();
    button('Delete').click();
    await settle();
    expect(dialog()).toBeNull();
    expect(cards()).toEqual(['c']);

    native = fakeTransport({
      delete_snippet: () => {
        throw { message: 'Failed to rename a to b' };
      },
    });
    useTransport(native);
    byLabel('Delete c').click();
    flushSync();
    button('Delete').click();
    await settle();
    expect(dialog()).toBeNull();
    expect(get(lastError)).toBe('Failed to rename a to b');
  });
});

describe('running', () => {
  const hostList = [
    hostRecord({ name: 'web-1', hostname: '10.0.0.1', user: 'ops' }),
    hostRecord({ name: 'db', hostname: 'db.internal', user: 'pg' }),
    hostRecord({ name: 'cache' }),
  ];

  it('asks for the parameters and hosts, runs in ticking order, and shows results as they come', async () => {
    await open([snippet('ls', 'ls {{path}} {{n}}', { scope: 'host', host: 'db', params: ['path', 'n'] })], {}, hostList);
    statuses.set({ db: { kind: 'connected' } });
    byLabel('Run ls').click();
    await settle();
    const run = byLabel('Run snippet');
    expect(run.querySelector('h2').textContent).toBe('Run “ls”');
    expect(run.querySelector('header .mono').textContent).toBe('ls {{path}} {{n}}');
    expect([...run.querySelectorAll('.params label span')].map((s) => s.textContent)).toEqual(['{{path}}', '{{n}}']);
    const inputs = [...run.querySelectorAll('.params input')];
    expect(inputs.map((i) => i.placeholder)).toEqual(['path', 'n']);
    expect(document.activeElement).toBe(inputs[0]);
    expect(run.querySelector('h3:last-of-type').textContent).toBe('Run on 1 of 3');
    expect(byLabel('db').getAttribute('aria-checked')).toBe('true');
    expect(byLabel('db').querySelector('.dot').dataset.tone).toBe('ok');
    expect(byLabel('web-1').querySelector('.address').textContent).toBe('ops@10.0.0.1');
    expect(button('Run on 1 host')).toBeTruthy();

    type(inputs[0], ' /var/log ');
    byLabel('cache').click();
    byLabel('db').click();
    byLabel('web-1').click();
    byLabel('db').click();
    flushSync();
    expect(button('Run on 3 hosts')).toBeTruthy();
    button('Run on 3 hosts').click();
    await settle();
    const runId = get(snippetRun).runId;
    expect(names('execute_snippet')).toEqual([
      {
        name: 'execute_snippet',
        args: { snippetName: 'ls', hostNames: ['cache', 'web-1', 'db'], params: { path: ' /var/log ', n: '' }, runId },
      },
    ]);
    const results = byLabel('Snippet results');
    expect(results.querySelector('h2').textContent).toBe('Results — “ls”');
    expect([...results.querySelectorAll('.entry')].map((e) => e.dataset.host)).toEqual(['cache', 'web-1', 'db']);
    expect(byLabel('cache running')).toBeTruthy();
    expect(results.querySelector('.running').textContent).toBe('Running…');

    handleEvent('snippet-result', { hostName: 'db', snippetName: 'ls', ok: true, output: 'a\nb\n', runId });
    handleEvent('snippet-result', { hostName: 'cache', snippetName: 'ls', ok: false, output: 'Connect failed: refused', runId });
    handleEvent('snippet-result', { hostName: 'web-1', snippetName: 'other', ok: true, output: 'no', runId });
    handleEvent('snippet-result', { hostName: 'web-1', snippetName: 'ls', ok: true, output: 'an earlier run', runId: runId - 1 });
    flushSync();
    expect(byLabel('db ok')).toBeTruthy();
    expect(byLabel('cache failed')).toBeTruthy();
    expect(byLabel('web-1 running')).toBeTruthy();
    const entry = (host) => results.querySelector(`.entry[data-host="${host}"]`);
    expect(entry('db').querySelector('pre').textContent).toBe('a\nb\n');
    expect(entry('db').querySelector('.state').textContent).toBe('OK');
    expect(entry('cache').querySelector('pre').classList.contains('failed')).toBe(true);
    expect(entry('cache').querySelector('.state').textContent).toBe('FAILED');

    handleEvent('snippet-result', { hostName: 'web-1', snippetName: 'ls', ok: true, output: ' \n\n', runId });
    flushSync();
    expect(entry('web-1').querySelector('.empty').textContent).toBe('(no output)');

    button('Close').click();
    flushSync();
    expect(byLabel('Snippet results')).toBeNull();
    expect(get(snippetRun)).toBeNull();
  });

  it('a host not in the inventory leaves nothing ticked; no hosts at all says so; masked in streamer mode', async () => {
    await open([snippet('x', 'uptime', { scope: 'host', host: 'gone' })], {}, hostList);
    streamerMode.set(true);
    byLabel('Run x').click();
    await settle();
    expect(document.querySelectorAll('[role="checkbox"][aria-checked="true"]').length).toBe(0);
    expect(button('Run on 0 hosts').disabled).toBe(true);
    expect(dialog().querySelector('.params')).toBeNull();
    expect(byLabel('db').querySelector('.address').textContent).toBe(`pg@${mask('db.internal', true)}`);
    button('Cancel').click();
    flushSync();
    hosts.set([]);
    byLabel('Run x').click();
    await settle();
    expect(dialog().querySelector('.none').textContent).toBe('No hosts configured.');
    expect(dialog().querySelector('h3').textContent).toBe('Run on 0 of 0');
  });

  it('a refused run fails every pending entry and goes to the status bar', async () => {
    await open(
      [snippet('x', 'uptime')],
      {
        execute_snippet: () => {
          throw { message: 'no matching hosts to execute on' };
        },
      },
      hostList,
    );
    await runOn('x', 'db');
    expect(get(lastError)).toBe('no matching hosts to execute on');
    expect(byLabel('db failed')).toBeTruthy();
    expect(dialog().querySelector('pre').textContent).toBe('no matching hosts to execute on');
  });

  it('the results outlive the screen and come back with what arrived meanwhile', async () => {
    await open([snippet('x', 'uptime')], {}, hostList);
    await runOn('x', 'db');
    const { runId } = get(snippetRun);
    unmount(component);
    handleEvent('snippet-result', { hostName: 'db', snippetName: 'x', ok: true, output: 'up 3 days', runId });
    component = mount(Snippets, { target: document.body });
    await settle();
    expect(byLabel('db ok')).toBeTruthy();
  });
});
