// The page theme as the terminal sees it: the root element's `data-theme`, which
// the theme preference keeps up to date ("light" or "dark").

function readTheme(root) {
  return root?.getAttribute?.('data-theme') === 'light' ? 'light' : 'dark';
}

/** The current page theme. */
export function currentPageTheme(doc = globalThis.document) {
  return readTheme(doc?.documentElement);
}

/**
 * Calls `onChange(theme)` whenever the page theme changes; returns the function
 * that stops watching.
 */
export function watchPageTheme(onChange, doc = globalThis.document) {
  const root = doc?.documentElement;
  if (!root || typeof MutationObserver === 'undefined') return () => {};
  let last = readTheme(root);
  const observer = new MutationObserver(() => {
    const now = readTheme(root);
    if (now !== last) {
      last = now;
      onChange(now);
    }
  });
  observer.observe(root, { attributes: true, attributeFilter: ['data-theme'] });
  return () => observer.disconnect();
}
