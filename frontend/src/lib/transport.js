// Access to the page's low-level native interface (`window.__CORVANE__`: invoke,
// listen, Channel). Unit tests install a stand-in with `useTransport`; the running
// program always uses the global the desktop shell injects.

let installed = null;

export function useTransport(transport) {
  installed = transport;
}

export function transport() {
  const t = installed ?? globalThis.__CORVANE__;
  if (!t) throw new Error('The native interface is not available');
  return t;
}

export function hasTransport() {
  return Boolean(installed ?? globalThis.__CORVANE__);
}
