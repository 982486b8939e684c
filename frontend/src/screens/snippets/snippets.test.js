// The Snippets screen's logic: search, the form's check and record, duplicates, and
// the run dialog's ticks and parameter values.
import { describe, expect, it } from 'vitest';
import {
  buildSnippet,
  duplicateSnippetError,
  filterSnippets,
  hasText,
  initialSnippetForm,
  initialTicks,
  runButtonText,
  runParams,
  scopeChip,
  toggleTick,
} from './snippets.js';

const s = (name, command, over = {}) => ({ name, command, scope: 'global', ...over });
const form = (over = {}) => ({ ...initialSnippetForm(null), name: 'n', command: 'c', ...over });

describe('search', () => {
  const list = [s('Deploy', 'git pull'), s('disk', 'df -h', { tags: ['Ops'] }), s('up', 'uptime')];
  it.each([
    ['', ['Deploy', 'disk', 'up']],
    ['   ', ['Deploy', 'disk', 'up']],
    [' deploy ', ['Deploy']],
    ['DF', ['disk']],
    ['ops', ['disk']],
    ['ti', ['up']],
    ['PULL', ['Deploy']],
    ['nothing', []],
  ])('%j shows %j', (text, names) => expect(filterSnippets(list, text).map((x) => x.name)).toEqual(names));
});

describe('cards', () => {
  it('shows the host chip only for a host scope with a host', () => {
    expect(scopeChip(s('a', 'b', { scope: 'host', host: 'web-1' }))).toBe('host · web-1');
    expect(scopeChip(s('a', 'b', { scope: 'host' }))).toBe('global');
    expect(scopeChip(s('a', 'b', { host: 'web-1' }))).toBe('global');
  });
});

describe('form', () => {
  it('starts empty and global, or from the snippet with lists joined', () => {
    expect(initialSnippetForm(null)).toEqual({ name: '', command: '', scope: 'global', host: '', tags: '', params: '' });
    expect(initialSnippetForm(s('a', 'ls {{p}}', { scope: 'host', host: 'h', tags: ['x', 'y'], params: ['p'] }))).toEqual(
      { name: 'a', command: 'ls {{p}}', scope: 'host', host: 'h', tags: 'x, y', params: 'p' },
    );
  });

  it.each([
    [{ name: ' ', command: '' }, 'Name cannot be empty'],
    [{ command: '  ', scope: 'host' }, 'Command cannot be empty'],
    [{ scope: 'host', host: '  ' }, "Host is required when scope is 'host'"],
  ])('%o -> %s', (over, error) => expect(buildSnippet(form(over))).toEqual({ error }));

  it('builds the record trimmed, optional fields only when not empty', () => {
    expect(buildSnippet(form({ name: ' a ', command: ' ls \n', tags: ' , ', params: '' }))).toEqual({
      snippet: { name: 'a', command: 'ls', scope: 'global' },
    });
    expect(buildSnippet(form({ host: ' web ', tags: 'x, ,y', params: ' path ,svc' }))).toEqual({
      snippet: { name: 'n', command: 'c', scope: 'global', host: 'web', tags: ['x', 'y'], params: ['path', 'svc'] },
    });
  });

  it('refuses a name another snippet has, exactly, but not its own', () => {
    const list = [s('a', '1'), s('b', '2')];
    expect(duplicateSnippetError(list, 'b', null)).toBe('A snippet named "b" already exists');
    expect(duplicateSnippetError(list, 'b', 'a')).toBe('A snippet named "b" already exists');
    expect(duplicateSnippetError(list, 'a', 'a')).toBeNull();
    expect(duplicateSnippetError(list, 'B', 'a')).toBeNull();
  });
});

describe('run dialog', () => {
  const hostList = [{ name: 'web-1' }, { name: 'db' }];
  it('ticks the snippet\'s own host only when it is listed', () => {
    expect(initialTicks(s('a', 'b', { scope: 'host', host: 'db' }), hostList)).toEqual(['db']);
    expect(initialTicks(s('a', 'b', { scope: 'host', host: 'gone' }), hostList)).toEqual([]);
    expect(initialTicks(s('a', 'b', { host: 'db' }), hostList)).toEqual([]);
  });
  it('keeps the ticking order; a host ticked again goes last', () => {
    let t = toggleTick([], 'a');
    t = toggleTick(t, 'b');
    t = toggleTick(t, 'a');
    t = toggleTick(t, 'a');
    expect(t).toEqual(['b', 'a']);
  });
  it('sends every declared parameter as typed, empty when left blank', () => {
    expect(runParams(s('a', 'b', { params: ['path', 'n'] }), { path: ' /var/log ', extra: 'x' })).toEqual({
      path: ' /var/log ',
      n: '',
    });
    expect(runParams(s('a', 'b'), { path: 'x' })).toEqual({});
  });
  it('words the run button by count, and treats blank output as none', () => {
    expect([0, 1, 2].map(runButtonText)).toEqual(['Run on 0 hosts', 'Run on 1 host', 'Run on 2 hosts']);
    expect(hasText(' \n\t\n')).toBe(false);
    expect(hasText('x')).toBe(true);
  });
});
