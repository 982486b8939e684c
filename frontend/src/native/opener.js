// The URL opener's link-click rule: a primary-button click that the page has not
// cancelled, without Meta or Alt, on the nearest anchor with an address, when the
// anchor's target is "_blank" or Ctrl or Shift is held, and the address's scheme is
// http:, https:, mailto: or tel:, is cancelled in the page and the address is opened
// with the system's default handler. Every other click is left to the page.

const SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

/** The address the rule opens for this click, or null when the click is left to the page. */
export function externalLinkOf(event) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return null;
  const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
  const anchor = path.find((el) => el && el.tagName === 'A');
  if (!anchor) return null;
  const href = anchor.href;
  if (!href) return null;
  if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return null;
  let url;
  try {
    url = new URL(href);
  } catch {
    return null;
  }
  return SCHEMES.has(url.protocol) ? url.href : null;
}

export function installLinkRule(target, openUrl) {
  // Listens on the bubbling phase so that page handlers can cancel the click first.
  target.addEventListener('click', (event) => {
    const url = externalLinkOf(event);
    if (url === null) return;
    event.preventDefault();
    openUrl(url).catch(() => {});
  });
}
