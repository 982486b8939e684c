// The harness's own deadlines: a wait that never ends fails at its deadline with a
// message naming what it waited for, instead of holding the test until ctest's timeout.
// Run against stand-ins that never answer: a check that never settles, a WebDriver
// server that accepts requests and stays silent, a driver process that ignores SIGTERM.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';
import { once } from 'node:events';
import { after, before, test } from 'node:test';

// Short deadlines for this file only, not scaled by the load; read when the harness is
// loaded.
process.env.CORVANE_E2E_SCALE = '1';
process.env.CORVANE_E2E_SESSION_MS = '500';
process.env.CORVANE_E2E_COMMAND_MS = '500';
process.env.CORVANE_E2E_STOP_MS = '500';
const { boundCommands, closedPort, endDriver, openSession, portOpen, startListening, waitFor, withDeadline } = await import(
  '../lib/harness.mjs'
);

// A WebDriver server that opens sessions when `answerSessions` is set and never
// answers any other request.
let server;
let url;
const held = [];
let answerSessions = false;

before(async () => {
  server = http.createServer((req, res) => {
    if (answerSessions && req.method === 'POST' && req.url === '/session') {
      req.resume();
      req.on('end', () => {
        res.setHeader('Content-Type', 'application/json');
        res.end(JSON.stringify({ value: { sessionId: 's1', capabilities: { browserName: 'Corvane' } } }));
      });
      return;
    }
    held.push(res); // silent
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  url = `http://127.0.0.1:${server.address().port}`;
});

after(() => {
  for (const res of held) res.destroy();
  server.close();
});

test('a check that never returns fails the wait at its deadline', async () => {
  const started = Date.now();
  await assert.rejects(
    waitFor(() => new Promise(() => {}), 'the stand-in check', 300),
    /timed out waiting for the stand-in check/,
  );
  assert.ok(Date.now() - started < 5000);
  await assert.rejects(withDeadline(new Promise(() => {}), 100, 'nothing'), {
    message: 'timed out after 100 ms waiting for nothing',
  });
});

test('a session the driver never opens fails naming the session', async () => {
  answerSessions = false;
  await assert.rejects(openSession(url, { browserName: 'Corvane' }), (e) => {
    assert.match(e.message, /timed out after 500 ms waiting for WebKitWebDriver at .* to start the program and open a session/);
    return true;
  });
});

test('a command the driver never answers fails naming the command and its script', async () => {
  answerSessions = true;
  const driver = boundCommands(await openSession(url, { browserName: 'Corvane' }), '/nonexistent.log');
  await assert.rejects(driver.executeScript('return document.title'), {
    message: 'timed out after 500 ms waiting for WebDriver command executeScript `return document.title`',
  });
  await assert.rejects(driver.manage().window().setRect({ width: 800, height: 600 }), /waiting for WebDriver command setWindowRect/);
  await assert.rejects(driver.quit(), /waiting for WebDriver command quit/);
});

test('a driver that ignores SIGTERM is killed at the deadline, with everything below it', async () => {
  const proc = spawn('sh', ['-c', 'trap "" TERM; sleep 600 & wait'], { stdio: 'ignore' });
  await new Promise((r) => setTimeout(r, 200)); // the trap is set
  const failure = await endDriver(proc);
  assert.match(failure.message, /timed out after 500 ms waiting for WebKitWebDriver \(pid \d+\) to exit after SIGTERM/);
  if (proc.exitCode === null && proc.signalCode === null) await once(proc, 'exit');
  assert.equal(proc.signalCode, 'SIGKILL');
});

// A server whose port a stranger took between the pick and its own start: it cannot
// listen and ends. The stranger answering there must not pass for the server.
test('a server started on a port a stranger took is started again on another', async () => {
  const strangers = [];
  const tried = [];
  const script = "require('net').createServer().listen(+process.argv[1], '127.0.0.1')";
  try {
    const { proc, port } = await startListening((port) => {
      tried.push(port);
      if (tried.length === 1) {
        const stranger = net.createServer().listen(port, '127.0.0.1');
        strangers.push(stranger);
        // The server starts once the stranger listens; its own listen then fails.
        return spawn('sh', ['-c', 'sleep 0.2; exec "$0" -e "$1" "$2"', process.execPath, script, String(port)], { stdio: 'ignore' });
      }
      return spawn(process.execPath, ['-e', script, String(port)], { stdio: 'ignore' });
    }, 'the stand-in server');
    assert.equal(tried.length, 2);
    assert.equal(port, tried[1]);
    proc.kill('SIGKILL');
  } finally {
    for (const stranger of strangers) stranger.close();
  }
});

test('a closed port refuses connections and cannot be taken by a server', async () => {
  const closed = await closedPort();
  try {
    assert.equal(await portOpen(closed.port), false);
    const server = net.createServer();
    const [error] = await once(server.listen(closed.port, '127.0.0.1'), 'error');
    assert.equal(error.code, 'EADDRINUSE');
  } finally {
    closed.release();
  }
});
