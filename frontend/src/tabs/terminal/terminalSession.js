// One terminal tab's life: load and create the widget, open the native session
// with a byte channel for its output, send input and size changes, and release
// everything at tear-down. The view (TerminalTab.svelte) supplies the container
// and the page's stores; tests supply stand-ins for all of it.

import { shouldFade } from './fade.js';
import { createInputChain, encodeBinary, encodeText } from './input.js';
import { createOutputWriter } from './outputWriter.js';
import { isPageKey } from './pageKeys.js';
import { syncScrollBarOncePerFrame } from './scrollSync.js';
import { paletteFor, widgetOptions } from './widgetOptions.js';

const DEFAULT_COLS = 80;
const DEFAULT_ROWS = 24;

/**
 * deps:
 *   hostName, container (the widget's element)
 *   api: { terminalOpen, terminalWrite, terminalResize, terminalClose }
 *   loadWidget(): Promise<{ Terminal, FitAddon }>
 *   createChannel(): a byte channel with `onmessage`
 *   isActive(): whether the tab is shown
 *   setStatus(status), setTermId(id), takeEarlyExit(id) -> bool, closeTab()
 *   reportError(message)
 *   theme: { current(): 'light'|'dark', watch(cb) -> stop }
 *   nextFrame(cb), observeSize(element, cb) -> stop
 *   setFade(shown)
 *   yieldTurn(fn) (optional): runs fn after the page's pending work (output slices)
 */
// Observers are test and benchmark hooks: one that throws must not stop the output.
function notify(observers, ...args) {
  for (const observe of observers) {
    try {
      observe(...args);
    } catch {
      // the observer's own fault
    }
  }
}

export function createTerminalSession(deps) {
  let term = null;
  let fit = null;
  let writer = null;
  let sessionId = null;
  let tornDown = false;
  let firstOutputSeen = false;
  let ready = false;
  let fadeShown = false;
  let fitScheduled = false;
  let outputBytes = 0;
  let arrivedBytes = 0;
  let channelId = null;
  const outputObservers = new Set();
  const inputObservers = new Set();
  const stops = [];

  const input = createInputChain({
    write: (id, bytes) => deps.api.terminalWrite(id, bytes),
    sessionId: () => sessionId,
    live: () => !tornDown,
    onChunk: (size) => notify(inputObservers, size),
  });

  function updateFade() {
    if (!term || tornDown) return;
    const shown = shouldFade(term.buffer.active);
    if (shown !== fadeShown) {
      fadeShown = shown;
      deps.setFade(shown);
    }
  }

  function sendInput(bytes) {
    if (bytes.length === 0 || sessionId === null || tornDown) return;
    input.push(bytes);
  }

  function fitNow() {
    if (!term || tornDown || !deps.isActive()) return;
    try {
      fit.fit();
    } catch {
      return;
    }
    if (sessionId !== null) deps.api.terminalResize(sessionId, term.cols, term.rows).catch(() => {});
  }

  function scheduleFit() {
    if (fitScheduled) return;
    fitScheduled = true;
    deps.nextFrame(() => {
      fitScheduled = false;
      fitNow();
    });
  }

  // Messages that arrive together (one fetch answer of the channel) are joined and go to
  // the widget through the output writer, in slices of a few milliseconds of its work
  // each, so a flood never holds the page (or the other tabs) for long.
  let gathered = null;

  function writeGathered() {
    const { parts, resolve } = gathered;
    gathered = null;
    if (tornDown || !term) return resolve();
    let joined = parts[0];
    if (parts.length > 1) {
      joined = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
      let at = 0;
      for (const p of parts) {
        joined.set(p, at);
        at += p.length;
      }
    }
    writer.write(joined).then(() => {
      outputBytes += joined.length;
      for (const p of parts) notify(outputObservers, 'processed', p);
      updateFade();
      resolve();
    });
  }

  // Settles once the widget has processed the message: the channel fetches more only
  // then, so the widget's backlog stays within one batch however fast the host writes.
  function onOutput(message) {
    if (tornDown || !term) return undefined;
    if (!firstOutputSeen) {
      firstOutputSeen = true;
      deps.setStatus('connected');
    }
    const bytes = message instanceof Uint8Array ? message : new Uint8Array(message);
    arrivedBytes += bytes.length;
    notify(outputObservers, 'arrived', bytes);
    if (!gathered) {
      gathered = { parts: [], resolve: null, done: null };
      gathered.done = new Promise((resolve) => (gathered.resolve = resolve));
      queueMicrotask(writeGathered);
    }
    gathered.parts.push(bytes);
    return gathered.done;
  }

  async function open() {
    try {
      const { Terminal, FitAddon } = await deps.loadWidget();
      if (tornDown) return;

      term = new Terminal(widgetOptions(deps.theme.current()));
      fit = new FitAddon();
      term.loadAddon(fit);
      // The palette's chord goes to the page, not to the shell.
      term.attachCustomKeyEventHandler((event) => !isPageKey(event));
      term.open(deps.container);
      syncScrollBarOncePerFrame(term, deps.nextFrame);
      writer = createOutputWriter(term, deps.yieldTurn ? { yieldTurn: deps.yieldTurn } : {});
      const scroll = term.onScroll(updateFade);
      stops.push(() => scroll.dispose());
      stops.push(deps.theme.watch((theme) => (term.options.theme = { ...paletteFor(theme) })));

      const channel = deps.createChannel();
      channel.onmessage = onOutput;
      channelId = channel.id ?? null;

      fitNow();

      const id = await deps.api.terminalOpen(
        deps.hostName,
        term.cols || DEFAULT_COLS,
        term.rows || DEFAULT_ROWS,
        channel,
      );
      if (tornDown) {
        deps.api.terminalClose(id).catch(() => {});
        return;
      }
      sessionId = id;
      deps.setTermId(id);
      if (deps.takeEarlyExit(id)) {
        deps.closeTab();
        return;
      }

      const typed = term.onData((text) => sendInput(encodeText(text)));
      const binary = term.onBinary((text) => sendInput(encodeBinary(text)));
      stops.push(() => typed.dispose(), () => binary.dispose());
      stops.push(deps.observeSize(deps.container, scheduleFit));

      ready = true;
      if (deps.isActive()) term.focus();
    } catch (err) {
      deps.reportError(err instanceof Error ? err.message : String(err?.message ?? err));
      deps.setStatus('failed');
    }
  }

  /** The tab has just been shown. */
  function activate() {
    if (!ready || tornDown) return;
    deps.nextFrame(() => {
      if (tornDown) return;
      fitNow();
      term.focus();
      updateFade();
    });
  }

  function teardown() {
    if (tornDown) return;
    tornDown = true;
    while (stops.length) {
      try {
        stops.pop()();
      } catch {
        // nothing left to release
      }
    }
    if (sessionId !== null) deps.api.terminalClose(sessionId).catch(() => {});
    if (term) term.dispose();
  }

  return {
    open,
    activate,
    teardown,
    /** Queues input as if typed (used by the view's tests). */
    sendInput,
    inputIdle: () => input.idle(),
    get sessionId() {
      return sessionId;
    },
    /** The id of the byte channel the output arrives on (null before it exists). */
    get channelId() {
      return channelId;
    },
    get widget() {
      return term;
    },
    /**
     * Calls `observe(stage, bytes)` for each output message as it arrives
     * ('arrived') and once the widget has processed it ('processed'); returns the
     * function that stops observing.
     */
    observeOutput(observe) {
      outputObservers.add(observe);
      return () => outputObservers.delete(observe);
    },
    /** Calls `observe(size)` for each input chunk sent; returns the function that stops. */
    observeInput(observe) {
      inputObservers.add(observe);
      return () => inputObservers.delete(observe);
    },
    /** Output bytes the widget has finished processing. */
    get outputBytes() {
      return outputBytes;
    },
    /** Output bytes handed to the widget and not yet processed. */
    get backlogBytes() {
      return arrivedBytes - outputBytes;
    },
  };
}
