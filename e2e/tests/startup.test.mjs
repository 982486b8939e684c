// Start-up failures of the real program and the automation switch: without a display the
// program stops with exit code 101 and the launch failure on standard error, having written
// nothing; without "--automation" no inspector listens, so no WebDriver session can take
// control of it.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import { after, test } from 'node:test';
import {
  AUTOMATION_NAME,
  boundCommands,
  freePort,
  listeningTcpPorts,
  makeProfile,
  openSession,
  processTree,
  programEnvironment,
  programPath,
  scaled,
  STOP_MS,
  stopAll,
  waitFor,
  startListening,
  withDeadline,
  x11Window,
} from '../lib/harness.mjs';

after(stopAll);

test('without a display the program stops with exit code 101 and says why', async () => {
  const profile = makeProfile();
  const env = {
    ...process.env,
    HOME: profile.home,
    XDG_CONFIG_HOME: profile.config,
    XDG_DATA_HOME: profile.data,
    XDG_CACHE_HOME: profile.cache,
    NO_AT_BRIDGE: '1',
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(programPath(), [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const [code] = await withDeadline(once(child, 'exit'), scaled(STOP_MS), 'the program to stop without a display');
  assert.equal(code, 101);
  assert.equal(stderr, 'failed to launch Corvane Desktop: cannot open the display\n');
  assert.deepEqual(fs.readdirSync(profile.config), ['corvane']); // the test's own settings folder only
  assert.deepEqual(fs.readdirSync(profile.data), []);
});

async function end(proc) {
  if (proc.exitCode === null && proc.signalCode === null) {
    const exited = once(proc, 'exit');
    proc.kill('SIGTERM');
    try {
      await withDeadline(exited, scaled(STOP_MS), `process ${proc.pid} to exit after SIGTERM`);
    } catch (e) {
      proc.kill('SIGKILL');
      throw e;
    }
  }
}

// Starts the program without a driver, its start-up stages traced to standard error
// (kept, the last 64 KiB), and waits for its main window to be shown. A window that
// never shows fails with the stages the program reached and whether it still runs.
async function startUntilShown(env) {
  const program = spawn(programPath(), [], { env: { ...env, CORVANE_STARTUP_TRACE: '1' }, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  program.stderr.on('data', (d) => (stderr = (stderr + d).slice(-65536)));
  try {
    await waitFor(() => x11Window(env.DISPLAY)?.mapped, 'the main window to be shown');
  } catch (e) {
    const state = program.exitCode !== null || program.signalCode !== null
      ? `the program ended (exit code ${program.exitCode}, signal ${program.signalCode})`
      : 'the program still runs';
    e.message += `; ${state}; its start-up stages and messages:\n${stderr}`;
    await end(program);
    throw e;
  }
  return program;
}

// Starts the program itself with WebKit's remote inspector on a loopback port, attaches
// WebKitWebDriver to it and reads the page's address through the session.
async function attachDriver(programArgs) {
  const base = await programEnvironment(makeProfile());
  const { proc: program, port: inspector } = await startListening(
    (port) => spawn(programPath(), programArgs, { env: { ...base, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${port}` }, stdio: 'ignore' }),
    "the program's inspector server",
  );
  try {
    const { proc: driverProc, port } = await startListening(
      (port) => spawn('WebKitWebDriver', [`--port=${port}`], { env: base, stdio: 'ignore' }),
      'WebKitWebDriver',
    );
    try {
      const driver = boundCommands(
        await openSession(`http://127.0.0.1:${port}`, {
          browserName: AUTOMATION_NAME,
          'webkitgtk:browserOptions': { targetAddress: `127.0.0.1:${inspector}` },
        }),
      );
      try {
        return await driver.executeScript('return location.href');
      } finally {
        await driver.quit();
      }
    } finally {
      await end(driverProc);
    }
  } finally {
    await end(program);
  }
}

test('a program started with --automation can be driven through its inspector', async () => {
  assert.equal(await attachDriver(['--automation']), 'corvane://app/index.html');
});

// Without "--automation" the inspector's variables are cleared before WebKit starts: the
// program and its WebKit processes listen on no TCP port at all, so nothing can attach.
// (Whether anything answers on the named ports says nothing: another test may listen
// there by now. The program's own sockets are what counts.)
test('without --automation the inspector variables open no listening socket', async () => {
  const env = await programEnvironment(makeProfile(), {
    WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${await freePort()}`,
    WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${await freePort()}`,
  });
  // Shown once the page has loaded (or by the fallback): WebKit is fully up by then.
  const program = await startUntilShown(env);
  try {
    const pids = processTree(program.pid);
    assert.ok(pids.length > 1, `WebKit's processes run below the program: ${pids}`);
    assert.deepEqual(listeningTcpPorts(pids), []);
  } finally {
    await end(program);
  }
});

// Without a GPU render node the page is drawn without compositing and nothing of the
// window goes through GL, so GTK is kept from setting up GLX when it opens the display
// (loading the GL driver on the UI thread before the first window exists). GTK keeps
// what it learnt about the display's GL on the root window (GDK_VISUALS) and skips the
// set-up for every later program: that note is removed first, as on a fresh display.
const renderNode = () => {
  try {
    return fs.readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
  } catch {
    return false;
  }
};

test('without a GPU render node the program loads no GLX driver', { skip: renderNode() && 'this machine has a render node' }, async () => {
  const env = await programEnvironment(makeProfile());
  delete env.GDK_GL;
  delete env.CORVANE_COMPOSITING;
  spawnSync('xprop', ['-root', '-remove', 'GDK_VISUALS'], { env });
  const program = await startUntilShown(env);
  try {
    const libraries = fs.readFileSync(`/proc/${program.pid}/maps`, 'utf8');
    assert.doesNotMatch(libraries, /libGLX_mesa/);
  } finally {
    await end(program);
  }
});
