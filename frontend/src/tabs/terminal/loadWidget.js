// The terminal widget and its fit add-on are loaded the first time a terminal tab
// opens, not with the page.

let loading = null;

/** Resolves to { Terminal, FitAddon }. */
export function loadWidget() {
  if (loading === null) {
    loading = import('./widget.js').catch((err) => {
      loading = null;
      throw err;
    });
  }
  return loading;
}
