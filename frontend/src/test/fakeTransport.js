// A stand-in for the native interface in unit tests: records invocations, answers
// them from a table, and lets the test fire events at registered listeners.

export function fakeTransport(answers = {}) {
  const calls = [];
  const listeners = new Map();
  const t = {
    calls,
    listeners,
    failListenOn: null,
    async invoke(name, args) {
      calls.push({ name, args });
      const answer = answers[name];
      if (typeof answer === 'function') return answer(args);
      return answer === undefined ? null : answer;
    },
    async listen(name, handler) {
      if (t.failListenOn === name) throw new Error(`cannot listen to ${name}`);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      return () => listeners.get(name).delete(handler);
    },
    fire(name, payload) {
      for (const handler of [...(listeners.get(name) ?? [])]) handler({ event: name, payload });
    },
    listenerCount() {
      let n = 0;
      for (const set of listeners.values()) n += set.size;
      return n;
    },
  };
  return t;
}
