// Keys that belong to the page even while a terminal has focus. The widget handles
// (and stops) every key it sees, so these are kept from it and reach the page's own
// shortcut handler instead of the remote shell.

/** Ctrl+K or Cmd+K, either case, without Alt: the command palette. */
export function isPageKey(event) {
  const key = typeof event.key === 'string' ? event.key.toLowerCase() : '';
  return (event.ctrlKey || event.metaKey) && !event.altKey && key === 'k';
}
