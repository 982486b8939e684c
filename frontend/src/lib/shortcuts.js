// Keyboard shortcuts of the page frame.

import { writable, get } from 'svelte/store';

/** Whether the focused element takes typed text (shortcuts on plain keys stay off). */
export function isTypingTarget(element) {
  if (!element || typeof element !== 'object') return false;
  const tag = (element.tagName ?? '').toUpperCase();
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return Boolean(element.isContentEditable);
}

function isComposing(event) {
  return event.isComposing === true || event.keyCode === 229;
}

function withModifier(event) {
  return (event.ctrlKey || event.metaKey) && !event.altKey;
}

/**
 * What a key press means to the frame: 'palette', 'sidebar', 'refresh' or null.
 * `context` gives the focused element, and whether the Dashboard is shown and
 * free of dialogs.
 */
export function frameShortcut(event, context) {
  if (event.repeat || isComposing(event)) return null;
  const key = typeof event.key === 'string' ? event.key.toLowerCase() : '';
  if (withModifier(event) && key === 'k') return 'palette';
  if (withModifier(event) && key === 'b') return isTypingTarget(context.focused) ? null : 'sidebar';
  if (key === 'r' && !event.ctrlKey && !event.metaKey && !event.altKey) {
    if (isTypingTarget(context.focused) || !context.dashboardReady) return null;
    return 'refresh';
  }
  return null;
}

/**
 * The Dashboard's hook for the R key: while shown it registers its refresh action
 * and whether one of its dialogs is open.
 */
export const dashboardKeys = writable(null);

export function registerDashboardKeys({ refresh, dialogOpen }) {
  const entry = { refresh, dialogOpen };
  dashboardKeys.set(entry);
  return () => {
    if (get(dashboardKeys) === entry) dashboardKeys.set(null);
  };
}

/**
 * How a tooltip names the chord of the modifier and `key`: "⌘K" where the page runs on
 * macOS (the boot script marks the root with data-os "macos"), "Ctrl+K" elsewhere.
 */
export function chordLabel(key, root = globalThis.document?.documentElement) {
  return root?.getAttribute?.('data-os') === 'macos' ? `⌘${key}` : `Ctrl+${key}`;
}
