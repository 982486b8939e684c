// Start-up failures of the real program and the automation switch: without a display the
// program stops with exit code 101 and the launch failure on standard error, having written
// nothing; without "--automation" no inspector listens, so no WebDriver session can take
// control of it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import { after, test } from 'node:test';
import { Builder } from 'selenium-webdriver';
import {
  AUTOMATION_NAME,
  freePort,
  listeningTcpPorts,
  makeProfile,
  portOpen,
  processTree,
  programEnvironment,
  programPath,
  stopAll,
  waitFor,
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
  const [code] = await once(child, 'exit');
  assert.equal(code, 101);
  assert.equal(stderr, 'failed to launch Corvane Desktop: cannot open the display\n');
  assert.deepEqual(fs.readdirSync(profile.config), ['corvane']); // the test's own settings folder only
  assert.deepEqual(fs.readdirSync(profile.data), []);
});

async function end(proc) {
  if (proc.exitCode === null && proc.signalCode === null) {
    proc.kill('SIGTERM');
    await once(proc, 'exit');
  }
}

// Starts the program itself with WebKit's remote inspector on a loopback port, attaches
// WebKitWebDriver to it and reads the page's address through the session.
async function attachDriver(programArgs) {
  const inspector = await freePort();
  const env = await programEnvironment(makeProfile(), { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` });
  const program = spawn(programPath(), programArgs, { env, stdio: 'ignore' });
  try {
    await waitFor(() => portOpen(inspector), "the program's inspector server");
    const port = await freePort();
    const driverProc = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
    try {
      await waitFor(() => portOpen(port), 'WebKitWebDriver to listen');
      const driver = await new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({
          browserName: AUTOMATION_NAME,
          'webkitgtk:browserOptions': { targetAddress: `127.0.0.1:${inspector}` },
        })
        .build();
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
test('without --automation the inspector variables open no listening socket', async () => {
  const inspector = await freePort();
  const http = await freePort();
  const env = await programEnvironment(makeProfile(), {
    WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`,
    WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}`,
  });
  const program = spawn(programPath(), [], { env, stdio: 'ignore' });
  try {
    // Shown once the page has loaded (or by the fallback): WebKit is fully up by then.
    await waitFor(() => x11Window(env.DISPLAY)?.mapped, 'the main window to be shown');
    const pids = processTree(program.pid);
    assert.ok(pids.length > 1, `WebKit's processes run below the program: ${pids}`);
    assert.deepEqual(listeningTcpPorts(pids), []);
    assert.equal(await portOpen(inspector), false);
    assert.equal(await portOpen(http), false);
  } finally {
    await end(program);
  }
});
