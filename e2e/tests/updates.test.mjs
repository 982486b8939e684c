// Updates in the real program: the start-up check and its banner against a local
// release feed (HTTPS with the test's own CA), the preferences that keep it quiet, and
// install_update with the shipped updater and with a test endpoint that serves a
// signed second build, into which the program restarts.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, afterEach, before, test } from 'node:test';
import { Builder } from 'selenium-webdriver';
import { spawn } from 'node:child_process';
import {
  AUTOMATION_NAME,
  programPath,
  startProgram,
  stopAll,
  startListening,
  stopPrograms,
  waitFor,
} from '../lib/harness.mjs';
import { startHttpsServer } from '../../core/tests/support/https_server.mjs';

let server;
let certDir;

const FEED = { status: 200, body: '{"tag_name": "v99.0.0", "name": "Corvane 99"}' };

before(async () => {
  certDir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-https-'));
  server = await startHttpsServer({}, certDir);
});

// A test that fails half-way leaves no program behind to ask the feed in the next one.
afterEach(stopPrograms);

after(async () => {
  await stopAll();
  await server?.close();
  fs.rmSync(certDir, { recursive: true, force: true });
});

// Each test counts the requests of a feed of its own.
let feeds = 0;
function newFeed() {
  const name = `feed${++feeds}`;
  server.setScenario(name, FEED);
  return name;
}

const feedEnv = (feed) => ({
  CORVANE_RELEASE_API: server.base(feed),
  CURL_CA_BUNDLE: server.ca,
  NO_PROXY: '127.0.0.1,localhost',
  no_proxy: '127.0.0.1,localhost',
});

const bannerTitle = (app) => app.script('return document.querySelector(".update-banner .title")?.textContent ?? null');
const messageOf = (answer) => (typeof answer.error === 'string' ? answer.error : answer.error?.message);

test('a newer release is offered once per run by the start-up check', async () => {
  const feed = newFeed();
  const app = await startProgram({ env: feedEnv(feed) });
  await app.waitForPage();
  await app.waitFor(async () => (await bannerTitle(app)) === 'Update available — v99.0.0', 'the update banner');
  assert.equal(server.count(feed), 1);
  const ua = server.requests.at(-1).userAgent;
  assert.match(ua, /^corvane\/\d+\.\d+\.\d+$/);

  // Dismissed, and the host list reloaded (also by a fresh page): no second start-up check.
  await app.script('document.querySelector(\'[aria-label="Dismiss update notice"]\').click()');
  await app.waitFor(async () => (await bannerTitle(app)) === null, 'the banner to close');
  assert.equal((await app.invoke('reload_hosts')).ok, true);
  await app.driver.navigate().refresh();
  await app.waitForPage();
  assert.equal((await app.invoke('reload_hosts')).ok, true);
  // The manual check asks once more, whatever the start-up check did.
  const manual = await app.invoke('check_update');
  assert.deepEqual(manual, {
    ok: true,
    value: { version: '99.0.0', url: 'https://github.com/vasquill7/corvane/releases/tag/v99.0.0', tag: 'v99.0.0', canSelfUpdate: false },
  });
  assert.equal(server.count(feed), 2);
  assert.equal(await bannerTitle(app), null);
  await app.stop();
});

test('Skip remembers the version: the next start asks but shows nothing', async () => {
  let app = await startProgram({ env: feedEnv(newFeed()) });
  await app.waitForPage();
  await app.waitFor(async () => (await bannerTitle(app)) !== null, 'the update banner');
  await app.script(
    `[...document.querySelectorAll('.update-banner button')].find((b) => b.textContent.trim() === 'Skip').click()`,
  );
  await app.waitFor(async () => (await bannerTitle(app)) === null, 'the banner to close after Skip');
  const config = fs.readFileSync(path.join(app.profile.settings, 'config.toml'), 'utf8');
  assert.match(config, /skip_version = "99\.0\.0"/);
  assert.match(config, /check_on_startup = true/);
  await app.stop();

  const feed = newFeed();
  app = await startProgram({ profile: app.profile, env: feedEnv(feed) });
  await app.waitForPage();
  await waitFor(() => server.count(feed) > 0, 'the start-up check to ask the feed');
  // One more full round through the feed, then the banner would have come.
  assert.equal((await app.invoke('check_update')).value?.version, '99.0.0');
  assert.equal(await bannerTitle(app), null);
  assert.equal(server.count(feed), 2);
  await app.stop();
});

test('with the start-up check switched off nothing is asked', async () => {
  const feed = newFeed();
  const app = await startProgram({ env: feedEnv(feed), files: { 'config.toml': '[update]\ncheck_on_startup = false\n' } });
  await app.waitForPage();
  // Once this reload has answered, the first reload of the run is behind us.
  assert.equal((await app.invoke('reload_hosts')).ok, true);
  assert.equal((await app.invoke('check_update')).value?.version, '99.0.0');
  assert.equal(server.count(feed), 1);
  assert.equal(await bannerTitle(app), null);

  // The Settings switch shows it, and turns it back on through the real commands.
  await app.script('document.querySelector(\'button[title="Settings"]\').click()');
  const sw = 'button[role="switch"][aria-label="Check for updates on startup"]';
  await app.waitFor(
    () => app.script(`const s = document.querySelector('${sw}'); return s && !s.disabled && s.getAttribute('aria-checked') === 'false'`),
    'the switch to show the stored preference',
  );
  await app.script(`document.querySelector('${sw}').click()`);
  await app.waitFor(
    () => /check_on_startup = true/.test(fs.readFileSync(path.join(app.profile.settings, 'config.toml'), 'utf8')),
    'config.toml to hold the switch',
  );
  // "Check now" offers the release in the banner.
  await app.script(`[...document.querySelectorAll('[data-screen=settings] button')].find((b) => b.textContent.trim() === 'Check now').click()`);
  await app.waitFor(
    () => app.script('return document.querySelector("[data-testid=update-status]").textContent.trim() === "Version 99.0.0 is available."'),
    'the check status',
  );
  await app.waitFor(async () => (await bannerTitle(app)) === 'Update available — v99.0.0', 'the banner after Check now');
  await app.stop();
});

test('a feed that never answers ends the check at its deadline, quietly', async () => {
  server.setScenario('silent', { hang: true });
  const app = await startProgram({ env: { ...feedEnv(newFeed()), CORVANE_RELEASE_API: server.base('silent'), CORVANE_RELEASE_DEADLINE_MS: '800' } });
  await app.waitForPage();
  await waitFor(() => server.count('silent') >= 1, 'the start-up check to reach the silent feed');
  // The manual check meets the same silence and, once its deadline has passed, says that
  // it failed: a failure is never taken for "up to date".
  const answer = await app.invoke('check_update');
  assert.equal(answer.ok, false);
  assert.match(messageOf(answer), /^The update check failed: release request failed: /);
  assert.equal(server.count('silent'), 2);
  assert.equal(await bannerTitle(app), null);
  // Nothing of the start-up check reaches the status bar: it still shows its idle text.
  assert.equal(await app.script('return document.querySelector(".statusbar .message")?.textContent.trim()'), 'Ready');
  // "Check now" on the Settings screen shows the failure, not "You're on the latest version."
  await app.script('document.querySelector(\'button[title="Settings"]\').click()');
  await app.waitFor(
    () => app.script(`return !![...document.querySelectorAll('[data-screen=settings] button')].find((b) => b.textContent.trim() === 'Check now')`),
    'the Settings screen',
  );
  await app.script(`[...document.querySelectorAll('[data-screen=settings] button')].find((b) => b.textContent.trim() === 'Check now').click()`);
  await app.waitFor(
    () => app.script('return document.querySelector("[data-testid=update-status]").textContent.trim().startsWith("The update check failed: release request failed")'),
    'the check status to tell the failure',
  );
  await app.stop();
});

test('the shipped updater has no endpoint: install_update says so at once', async () => {
  const before = server.requests.length;
  const app = await startProgram();
  await app.waitForPage();
  const answer = await app.invoke('install_update');
  assert.equal(answer.ok, false);
  assert.equal(messageOf(answer), 'Self-update is not available yet: no update endpoints are configured');
  assert.equal(server.requests.length, before);
  await app.stop();
});

// ---- a configured updater: a copy of the program, a signing key, a second build ------

function signingKey() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const raw = publicKey.export({ type: 'spki', format: 'der' }).subarray(-32);
  return { publicBase64: raw.toString('base64'), sign: (bytes) => crypto.sign(null, bytes, privateKey).toString('base64') };
}

const updatePlatform = `linux-${{ x64: 'x86_64', arm64: 'aarch64' }[process.arch] ?? process.arch}`;

/** The endpoint's answer: the manifest of `build` (version, platform, SHA-256) signed by `key`, and where to get it. */
function signedManifest(key, version, url, build) {
  const text = Buffer.from(
    JSON.stringify({ version, platform: updatePlatform, sha256: crypto.createHash('sha256').update(build).digest('hex') }),
  );
  return { status: 200, body: JSON.stringify({ manifest: text.toString('base64'), signature: key.sign(text), url }) };
}

/** The pid of the program started from `file` (its /proc link names that file). */
function programPid(app, file) {
  return app.processes().find((pid) => {
    try {
      return fs.readlinkSync(`/proc/${pid}/exe`).startsWith(file);
    } catch {
      return false;
    }
  });
}

test('a configured updater: an older signed build, a script, a failed download, a build that is not the signed one, then a good build restarts the program', async () => {
  const nextPath = process.env.CORVANE_NEXT_BINARY;
  assert.ok(nextPath && fs.existsSync(nextPath), 'the second build (CORVANE_NEXT_BINARY)');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-install-'));
  const installed = path.join(dir, 'corvane');
  fs.copyFileSync(programPath(), installed);
  fs.chmodSync(installed, 0o755);
  const original = fs.readFileSync(installed);
  const next = fs.readFileSync(nextPath);
  const script = Buffer.from('#!/bin/sh\necho replaced\nexit 0\n');
  const key = signingKey();
  server.setScenario('build', { status: 200, file: nextPath, contentType: 'application/octet-stream' });
  server.setScenario('script', { status: 200, bodyBase64: script.toString('base64'), contentType: 'application/octet-stream' });
  server.setScenario('manifest', signedManifest(key, '1.0.0', server.base('build') + '/corvane', next));

  const app = await startProgram({
    binary: installed,
    env: { CORVANE_UPDATER_ENDPOINTS: server.base('manifest') + '/latest.json', CORVANE_UPDATER_PUBKEY: key.publicBase64, CURL_CA_BUNDLE: server.ca, NO_PROXY: '127.0.0.1', no_proxy: '127.0.0.1' },
  });
  await app.waitForPage();
  const pid = programPid(app, installed);
  assert.ok(pid, 'the program runs from the copy');
  const unchanged = () => {
    assert.ok(fs.readFileSync(installed).equals(original), 'the program file is byte-identical');
    assert.deepEqual(fs.readdirSync(dir), ['corvane']);
  };

  // An older signed build is no update.
  let answer = await app.invoke('install_update');
  assert.equal(messageOf(answer), 'No update is currently available to install.');
  unchanged();

  // A signed script under a manifest that claims 9.9.9: the version is not signed, refused.
  server.setScenario('manifest', {
    status: 200,
    body: JSON.stringify({ version: '9.9.9', url: server.base('script') + '/corvane', signature: key.sign(script) }),
  });
  answer = await app.invoke('install_update');
  assert.equal(
    messageOf(answer),
    'Self-update is not available yet: no update endpoint gave a usable answer (the update answer lacks a signed "manifest" and its "signature")',
  );
  unchanged();

  server.setScenario('manifest', signedManifest(key, '9.9.9', server.base('nowhere') + '/corvane', next));
  answer = await app.invoke('install_update');
  assert.equal(messageOf(answer), 'Update failed: Download request failed with status: 404');
  unchanged();

  // The signed manifest names the build's bytes: the script served in its place is refused.
  server.setScenario('manifest', signedManifest(key, '9.9.9', server.base('script') + '/corvane', next));
  answer = await app.invoke('install_update');
  assert.equal(messageOf(answer), 'Update failed: the downloaded update does not match its signed manifest');
  unchanged();

  // The good build: the call gets no answer; the process becomes the new build.
  server.setScenario('manifest', signedManifest(key, '9.9.9', server.base('build') + '/corvane', next));
  const inspector = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').find((v) => v.startsWith('WEBKIT_INSPECTOR_SERVER='));
  app
    .script(
      `window.__CORVANE__.invoke("install_update").then(
         () => { window.__installAnswer = 'answered'; },
         (e) => { window.__installAnswer = 'failed: ' + (e?.message ?? JSON.stringify(e)); });
       return true`,
    )
    .catch(() => {});
  await waitFor(() => fs.readFileSync(installed).equals(next), 'the new build in place of the program').catch(async (e) => {
    // An update that failed answers the page: say what it answered.
    e.message += `; install_update: ${await app.script('return window.__installAnswer ?? "no answer"').catch(() => 'the page is gone')}`;
    throw e;
  });
  await waitFor(() => {
    try {
      return fs.readlinkSync(`/proc/${pid}/exe`) === installed;
    } catch {
      return false;
    }
  }, 'the same process to run the new file');
  assert.equal((fs.statSync(installed).mode & 0o777).toString(8), '755');

  // The restarted program answers automation again and calls itself 9.9.9.
  assert.ok(inspector, 'the program was started with an inspector address');
  const address = inspector.split('=')[1];
  const { proc: driver2, port } = await startListening(
    (p) => spawn('WebKitWebDriver', [`--port=${p}`], { stdio: 'ignore' }),
    'a second WebKitWebDriver',
  );
  try {
    const session = await waitFor(async () => {
      try {
        return await new Builder()
          .usingServer(`http://127.0.0.1:${port}`)
          .withCapabilities({ browserName: AUTOMATION_NAME, 'webkitgtk:browserOptions': { targetAddress: address } })
          .build();
      } catch {
        return null;
      }
    }, 'a WebDriver session with the restarted program');
    const caps = await session.getCapabilities();
    assert.equal(caps.get('browserVersion'), '9.9.9');
  } finally {
    driver2.kill('SIGTERM');
  }
  // The restarted program is no longer the driver's session: it is ended here, before
  // the harness ends the session and waits for every process of it to exit.
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    // already gone
  }
  await waitFor(() => !fs.existsSync(`/proc/${pid}`) || fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.startsWith('Z'), 'the restarted program to exit');
  await app.stop();
  fs.rmSync(dir, { recursive: true, force: true });
});
