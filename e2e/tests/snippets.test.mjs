// The Snippets screen in the real program: a snippet with a {{path}} parameter is made
// through the form, run on two hosts served by real sshd processes, and each host's
// result shows in the results dialog; screenshots of the run in both themes. A closed
// run's late result never shows in the next run's dialog, and a snippets.toml that cannot
// be loaded shows its error in place of the list and is never written over.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { clickTitled, themeOf } from './page_fixture.mjs';
import { loginUser, makeClientKey, startSshd } from './sshd_hosts.mjs';

const servers = [];
let key;

before(async () => {
  key = makeClientKey();
  servers.push(await startSshd(key.publicKey), await startSshd(key.publicKey));
});

after(async () => {
  await stopAll();
  for (const s of servers) await s.stop();
});

function inventory() {
  return servers
    .map(
      (s, i) => `[[hosts]]
name = "srv-${i + 1}"
hostname = "127.0.0.1"
user = "${loginUser()}"
port = ${s.port}
identity_file = "~/.ssh/id_ed25519"
`,
    )
    .join('\n');
}

const dialogOpen = (app, label) => app.script(`return !!document.querySelector('[role="dialog"][aria-label="${label}"]')`);

async function typeInto(app, selector, text) {
  const field = await app.driver.findElement(By.css(selector));
  await field.clear();
  await field.sendKeys(text);
}

async function clickButton(app, scope, text) {
  await app.script(
    `const b = [...document.querySelectorAll(arguments[0] + ' button')].find((x) => x.textContent.trim() === arguments[1]);
     if (!b) throw new Error('no button ' + arguments[1]);
     b.click();`,
    scope,
    text,
  );
}

const RESULTS_SCRIPT = `return [...document.querySelectorAll('[aria-label="Snippet results"] .entry')].map((e) => ({
  host: e.dataset.host,
  state: e.querySelector('.state').textContent,
  output: e.querySelector('pre')?.textContent ?? e.querySelector('p')?.textContent ?? null,
}));`;

test('a snippet with a parameter runs on two real hosts and shows both results', async () => {
  const app = await startProgram({
    files: { 'hosts.toml': inventory() },
    home: { '.ssh/id_ed25519': key.privateKey, '.ssh/id_ed25519.pub': key.publicKey },
  });
  await app.waitForPage();
  await clickTitled(app, 'Snippets');
  await app.waitFor(() => app.script('return document.querySelector(".snippets .empty h2")?.textContent'), 'the empty Snippets screen');

  // A new snippet through the form.
  await clickButton(app, '.snippets .top', 'New snippet');
  await app.waitFor(() => dialogOpen(app, 'New snippet'), 'the snippet form');
  await app.waitFor(
    () => app.script('return document.activeElement?.getAttribute("name") === "name"'),
    'the focus on the Name field',
  );
  await typeInto(app, '[role="dialog"] [name="name"]', 'list-dir');
  await typeInto(app, '[role="dialog"] [name="command"]', 'echo "port=$(echo $SSH_CONNECTION | cut -d" " -f4)"; ls -d {{path}}');
  await typeInto(app, '[role="dialog"] [name="params"]', 'path');
  await clickButton(app, '[role="dialog"]', 'Add snippet');
  await app.waitFor(
    () => app.script('return document.querySelector(\'article.snippet[data-snippet="list-dir"]\') !== null'),
    'the new snippet card',
  );
  const stored = fs.readFileSync(path.join(app.profile.settings, 'snippets.toml'), 'utf8');
  assert.match(stored, /name = "list-dir"/);
  assert.match(stored, /params = \[\s*"path"\s*\]/);

  // Run it with the parameter on both hosts.
  await clickTitled(app, 'Run list-dir');
  await app.waitFor(() => dialogOpen(app, 'Run snippet'), 'the run dialog');
  await app.waitFor(
    () => app.script('return document.activeElement?.getAttribute("placeholder") === "path"'),
    'the focus on the first parameter',
  );
  await app.driver.actions().sendKeys('/tmp').perform();
  await app.script(`document.querySelector('[role="checkbox"][aria-label="srv-2"]').click()`);
  await app.script(`document.querySelector('[role="checkbox"][aria-label="srv-1"]').click()`);
  assert.equal(await themeOf(app), 'dark');
  await app.screenshot('snippet-run-dark');
  await clickButton(app, '[role="dialog"]', 'Run on 2 hosts');

  const results = await app.waitFor(async () => {
    const list = await app.script(RESULTS_SCRIPT);
    return list.length === 2 && list.every((e) => e.state !== 'RUNNING') ? list : null;
  }, 'both snippet results');
  assert.deepEqual(results, [
    { host: 'srv-2', state: 'OK', output: `port=${servers[1].port}\n/tmp\n` },
    { host: 'srv-1', state: 'OK', output: `port=${servers[0].port}\n/tmp\n` },
  ]);
  await app.screenshot('snippet-results-dark');
  await clickTitled(app, 'Switch to light theme');
  await app.waitFor(async () => (await themeOf(app)) === 'light', 'the light theme');
  await app.screenshot('snippet-results-light');

  // The results outlive the screen.
  await clickButton(app, '[role="dialog"]', 'Close');
  await app.waitFor(async () => !(await dialogOpen(app, 'Snippet results')), 'the results to close');
  await app.stop();
});

// Each run waits for its own gate file, so the test decides which one ends first.
function gatedSnippet(gates) {
  return `[[snippets]]
name = "gated"
command = "while [ ! -e ${gates}/go-{{v}} ]; do sleep 0.1; done; echo {{v}}"
scope = "global"
params = ["v"]
`;
}

async function runGated(app, value) {
  await clickTitled(app, 'Run gated');
  await app.waitFor(() => dialogOpen(app, 'Run snippet'), 'the run dialog');
  await app.waitFor(
    () => app.script('return document.activeElement?.getAttribute("placeholder") === "v"'),
    'the focus on the parameter',
  );
  await app.driver.actions().sendKeys(value).perform();
  await app.script(`document.querySelector('[role="checkbox"][aria-label="srv-1"]').click()`);
  await clickButton(app, '[role="dialog"]', 'Run on 1 host');
  await app.waitFor(async () => {
    const list = await app.script(RESULTS_SCRIPT);
    return list.length === 1 && list[0].state === 'RUNNING';
  }, `the run of ${value} shown running`);
}

test('a closed run\'s late result stays out of the next run, whose own result shows', async () => {
  const gates = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-gates-'));
  const app = await startProgram({
    files: { 'hosts.toml': inventory(), 'snippets.toml': gatedSnippet(gates) },
    home: { '.ssh/id_ed25519': key.privateKey, '.ssh/id_ed25519.pub': key.publicKey },
  });
  try {
    await app.waitForPage();
    await app.script(
      `window.__results = [];
       window.__CORVANE__.listen('snippet-result', (e) => window.__results.push(e.payload.output));`,
    );
    await clickTitled(app, 'Snippets');
    await app.waitFor(() => app.script('return !!document.querySelector(\'article.snippet[data-snippet="gated"]\')'), 'the gated snippet');

    await runGated(app, 'FIRST');
    await clickButton(app, '[role="dialog"]', 'Close');
    await app.waitFor(async () => !(await dialogOpen(app, 'Snippet results')), 'the results to close');
    await runGated(app, 'SECOND');

    // The first run ends now: its result reaches the page, and the dialog of the second
    // run still waits for its own.
    fs.writeFileSync(path.join(gates, 'go-FIRST'), '');
    await app.waitFor(() => app.script('return window.__results.includes("FIRST\\n")'), 'the first run\'s result to reach the page');
    assert.deepEqual(await app.script(RESULTS_SCRIPT), [{ host: 'srv-1', state: 'RUNNING', output: 'Running…' }]);

    fs.writeFileSync(path.join(gates, 'go-SECOND'), '');
    const shown = await app.waitFor(async () => {
      const list = await app.script(RESULTS_SCRIPT);
      return list.length === 1 && list[0].state !== 'RUNNING' ? list : null;
    }, 'the second run\'s result');
    assert.deepEqual(shown, [{ host: 'srv-1', state: 'OK', output: 'SECOND\n' }]);
  } finally {
    fs.writeFileSync(path.join(gates, 'go-FIRST'), '');
    fs.writeFileSync(path.join(gates, 'go-SECOND'), '');
    await app.stop();
  }
});

test('a snippets.toml that cannot be loaded shows its error in place of the list and is never written over', async () => {
  const broken = '[[snippets]]\nname = "no-command"\n';
  const app = await startProgram({ files: { 'hosts.toml': inventory(), 'snippets.toml': broken } });
  await app.waitForPage();
  await clickTitled(app, 'Snippets');
  const shown = await app.waitFor(
    () =>
      app.script(`const e = document.querySelector('.snippets .load-error');
        return e ? { heading: e.querySelector('h2').textContent, message: e.querySelector('.load-message').textContent } : null;`),
    'the load error in place of the list',
  );
  const file = path.join(app.profile.settings, 'snippets.toml');
  assert.equal(shown.heading, 'Snippets could not be loaded');
  assert.match(shown.message, new RegExp(`^Failed to parse ${file.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
  assert.equal(await app.script('return document.body.textContent.includes("No snippets yet")'), false);
  assert.equal(
    await app.script(`return [...document.querySelectorAll('.snippets .top button')].find((b) => b.textContent.trim() === 'New snippet').disabled`),
    true,
  );
  // Nothing the page offers writes the list it could not read over the file.
  const saved = await app.invoke('save_snippet', { snippet: { name: 'new', command: 'true', scope: 'global' } });
  assert.equal(saved.ok, false);
  assert.equal(fs.readFileSync(file, 'utf8'), broken);
  await app.stop();
});
