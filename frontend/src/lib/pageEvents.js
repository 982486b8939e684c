// Hand-off of native events to the screens and tabs that follow them. The layout
// registers the native listeners once; a screen that cares about, say, SFTP or
// key-setup events subscribes here while it is mounted.

const subscribers = new Map();

/** Subscribes to a native event by name; returns the unsubscribe function. */
export function onPageEvent(name, handler) {
  if (!subscribers.has(name)) subscribers.set(name, new Set());
  const set = subscribers.get(name);
  set.add(handler);
  return () => set.delete(handler);
}

/** Delivers a payload to every subscriber of the event. */
export function deliverPageEvent(name, payload) {
  const set = subscribers.get(name);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (err) {
      console.error(`handler of "${name}" failed`, err);
    }
  }
}
