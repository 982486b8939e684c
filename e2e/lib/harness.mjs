// End-to-end harness: drives the real desktop program under Xvfb through WebKitWebDriver.
//
// Every test file runs as its own ctest entry (e2e/CMakeLists.txt registers one per file
// in e2e/tests/), inside scripts/test-env.sh (temp HOME/XDG, private D-Bus). The harness
// refuses to run outside that environment.
//
//   import { test, after, afterEach } from 'node:test';
//   import { startProgram, stopAll, stopPrograms } from '../lib/harness.mjs';
//   after(stopAll);
//   afterEach(stopPrograms);  // where each test starts its own program
//
//   const app = await startProgram({
//     files: { 'hosts.toml': '[[hosts]]\nname = "web"\n...' }, // into the settings folder
//     home: { '.ssh/config': 'Host db\n  HostName 10.0.0.1\n' },    // into the program's HOME
//     env: { SOME_VAR: '1' },                                      // extra environment
//     binary: '/tmp/x/corvane',                                    // another program file
//   });
//   await app.waitForPage();                    // window.__CORVANE__ is there
//   const r = await app.invoke('list_hosts');   // { ok: true, value } or { ok: false, error }
//   await app.listen('hosts-loaded');           // start collecting an event ...
//   await app.invoke('reload_hosts');
//   const e = await app.waitForEvent('hosts-loaded'); // ... and wait for its next payload
//   await app.script('return document.title');  // any script in the page
//   await app.waitFor(async () => cond, 'what'); // polls a condition (generous timeout)
//   await app.screenshot('name');               // PNG into the artifacts folder
//   const w = app.x11Window();                  // { title, mapped, x, y, width, height } via xwininfo
//   app.processes();                            // pids of the program and of WebKit's processes
//   await app.close();                          // closes the window: the program exits itself
//   await app.stop();                           // ends the session (and the program)
//   const { port } = await closedPort();        // a port nothing listens on, nor can
//   const { proc, port } = await startListening((p) => spawn(..., p), 'server');
//                                               // a server on a free port, started again
//                                               // on another when a stranger took it
//
// Every wait has a deadline (below) and fails naming what it waited for; the deadlines
// grow with the machine's load (loadScale).
//
// One program may run per startProgram; a test may start the program again with the same
// profile (`startProgram({ profile: app.profile })`) to check what survives a restart.
// Paths: app.profile.settings (the settings folder, "corvane" under XDG_CONFIG_HOME),
// app.profile.appConfig (the shell's configuration folder "com.vasquill.corvane"),
// app.profile.home. Screenshots go to $CORVANE_E2E_ARTIFACTS (ctest sets it to
// build/<kind>/e2e-artifacts), else build/e2e-artifacts.

import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const AUTOMATION_NAME = 'Corvane';
export const APP_IDENTIFIER = 'com.vasquill.corvane';
// The deadlines of the harness's own waits, before the load scale below. A wait that
// passes its deadline fails the test with a message naming what it waited for, so a stuck
// test never sits until the ctest timeout. Generous on purpose: they catch what is stuck,
// not what is slow.
export const WAIT_MS = Number(process.env.CORVANE_E2E_WAIT_MS ?? 30000); // one poll (waitFor)
export const DISPLAY_MS = Number(process.env.CORVANE_E2E_DISPLAY_MS ?? 30000); // Xvfb to start
export const SESSION_MS = Number(process.env.CORVANE_E2E_SESSION_MS ?? 90000); // program start + session
export const COMMAND_MS = Number(process.env.CORVANE_E2E_COMMAND_MS ?? 90000); // one WebDriver command
export const STOP_MS = Number(process.env.CORVANE_E2E_STOP_MS ?? 30000); // the driver and program to end

// Every deadline above (and every timeout a test gives waitFor) is multiplied by one
// scale that grows with the machine's load: 1 while there are no more runnable tasks
// than cores, the load per core beyond that (at most MAX_SCALE), read when the wait
// starts. On a machine that other work keeps busy a healthy run is slow, and its waits
// grow with it. CORVANE_E2E_SCALE fixes the scale instead (e.g. 1 for the harness's own
// tests of its deadlines).
const MAX_SCALE = 10;
export function loadScale() {
  const fixed = Number(process.env.CORVANE_E2E_SCALE);
  if (fixed > 0) return fixed;
  const [one, five] = os.loadavg();
  const cores = os.availableParallelism?.() ?? os.cpus().length;
  return Math.min(MAX_SCALE, Math.max(1, Math.max(one, five) / cores));
}

/** `ms` under the current load scale. */
export function scaled(ms) {
  return Math.round(ms * loadScale());
}

export function programPath() {
  const p = process.env.CORVANE_BINARY ?? path.resolve(here, '../../build/release/gui/corvane');
  if (!fs.existsSync(p)) throw new Error(`program not found at ${p} (set CORVANE_BINARY)`);
  return p;
}

export function artifactsDir() {
  const dir = process.env.CORVANE_E2E_ARTIFACTS ?? path.resolve(here, '../../build/e2e-artifacts');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

function requireTestEnv() {
  if (process.env.CORVANE_TEST_ENV !== '1') {
    throw new Error('end-to-end tests run only inside scripts/test-env.sh');
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Settles as `promise` does, or rejects once `ms` have passed with an error naming
 * `what` (the promise itself is left to settle unobserved).
 */
export function withDeadline(promise, ms, what) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([Promise.resolve(promise), expired]).finally(() => clearTimeout(timer));
}

/**
 * Polls `fn` until it returns a truthy value; throws after `timeout` ms (times the load
 * scale) naming `what`.
 * A call of `fn` that does not settle counts against the same deadline.
 */
export async function waitFor(fn, what, timeout = WAIT_MS, interval = 50) {
  const deadline = Date.now() + scaled(timeout);
  const cutOff = Symbol('cut off');
  let last;
  for (;;) {
    let timer;
    const expired = new Promise((resolve) => {
      timer = setTimeout(() => resolve(cutOff), Math.max(deadline - Date.now(), 1));
    });
    try {
      const result = await Promise.race([Promise.resolve().then(fn), expired]);
      if (result === cutOff) {
        throw new Error(`timed out waiting for ${what} (last: ${last}; the check then running did not return)`);
      }
      last = result;
      if (last) return last;
    } catch (e) {
      if (e?.message?.startsWith(`timed out waiting for ${what}`)) throw e;
      last = e;
    } finally {
      clearTimeout(timer);
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(interval);
  }
}

/** The last lines of a log file, for failure messages. */
function logTail(file, lines = 25) {
  try {
    const text = fs.readFileSync(file, 'utf8').trimEnd();
    return text ? `\n--- last lines of ${file} ---\n${text.split('\n').slice(-lines).join('\n')}` : '';
  } catch {
    return '';
  }
}

/** What a WebDriver command is, for failure messages: its name and a script's first line. */
function describeCommand(command) {
  const script = command.getParameter?.('script');
  if (typeof script !== 'string') return `WebDriver command ${command.getName()}`;
  const line = script.trim().split('\n')[0].slice(0, 100);
  return `WebDriver command ${command.getName()} \`${line}\``;
}

/**
 * Gives every command of `driver` (its own, its elements', navigation and window
 * commands all pass through driver.execute) the deadline COMMAND_MS.
 */
export function boundCommands(driver, logPath) {
  const execute = driver.execute.bind(driver);
  driver.execute = (command) =>
    withDeadline(execute(command), scaled(COMMAND_MS), describeCommand(command)).catch((e) => {
      if (e?.message?.startsWith('timed out after')) e.message += logTail(logPath);
      throw e;
    });
  return driver;
}

// ---- the X display: one Xvfb per test process --------------------------------------

let display = null;

async function startDisplay() {
  if (display) return display;
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  let text = '';
  const reported = new Promise((resolve, reject) => {
    proc.stdio[3].on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) resolve(text.trim());
    });
    proc.on('exit', (code) => reject(new Error(`Xvfb exited (${code})`)));
  });
  let number;
  try {
    number = await withDeadline(reported, scaled(DISPLAY_MS), 'Xvfb to report its display number');
  } catch (e) {
    proc.kill('SIGKILL');
    throw e;
  }
  display = { proc, name: `:${number}` };
  return display;
}

function stopDisplay() {
  if (display) {
    display.proc.kill('SIGTERM');
    display = null;
  }
}

// ---- profiles: the program's private HOME and XDG folders ---------------------------

function writeTree(root, files) {
  for (const [rel, content] of Object.entries(files ?? {})) {
    const p = path.join(root, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, content);
  }
}

export function makeProfile({ files, home } = {}) {
  requireTestEnv();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-'));
  const profile = {
    root,
    home: path.join(root, 'home'),
    config: path.join(root, 'config'),
    data: path.join(root, 'data'),
    cache: path.join(root, 'cache'),
    runtime: path.join(root, 'runtime'),
  };
  for (const dir of Object.values(profile)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  profile.settings = path.join(profile.config, 'corvane');
  profile.appConfig = path.join(profile.config, APP_IDENTIFIER);
  fs.mkdirSync(profile.settings, { recursive: true });
  writeTree(profile.settings, files);
  writeTree(profile.home, home);
  return profile;
}

// ---- the program under WebKitWebDriver -----------------------------------------------

/**
 * A TCP port on 127.0.0.1 that was free a moment ago. Another process may take it before
 * the caller's server does: wait for the server itself with waitForListener (not for
 * anything answering there), and start it again on a new port when it could not listen.
 */
export async function freePort() {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

/**
 * A port of 127.0.0.1 on which nothing listens, and nothing can until `release()`: the
 * local end of a connection this process holds open to itself. Connecting to it is
 * refused, and a server that tries to bind it fails, so a test of a closed port never
 * meets a server that another test started there meanwhile (as a port that was merely
 * free a moment ago can).
 */
export async function closedPort() {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const accepted = once(server, 'connection');
  const client = net.connect(server.address().port, '127.0.0.1');
  await once(client, 'connect');
  const [peer] = await accepted;
  server.close(); // the connection stays; the listening port goes
  client.unref();
  peer.unref();
  return {
    port: client.localPort,
    release() {
      client.destroy();
      peer.destroy();
    },
  };
}

/** Whether something accepts connections on 127.0.0.1:`port`. */
export function portOpen(port) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    s.on('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.on('error', () => resolve(false));
  });
}

const running = new Set();

/** The program's main window on X display `displayName`, or null when it does not exist. */
export function x11Window(displayName) {
  const env = { ...process.env, DISPLAY: displayName };
  const tree = spawnSync('xwininfo', ['-root', '-tree'], { env, encoding: 'utf8' }).stdout ?? '';
  const line = tree.split('\n').find((l) => l.includes(`("${APP_IDENTIFIER}" `));
  if (!line) return null;
  const id = line.trim().split(/\s+/)[0];
  const info = spawnSync('xwininfo', ['-id', id], { env, encoding: 'utf8' }).stdout ?? '';
  const num = (label) => Number((info.match(new RegExp(`${label}:\\s+(-?\\d+)`)) ?? [])[1]);
  return {
    id,
    title: (line.match(/^\s*\S+\s+"(.*)":\s+\("/) ?? [])[1],
    mapped: /Map State:\s+IsViewable/.test(info),
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    width: num('Width'),
    height: num('Height'),
  };
}

/** The ids of `pid` and of every process below it. */
export function processTree(pid) {
  return [pid, ...descendants(pid)];
}

/**
 * The TCP ports on which any of the processes `pids` listens (IPv4 and IPv6): the
 * sockets among their open descriptors that the kernel lists in the LISTEN state.
 */
export function listeningTcpPorts(pids) {
  const inodes = new Set();
  for (const pid of pids) {
    let fds = [];
    try {
      fds = fs.readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue; // gone
    }
    for (const fd of fds) {
      try {
        const m = fs.readlinkSync(`/proc/${pid}/fd/${fd}`).match(/^socket:\[(\d+)\]$/);
        if (m) inodes.add(m[1]);
      } catch {
        // closed meanwhile
      }
    }
  }
  const ports = [];
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try {
      text = fs.readFileSync(table, 'utf8');
    } catch {
      continue;
    }
    for (const row of text.split('\n').slice(1)) {
      const f = row.trim().split(/\s+/);
      if (f.length < 10 || f[3] !== '0A') continue; // 0A: LISTEN
      if (inodes.has(f[9])) ports.push(parseInt(f[1].split(':')[1], 16));
    }
  }
  return ports;
}

/**
 * Waits until `proc` itself, or a process below it, listens on TCP `port`: a stranger
 * that took the port meanwhile does not count. Fails at once, naming `what`, when `proc`
 * ends first (a server that could not bind its port ends), so the caller can start it
 * again on another port.
 */
export async function waitForListener(proc, port, what, timeout = WAIT_MS) {
  const ended = () => proc.exitCode !== null || proc.signalCode !== null;
  await waitFor(() => ended() || listeningTcpPorts(processTree(proc.pid)).includes(port), `${what} to listen on port ${port}`, timeout, 100);
  if (ended()) throw new Error(`${what} ended (${proc.exitCode ?? proc.signalCode}) instead of listening on port ${port}`);
}

/**
 * Starts a server through `start(port)` (which spawns it and returns its process) on a
 * port that was free a moment ago, and waits until the process itself listens there.
 * When another process took the port first, the server cannot listen: it is killed and
 * started again on a new port, up to `attempts` times. Resolves to { proc, port }.
 */
export async function startListening(start, what, attempts = 5) {
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const proc = start(port);
    try {
      await waitForListener(proc, port, what);
      return { proc, port };
    } catch (e) {
      proc.kill('SIGKILL');
      if (attempt >= attempts) throw e;
    }
  }
}

/** The environment the program runs in: the profile's folders and the test's X display. */
export async function programEnvironment(profile, env = {}) {
  const disp = await startDisplay();
  return {
    ...process.env,
    HOME: profile.home,
    XDG_CONFIG_HOME: profile.config,
    XDG_DATA_HOME: profile.data,
    XDG_CACHE_HOME: profile.cache,
    XDG_RUNTIME_DIR: profile.runtime,
    DISPLAY: disp.name,
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none', // no accessibility bus to activate in the private D-Bus session
    GDK_BACKEND: 'x11',
    ...env,
  };
}

/** The ids of every process below `pid` (children first, then theirs). */
function descendants(pid) {
  const out = [];
  const queue = [pid];
  while (queue.length) {
    const parent = queue.shift();
    const ps = spawnSync('ps', ['-o', 'pid=', '--ppid', String(parent)], { encoding: 'utf8' }).stdout ?? '';
    for (const child of ps.split('\n').map((l) => Number(l.trim())).filter(Boolean)) {
      out.push(child);
      queue.push(child);
    }
  }
  return out;
}

/** Whether process `pid` still runs (a zombie waiting for its parent counts as ended). */
function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

/**
 * Ends the driver and whatever it started: SIGTERM to the driver, then, once it has
 * ended or STOP_MS have passed, SIGKILL to it and to every process that was below it.
 * Returns an error naming what did not end in time, or null.
 */
export async function endDriver(driverProc, below = descendants(driverProc.pid)) {
  let failure = null;
  if (driverProc.exitCode === null && driverProc.signalCode === null) {
    const exited = once(driverProc, 'exit');
    driverProc.kill('SIGTERM');
    try {
      await withDeadline(exited, scaled(STOP_MS), `WebKitWebDriver (pid ${driverProc.pid}) to exit after SIGTERM`);
    } catch (e) {
      failure = e;
      driverProc.kill('SIGKILL');
    }
  }
  for (const pid of below) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  return failure;
}

/** A WebDriver session at `url`, within SESSION_MS (starting the program is part of it). */
export async function openSession(url, capabilities) {
  const driver = new Builder().usingServer(url).withCapabilities(capabilities).build();
  driver.catch(() => {}); // a session that fails late, after the deadline, is no news
  await withDeadline(driver.getSession(), scaled(SESSION_MS), `WebKitWebDriver at ${url} to start the program and open a session`);
  return driver;
}

// WebKitWebDriver and the program each listen on a port that was free a moment
// earlier (ours from freePort, the program's inspector server from the driver). On a
// busy machine another process can take such a port in between; the driver then cannot
// listen and ends, or the program's inspector cannot and the session never opens. That is
// no fault of the program, so a session that does not open is tried once more with new
// ports before the test fails.
const SESSION_ATTEMPTS = 2;

export async function startProgram({ files, home, env = {}, profile, binary } = {}) {
  requireTestEnv();
  const prof = profile ?? makeProfile({ files, home });
  const disp = await startDisplay();
  const programEnv = await programEnvironment(prof, env);
  for (let attempt = 1; ; attempt++) {
    try {
      const { driver, driverProc, logPath } = await startSession(prof, programEnv, binary);
      const app = new Program(driver, driverProc, prof, disp, logPath);
      running.add(app);
      return app;
    } catch (e) {
      if (attempt >= SESSION_ATTEMPTS) throw e;
      console.error(`e2e harness: attempt ${attempt} to start the program failed, trying again: ${e.message}`);
    }
  }
}

/** WebKitWebDriver on a new port and a session on it, which starts the program. */
async function startSession(prof, programEnv, binary) {
  const port = await freePort();
  const logPath = path.join(prof.root, `driver-${port}.log`);
  const log = fs.openSync(logPath, 'a');
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: programEnv,
    stdio: ['ignore', log, log],
  });
  fs.closeSync(log);
  let driver;
  try {
    await waitForListener(driverProc, port, 'WebKitWebDriver');
    driver = await openSession(`http://127.0.0.1:${port}`, {
      browserName: AUTOMATION_NAME,
      'webkitgtk:browserOptions': { binary: binary ?? programPath(), args: ['--automation'] },
    });
  } catch (e) {
    await endDriver(driverProc);
    e.message += logTail(logPath);
    throw e;
  }
  boundCommands(driver, logPath);
  try {
    // WebKitWebDriver ends an asynchronous script (every invoke) after 30 s of its own; the
    // harness's deadline of each command, scaled by the load, is the one that counts.
    await driver.manage().setTimeouts({ script: COMMAND_MS * MAX_SCALE });
  } catch (e) {
    await endDriver(driverProc);
    e.message += logTail(logPath);
    throw e;
  }
  return { driver, driverProc, logPath };
}

/**
 * Stops every program still running. As `afterEach(stopPrograms)` in a file whose tests
 * each start their own program: a test that fails half-way leaves nothing running into
 * the next one (a program still starting up would, say, ask the release feed there).
 */
export async function stopPrograms() {
  let failure = null;
  for (const app of [...running]) {
    try {
      await app.stop();
    } catch (e) {
      failure ??= e;
    }
  }
  if (failure) throw failure;
}

/** Stops every program still running and the display; use as `after(stopAll)`. */
export async function stopAll() {
  try {
    await stopPrograms();
  } finally {
    stopDisplay();
  }
}

const REPAINT_START = `
  const pixel = document.createElement('div');
  pixel.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none; background: rgba(0, 0, 0, 0)';
  document.documentElement.appendChild(pixel);
  let odd = false;
  const repaint = () => {
    odd = !odd;
    pixel.style.backgroundColor = odd ? 'rgba(0, 0, 1, 0)' : 'rgba(0, 0, 0, 0)';
    window.__e2eRepaint.frame = requestAnimationFrame(repaint);
  };
  window.__e2eRepaint = { pixel, frame: requestAnimationFrame(repaint) };`;
const REPAINT_STOP = `
  const r = window.__e2eRepaint;
  if (r) {
    cancelAnimationFrame(r.frame);
    r.pixel.remove();
    delete window.__e2eRepaint;
  }`;

export class Program {
  constructor(driver, driverProc, profile, disp, logPath) {
    this.driver = driver;
    this.driverProc = driverProc;
    this.profile = profile;
    this.display = disp;
    this.logPath = logPath;
  }

  /** The ids of the program's process and of every process it started (WebKit's). */
  processes() {
    return descendants(this.driverProc.pid);
  }

  /** Runs a script in the page (WebDriver executeScript: use `return`). */
  script(source, ...args) {
    return this.driver.executeScript(source, ...args);
  }

  /** Waits until the page's native interface is installed. */
  async waitForPage() {
    await this.waitFor(
      () => this.script('return !!(window.__CORVANE__ && document.readyState === "complete")'),
      'the page to load',
    );
  }

  /** Calls a command (or a plugin operation) through the page's transport. */
  async invoke(name, args = {}) {
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__CORVANE__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error: error instanceof Error ? 'Error: ' + error.message : error }));`,
      name,
      args,
    );
  }

  /** Starts collecting payloads of a page event (idempotent). */
  async listen(event) {
    await this.script(
      `const name = arguments[0];
       window.__e2eEvents = window.__e2eEvents || {};
       if (!window.__e2eEvents[name]) {
         window.__e2eEvents[name] = [];
         window.__CORVANE__.listen(name, (e) => window.__e2eEvents[name].push(e.payload));
       }`,
      event,
    );
  }

  /** The next payload of a listened event not yet taken by an earlier call. */
  async waitForEvent(event, timeout = WAIT_MS) {
    await this.listen(event);
    return this.waitFor(
      async () => {
        const got = await this.script(
          'const q = window.__e2eEvents[arguments[0]]; return q.length ? { p: q.shift() } : null;',
          event,
        );
        return got;
      },
      `event ${event}`,
      timeout,
    ).then((g) => g.p);
  }

  waitFor(fn, what, timeout = WAIT_MS) {
    return waitFor(fn, what, timeout);
  }

  /** Saves a PNG screenshot of the page as <artifacts>/<name>.png and returns its path. */
  async screenshot(name) {
    // WebKit takes the screenshot after the page's next paint. A page drawn without
    // compositing paints only what changed, so on a still page that paint never comes:
    // until the screenshot is taken, a transparent pixel in the corner is repainted
    // every frame (no pixel of the picture changes).
    await this.script(REPAINT_START);
    let png;
    try {
      png = await this.driver.takeScreenshot();
    } finally {
      await this.script(REPAINT_STOP);
    }
    const file = path.join(artifactsDir(), `${name}.png`);
    fs.writeFileSync(file, Buffer.from(png, 'base64'));
    return file;
  }

  /** The main window as the X server sees it, or null when it does not exist. */
  x11Window() {
    return x11Window(this.display.name);
  }

  /** Closes the main window the way a user does; the program then exits by itself. */
  async close() {
    try {
      await this.driver.close();
    } catch {
      // the session may end with the window
    }
    await waitFor(() => !this.x11Window(), 'the window to close');
  }

  /**
   * Ends the session, the program and the driver; whatever has not ended by its
   * deadline is killed, and the stop then fails naming what it waited for.
   */
  async stop() {
    if (!running.has(this)) return;
    running.delete(this);
    const below = descendants(this.driverProc.pid);
    let failure = null;
    try {
      await this.driver.quit();
    } catch (e) {
      // a session that is already gone is no failure; one that does not answer is
      if (e?.message?.startsWith('timed out after')) failure = e;
    }
    if (!failure) {
      try {
        await waitFor(() => !below.some(alive), `the program (pids ${below.join(', ')}) to exit after the session ended`, STOP_MS);
      } catch (e) {
        failure = e;
      }
    }
    failure = (await endDriver(this.driverProc, below)) ?? failure;
    if (failure) {
      failure.message += logTail(this.logPath);
      throw failure;
    }
  }

  /** The WebKitWebDriver log (the program's standard error goes there too). */
  log() {
    return fs.existsSync(this.logPath) ? fs.readFileSync(this.logPath, 'utf8') : '';
  }
}
