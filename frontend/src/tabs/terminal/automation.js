// A read-only view of the open terminal tabs for the program's end-to-end tests and
// benchmarks, which drive the page through WebDriver: per tab, its widget, its
// session id, how many output bytes the widget has finished processing, and a way
// to observe output messages as they arrive and once they are processed, and the
// input chunks as they are sent. Only a page under WebDriver (the program started
// with --automation, where WebKit sets navigator.webdriver) or under the page's own
// tests has it; otherwise nothing is exposed.

const tabs = new Map();

function driven() {
  return import.meta.env.MODE === 'test' || globalThis.navigator?.webdriver === true;
}

function registry() {
  if (typeof window !== 'undefined' && !window.__corvaneTerminals) {
    Object.defineProperty(window, '__corvaneTerminals', { value: tabs, enumerable: false });
  }
  return tabs;
}

/** Adds a tab's entry; returns the function that removes it. */
export function exposeTerminal(tabId, session) {
  if (!driven()) return () => {};
  const entry = {
    get widget() {
      return session.widget;
    },
    get sessionId() {
      return session.sessionId;
    },
    get channelId() {
      return session.channelId;
    },
    get outputBytes() {
      return session.outputBytes;
    },
    get backlogBytes() {
      return session.backlogBytes;
    },
    observeOutput: (observe) => session.observeOutput(observe),
    observeInput: (observe) => session.observeInput(observe),
  };
  registry().set(tabId, entry);
  return () => tabs.delete(tabId);
}
