// Path joining and byte formatting of the file-transfer panes.

/** A remote directory joined with a name: one "/" between them. */
export function joinRemote(dir, name) {
  return dir.endsWith('/') ? `${dir}${name}` : `${dir}/${name}`;
}

/** A local directory joined with a name, with "\" for paths written with backslashes only. */
export function joinLocal(dir, name) {
  const sep = dir.includes('\\') && !dir.includes('/') ? '\\' : '/';
  return dir.endsWith(sep) ? `${dir}${name}` : `${dir}${sep}${name}`;
}

/**
 * Why a name the server gave may not become a file in the local folder, or null when it
 * may: a download writes exactly one new entry of the folder shown, never a path below
 * or beside it.
 */
export function downloadNameProblem(name) {
  const text = String(name ?? '');
  if (text.includes('/') || text.includes('\\')) {
    return `Refused to download "${text}": a file name may not hold "/" or "\\"`;
  }
  if (text === '' || text === '.' || text === '..') return `Refused to download "${text}": not a file name`;
  return null;
}

/**
 * Why the page may not act on a listed entry, or null when it may. A name that is not
 * valid UTF-8 reaches the page with U+FFFD in place of each bad byte: sent back, its
 * path names no file, or another one (a name that holds U+FFFD itself, or another bad
 * name that reads the same), so such an entry is shown but never opened, previewed or
 * marked. `verb` says what was asked ("open", "mark").
 */
export function unreadableNameProblem(verb, entry) {
  const name = String(entry?.name ?? '');
  if (!name.includes('\uFFFD') && !String(entry?.path ?? '').includes('\uFFFD')) return null;
  return `Cannot ${verb} “${name}”: its name is not valid UTF-8`;
}

const UNITS = ['KB', 'MB', 'GB', 'TB'];

/** "1023 B", "1.0 KB", "10 KB", "2.3 MB". */
export function formatBytes(n) {
  const bytes = Number(n) || 0;
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${UNITS[unit]}`;
}
