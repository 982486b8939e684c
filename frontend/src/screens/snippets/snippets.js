// The Snippets screen's logic: the search filter, the snippet form's values and
// check, and the run dialog's choice of hosts and parameter values.

import { splitList } from '../dashboard/hostForm.js';

/** The snippets whose name, command or a tag holds the search text, in list order. */
export function filterSnippets(list, search) {
  const needle = String(search ?? '').trim().toLowerCase();
  if (needle === '') return list;
  return list.filter(
    (s) =>
      s.name.toLowerCase().includes(needle) ||
      s.command.toLowerCase().includes(needle) ||
      (s.tags ?? []).some((tag) => tag.toLowerCase().includes(needle)),
  );
}

/** The scope chip of a card. */
export function scopeChip(snippet) {
  return snippet.scope === 'host' && snippet.host ? `host · ${snippet.host}` : 'global';
}

/** The form's starting values: all empty and global for a new snippet. */
export function initialSnippetForm(snippet) {
  if (!snippet) return { name: '', command: '', scope: 'global', host: '', tags: '', params: '' };
  return {
    name: snippet.name,
    command: snippet.command,
    scope: snippet.scope === 'host' ? 'host' : 'global',
    host: snippet.host ?? '',
    tags: (snippet.tags ?? []).join(', '),
    params: (snippet.params ?? []).join(', '),
  };
}

/** Checks the form and builds the SnippetDto: { snippet } or { error }. */
export function buildSnippet(form) {
  const name = form.name.trim();
  if (name === '') return { error: 'Name cannot be empty' };
  const command = form.command.trim();
  if (command === '') return { error: 'Command cannot be empty' };
  const scope = form.scope === 'host' ? 'host' : 'global';
  const host = form.host.trim();
  if (scope === 'host' && host === '') return { error: "Host is required when scope is 'host'" };
  const tags = splitList(form.tags);
  const params = splitList(form.params);
  const snippet = { name, command, scope };
  if (host !== '') snippet.host = host;
  if (tags.length > 0) snippet.tags = tags;
  if (params.length > 0) snippet.params = params;
  return { snippet };
}

/**
 * The refusal of a name that another stored snippet has (one other than the name
 * the form was opened with, `openedAs`, null for a new snippet), or null.
 */
export function duplicateSnippetError(list, name, openedAs) {
  const taken = list.some((s) => s.name === name && s.name !== openedAs);
  return taken ? `A snippet named "${name}" already exists` : null;
}

/** The host names ticked when the run dialog opens: the snippet's own host, if listed. */
export function initialTicks(snippet, hostList) {
  if (snippet.scope === 'host' && snippet.host && hostList.some((h) => h.name === snippet.host)) return [snippet.host];
  return [];
}

/** Ticks or unticks a host; a host ticked again goes to the end. */
export function toggleTick(ticked, name) {
  return ticked.includes(name) ? ticked.filter((n) => n !== name) : [...ticked, name];
}

/** The run button's text. */
export function runButtonText(count) {
  return count === 1 ? 'Run on 1 host' : `Run on ${count} hosts`;
}

/** The params argument: one member per declared parameter, as typed, empty when left blank. */
export function runParams(snippet, values) {
  const out = {};
  for (const name of snippet.params ?? []) out[name] = values[name] ?? '';
  return out;
}

/** Whether an output has anything but blanks and line breaks. */
export function hasText(output) {
  return typeof output === 'string' && output.trim() !== '';
}
