// The shell probe's page: runs the scenario the native side names ("test" checks the
// transport, "late" its late answers, "bench" measures it) and reports the outcome
// through the "report" command.
import native from './native/index.js';

const { invoke, listen, Channel } = native;
const failures = [];
const results = {};

function check(cond, what) {
  if (!cond) failures.push(what);
}
function same(a, b, what) {
  const ja = JSON.stringify(a);
  const jb = JSON.stringify(b);
  if (ja !== jb) failures.push(`${what}: got ${ja}, want ${jb}`);
}
async function rejection(p) {
  try {
    await p;
    return { resolved: true };
  } catch (e) {
    return e instanceof Error ? { error: `Error: ${e.message}` } : e;
  }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Collects a channel's messages; resolves when the end marker arrives.
function collect(channel) {
  const messages = [];
  const ended = new Promise((resolve) => {
    channel.onclose = resolve;
  });
  channel.onmessage = (bytes) => messages.push(bytes);
  return { messages, ended };
}

function checkStream(messages, count, size, what) {
  same(messages.length, count, `${what}: message count`);
  for (let i = 0; i < messages.length; i++) {
    const m = messages[i];
    const seq = m[0] | (m[1] << 8) | (m[2] << 16) | (m[3] << 24);
    const want = size >= 4 ? i : i & (2 ** (8 * size) - 1); // the message's number, as far as it holds it
    if (m.length !== size || seq !== want || (size > 4 && m[size - 1] !== (i & 0xff))) {
      failures.push(`${what}: message ${i} is wrong (seq ${seq}, length ${m.length})`);
      return;
    }
  }
}

async function testScenario() {
  // Answers: values keep their key order; failures carry the value as it was given.
  same(await invoke('echo', { value: { z: 1, a: [true, null, 'ü\u2028'] } }), { z: 1, a: [true, null, 'ü\u2028'] }, 'echo');
  same(await rejection(invoke('fail_object')), { message: 'it broke' }, 'CommandError failure');
  same(await rejection(invoke('fail_text')), 'plain text', 'text failure');
  same(await invoke('answer_twice'), 1, 'only the first answer counts');
  same(await invoke('from_thread'), 'threaded', 'answer from another thread');
  same(await rejection(invoke('drop')), 'the command ended without an answer', 'dropped reply');
  same(await rejection(invoke('no_such_command')), 'Command no_such_command not found', 'unknown command');
  same(await rejection(invoke('plugin:updater|check')), 'plugin:updater|check not allowed', 'refused operation');

  // Events: delivered to every listener of the name, none after unlisten.
  const got = [];
  const un1 = await listen('probe-event', (e) => got.push(['a', e.payload]));
  await listen('probe-event', (e) => got.push(['b', e.payload]));
  await listen('probe-other', (e) => got.push(['other', e.payload]));
  same(await invoke('emit', { event: 'probe-event', payload: { z: 1, a: 2 } }), true, 'emit');
  await invoke('echo', { value: 0 }); // events and answers travel in order
  un1();
  same(await invoke('emit', { event: 'probe-event', payload: [2] }), true, 'emit 2');
  same(await invoke('emit', { event: 'bad name', payload: 3 }), false, 'emit with an invalid name');
  // An event missing from the registry is refused with an error; the program goes on.
  same(await rejection(invoke('emit', { event: 'never-registered', payload: 4 })),
    'page event `never-registered` is not registered', 'emit of an unregistered event');
  same(await invoke('echo', { value: 5 }), 5, 'answers after an unregistered event');
  await invoke('echo', { value: 0 });
  same(got, [['a', { z: 1, a: 2 }], ['b', { z: 1, a: 2 }], ['b', [2]]], 'event deliveries (payload keys in order)');

  // Big answers and event payloads are not written into scripts: the page fetches each
  // once, and they keep their place among what the shell delivers (the emit's answer
  // comes after its event).
  const pageFetch = globalThis.fetch;
  const parkedFetches = [];
  globalThis.fetch = (url, ...rest) => {
    if (String(url).startsWith('corvane://app/__payload/')) parkedFetches.push(String(url));
    return pageFetch(url, ...rest);
  };
  try {
    const bigText = await invoke('text', { size: 300000 });
    check(typeof bigText === 'string' && bigText.length === 300000 && /^x*$/.test(bigText), 'a big answer arrives whole');
    const bigEvents = [];
    const unBig = await listen('probe-other', (e) => bigEvents.push(e.payload));
    const bigPayload = { rows: Array.from({ length: 5000 }, (_, i) => ({ name: `row-${i}`, text: 'é\u2028"\\' })) };
    same(await invoke('emit', { event: 'probe-other', payload: bigPayload }), true, 'emit of a big payload');
    same(bigEvents.length, 1, 'the big event before the answer of its emit');
    same(bigEvents[0], bigPayload, 'a big event payload arrives whole');
    same(await invoke('emit', { event: 'probe-other', payload: 'small' }), true, 'emit after a big payload');
    same(bigEvents.length, 2, 'a small event after a big one');
    unBig();
    same(parkedFetches.length, 2, `big payloads fetched once each (${parkedFetches.join(', ')})`);
  } finally {
    globalThis.fetch = pageFetch;
  }

  // Byte channels: ordered, complete, binary-clean, ended.
  for (const [count, size] of [[0, 1], [1, 0], [500, 7], [40, 300000]]) {
    const channel = new Channel();
    const c = collect(channel);
    same(await invoke('stream', { count, size, onOutput: channel }), null, 'stream answer');
    await c.ended;
    checkStream(c.messages, count, size, `stream ${count}x${size}`);
  }
  same(await invoke('send_unknown_channel'), false, 'send on a channel the shell does not know');

  // A channel ends when the program lets go of its last handle, and when the call that
  // carried it is over without the program taking it: the page stops fetching then.
  for (const [command, want] of [['take_and_drop', [[1], [2]]], ['ignore_channel', []]]) {
    const channel = new Channel();
    const c = collect(channel);
    same(await invoke(command, { onOutput: channel }), null, `${command} answer`);
    const outcome = await Promise.race([c.ended.then(() => 'ended'), sleep(20000).then(() => 'still open')]);
    same(outcome, 'ended', `${command}: channel end`);
    same(c.messages.map((m) => [...m]), want, `${command}: messages before the end`);
  }

  // Backpressure: while the page does not fetch, the sender stops once the queue is full
  // (4 MiB, each message counting its bytes and a 16-byte frame header), whether the
  // messages are large or tiny; then everything arrives in order.
  for (const [count, size, startedAt, most] of [
    [64, 1 << 20, 3, 6],
    [300000, 1, 240000, Math.floor((4 << 20) / 17) + 1],
  ]) {
    let release;
    const held = new Promise((r) => (release = r));
    const slow = new Channel(async (url) => {
      await held;
      return fetch(url, { cache: 'no-store' });
    });
    const s = collect(slow);
    await invoke('stream', { count, size, onOutput: slow });
    for (let i = 0; i < 500 && (await invoke('sent')) < startedAt; i++) await sleep(20);
    await sleep(300);
    const sentWhileHeld = await invoke('sent');
    check(sentWhileHeld >= startedAt && sentWhileHeld <= most,
      `backpressure ${count}x${size}: ${sentWhileHeld} messages sent while the page read nothing`);
    release();
    await s.ended;
    checkStream(s.messages, count, size, `stream ${count}x${size} after backpressure`);
  }

  // Out-of-order frames are held until those before them arrived.
  const { Ordered } = await import('./native/channel.js');
  const seen = [];
  let ended = false;
  const o = new Ordered((b) => seen.push(b), () => (ended = true));
  o.push(2, 0, 'c');
  o.push(3, 1, null);
  o.push(0, 0, 'a');
  check(!ended, 'end marker waits for earlier messages');
  o.push(1, 0, 'b');
  same(seen, ['a', 'b', 'c'], 'ordered delivery');
  check(ended, 'end after the last message');
}

// Answers that come after the page was quiet for longer than WebKit keeps the script
// context its messages arrive in (10 s), while the page has just made other calls: many
// at once, of every length, so that anything made in a context the shell does not own
// would be torn down with it.
async function lateScenario() {
  const LATE_CALLS = 100;
  for (let round = 0; round < 3; round++) {
    let pending = LATE_CALLS;
    const answers = [];
    for (let i = 0; i < LATE_CALLS; i++) {
      const value = `${round}:${i}:` + 'x'.repeat(i * i);
      answers.push(invoke('late', { ms: 11000, value }).finally(() => (pending -= 1)).then((got) => [got, value]));
    }
    await sleep(10500);
    let calls = 0;
    while (pending > 0) {
      same(await invoke('echo', { value: calls }), calls, `round ${round}: echo while waiting`);
      calls += 1;
    }
    for (const [got, want] of await Promise.all(answers)) same(got, want, `round ${round}: a late answer`);
    same(await invoke('echo', { value: 'after' }), 'after', `round ${round}: echo after the late answers`);
  }
}

async function benchScenario() {
  const rounds = 3000;
  for (let i = 0; i < 200; i++) await invoke('echo', { value: i });
  let t = performance.now();
  for (let i = 0; i < rounds; i++) await invoke('echo', { value: i });
  results.roundTripMicros = ((performance.now() - t) * 1000) / rounds;

  {
    const size = 1 << 20;
    const n = 64;
    t = performance.now();
    for (let i = 0; i < n; i++) check((await invoke('text', { size })).length === size, 'text answer size');
    results.textAnswerMiBPerSecond = n / ((performance.now() - t) / 1000);
  }

  for (const [count, size] of [[4096, 65536], [65536, 64]]) {
    const channel = new Channel();
    let bytes = 0;
    let messages = 0;
    const ended = new Promise((resolve) => (channel.onclose = resolve));
    channel.onmessage = (b) => {
      bytes += b.length;
      messages += 1;
    };
    t = performance.now();
    await invoke('stream', { count, size, onOutput: channel });
    await ended;
    const seconds = (performance.now() - t) / 1000;
    check(messages === count, `bench stream ${count}x${size}: ${messages} messages`);
    results[`stream_${count}x${size}`] = {
      MiBPerSecond: bytes / 1048576 / seconds,
      messagesPerSecond: messages / seconds,
    };
  }
}

(async () => {
  try {
    const mode = await invoke('scenario');
    if (mode === 'bench') await benchScenario();
    else if (mode === 'late') await lateScenario();
    else await testScenario();
  } catch (e) {
    failures.push(`scenario threw: ${e instanceof Error ? e.stack : JSON.stringify(e)}`);
  }
  await invoke('report', { failures, results });
})();
