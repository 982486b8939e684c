// The widget (6.0) brings its scroll bar up to date synchronously for every line the
// buffer scrolls by: during a flood of short lines that costs the page more than
// parsing the output itself (a visible widget parsed 100-column lines with 380 ms of
// main-thread CPU per MiB, 230 ms with the scroll bar brought up to date once per
// frame). This defers that per-line update to the next animation frame, folding all
// of a frame's updates into one. Other updates (resize, buffer switch, the widget's
// own queued ones, which name the line to show) still run at once.
//
// It reaches into the widget's internals, so it checks their shape first and leaves a
// widget it does not recognise as it is. Returns whether it took effect.

export function syncScrollBarOncePerFrame(term, nextFrame) {
  const viewport = term?._core?._viewport;
  if (!viewport || typeof viewport._sync !== 'function' || typeof viewport.queueSync !== 'function') return false;
  const syncNow = viewport._sync.bind(viewport);
  let queued = false;
  viewport._sync = (...args) => {
    // The per-line update passes no line; the widget's own deferred one passes its line.
    if (args.length) return syncNow(...args);
    if (queued) return undefined;
    queued = true;
    nextFrame(() => {
      queued = false;
      syncNow();
    });
    return undefined;
  };
  return true;
}
