// The page at the default and at the smallest window size, in both themes: forms and
// the snippet results keep their error line and buttons in view while their body
// scrolls, the fields meant to be monospace are, the palette hides what lies behind it
// on a page drawn without compositing, and the update banner stays clear of the
// sidebar. Screenshots of each, named after the size and the theme.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startProgram, stopAll } from '../lib/harness.mjs';
import { chord, clickTitled, dialogButton, paletteOpen, press, settle, shotsWanted, themeOf, visibleIn } from './page_fixture.mjs';

const SIZES = [
  [1100, 720],
  [880, 560],
];

// Twelve hosts whose SSH port is closed (a run fails at once, with a line of text each)
// and whose monitors only check a closed port on loopback.
const HOST_NAMES = Array.from({ length: 12 }, (_, i) => `node-${String(i + 1).padStart(2, '0')}`);
const HOSTS_TOML = HOST_NAMES.map(
  (name) => `[[hosts]]
name = "${name}"
hostname = "127.0.0.1"
user = "ops"
port = 1
tags = ["fleet"]
monitoring = "tcp_port"
monitor_port = 9
`,
).join('\n');
// Two hosts whose key setup is recorded: one key-only, one that kept password login.
const KEYED_TOML = `
[[hosts]]
name = "key-only"
hostname = "127.0.0.1"
user = "ops"
port = 1
identity_file = "~/.ssh/corvane_key-only_ed25519"
password_auth_disabled = true
monitoring = "tcp_port"
monitor_port = 9

[[hosts]]
name = "key-kept"
hostname = "127.0.0.1"
user = "ops"
port = 1
identity_file = "~/.ssh/corvane_key-kept_ed25519"
monitoring = "tcp_port"
monitor_port = 9
`;
const SNIPPETS_TOML = '[[snippets]]\nname = "uptime"\ncommand = "uptime"\nscope = "global"\n';

let app;

before(async () => {
  app = await startProgram({ files: { 'hosts.toml': HOSTS_TOML + KEYED_TOML, 'snippets.toml': SNIPPETS_TOML } });
  await app.waitForPage();
  await app.waitFor(
    () => app.script('return document.querySelector(".statusbar .total")?.textContent.trim()').then((t) => t === '14 hosts'),
    'the fourteen hosts',
  );
});

after(stopAll);

async function windowSize(width, height) {
  await app.driver.manage().window().setRect({ width, height });
  await app.waitFor(
    () => app.script('return [innerWidth, innerHeight]').then(([w, h]) => w === width && h === height),
    `the page at ${width}x${height}`,
  );
  await settle(app);
}

async function useTheme(name) {
  if ((await themeOf(app)) !== name) {
    await clickTitled(app, name === 'light' ? 'Switch to light theme' : 'Switch to dark theme');
  }
  const background = name === 'light' ? 'rgb(234, 239, 245)' : 'rgb(23, 23, 23)';
  await app.waitFor(
    () => app.script('return getComputedStyle(document.body).backgroundColor').then((c) => c === background),
    `the ${name} theme`,
  );
}

const dialogOpen = (label) => app.script(`return !!document.querySelector('[role="dialog"][aria-label="${label}"]')`);

const visible = (selectorScript) => visibleIn(app, selectorScript);

/** A screenshot for a person to look at, once the page has settled (CORVANE_E2E_SHOTS). */
async function shot(name) {
  if (!shotsWanted) return;
  await settle(app);
  await app.screenshot(name);
}

async function clickDialogButton(label, text) {
  await app.script(`const b = (() => { ${dialogButton(label, text)} })();
    if (!b) throw new Error('no button ' + ${JSON.stringify(text)});
    b.click();`);
}
const dialogPart = (label, css) => `return document.querySelector('[role="dialog"][aria-label="${label}"] ${css}');`;

async function clickHeaderButton(text) {
  await app.script(
    `const b = [...document.querySelectorAll('.tools button')].find((x) => x.textContent.trim() === arguments[0]);
     if (!b) throw new Error('no header button ' + arguments[0]);
     b.click();`,
    text,
  );
}

test('the host form keeps its error line and its buttons in view at every size, and its body scrolls', async () => {
  for (const [width, height] of SIZES) {
    await windowSize(width, height);
    for (const theme of ['dark', 'light']) {
      await useTheme(theme);
      // Add: Enter in the empty Name field shows the complaint beside the buttons.
      await clickHeaderButton('Add host');
      await app.waitFor(() => dialogOpen('Add host'), 'the add form');
      await shot(`layout-host-form-add-${width}x${height}-${theme}`);
      await app.driver.findElement(By.css('[role="dialog"] [name="name"]')).sendKeys(Key.ENTER);
      await app.waitFor(
        () => app.script(`return document.querySelector('[role="dialog"] .error')?.textContent ?? null`).then((t) => t === 'Name cannot be empty'),
        'the name complaint',
      );
      const size = `${width}x${height}`;
      assert.equal(await visible(dialogPart('Add host', '.error')), 'visible', `${size} ${theme}: the add form's error`);
      assert.equal(await visible(dialogButton('Add host', 'Add host')), 'visible', `${size} ${theme}: the Add host button`);
      assert.equal(await visible(dialogButton('Add host', 'Cancel')), 'visible', `${size} ${theme}: Cancel`);
      // The last field is reached by scrolling the body.
      await app.script(`document.querySelector('[role="dialog"] [name="monitoring"]').scrollIntoView({ block: 'nearest' })`);
      assert.equal(await visible(dialogPart('Add host', '[name="monitoring"]')), 'visible', `${size} ${theme}: Monitoring`);
      await shot(`layout-host-form-add-error-${size}-${theme}`);
      await press(app, Key.ESCAPE);
      await app.waitFor(async () => !(await dialogOpen('Add host')), 'the add form to close');

      // Edit of a port-checked host, the tallest form: an emptied Hostname complains.
      await clickTitled(app, 'Edit node-01');
      await app.waitFor(() => dialogOpen('Edit host'), 'the edit form');
      await shot(`layout-host-form-edit-open-${width}x${height}-${theme}`);
      await app.script(`const f = document.querySelector('[role="dialog"] [name="hostname"]');
        f.value = ''; f.dispatchEvent(new Event('input', { bubbles: true }));`);
      await app.driver.findElement(By.css('[role="dialog"] [name="hostname"]')).sendKeys(Key.ENTER);
      await app.waitFor(
        () => app.script(`return document.querySelector('[role="dialog"] .error')?.textContent ?? null`).then((t) => t === 'Hostname / IP cannot be empty'),
        'the hostname complaint',
      );
      assert.equal(await visible(dialogPart('Edit host', '.error')), 'visible', `${size} ${theme}: the edit form's error`);
      assert.equal(await visible(dialogButton('Edit host', 'Save')), 'visible', `${size} ${theme}: Save`);
      await app.script(`document.querySelector('[role="dialog"] .hint').scrollIntoView({ block: 'nearest' })`);
      assert.equal(await visible(dialogPart('Edit host', '.hint')), 'visible', `${size} ${theme}: the port-check hint`);
      assert.equal(await visible(dialogButton('Edit host', 'Save')), 'visible', `${size} ${theme}: Save after scrolling`);
      await shot(`layout-host-form-edit-${size}-${theme}`);
      await press(app, Key.ESCAPE);
      await app.waitFor(async () => !(await dialogOpen('Edit host')), 'the edit form to close');
    }
  }
});

test('the fields meant for addresses, paths and commands are monospace, the others are not', async () => {
  const family = (css) => app.script(`return getComputedStyle(document.querySelector('[role="dialog"] ${css}')).fontFamily`);
  const monospace = (f) => f.startsWith('ui-monospace') && !f.includes('Helvetica');
  await clickHeaderButton('Add host');
  await app.waitFor(() => dialogOpen('Add host'), 'the add form');
  for (const name of ['hostname', 'identityFile']) assert.ok(monospace(await family(`[name="${name}"]`)), `${name}: ${await family(`[name="${name}"]`)}`);
  for (const name of ['name', 'user', 'tags']) assert.ok(!monospace(await family(`[name="${name}"]`)), name);
  await press(app, Key.ESCAPE);
  await app.waitFor(async () => !(await dialogOpen('Add host')), 'the add form to close');

  await clickTitled(app, 'Snippets');
  await app.waitFor(() => app.script('return !!document.querySelector("article.snippet")'), 'the snippet card');
  await clickHeaderButton('New snippet');
  await app.waitFor(() => dialogOpen('New snippet'), 'the snippet form');
  assert.ok(monospace(await family('[name="command"]')), await family('[name="command"]'));
  assert.ok(!monospace(await family('[name="name"]')));
  await press(app, Key.ESCAPE);
  await app.waitFor(async () => !(await dialogOpen('New snippet')), 'the snippet form to close');
  await clickTitled(app, 'Dashboard');
});

test('the results of a run on twelve hosts scroll while Close stays in view', async () => {
  await clickTitled(app, 'Snippets');
  await app.waitFor(() => app.script('return !!document.querySelector("article.snippet")'), 'the snippet card');
  await clickTitled(app, 'Run uptime');
  await app.waitFor(() => dialogOpen('Run snippet'), 'the run dialog');
  for (const name of HOST_NAMES) {
    await app.script(`document.querySelector('[role="dialog"] [role="checkbox"][aria-label="${name}"]').click()`);
  }
  await clickDialogButton('Run snippet', 'Run on 12 hosts');
  await app.waitFor(
    () => app.script(`return document.querySelectorAll('[aria-label="Snippet results"] .entry').length === 12 &&
      !document.querySelector('[aria-label="Snippet results"] .running')`),
    'twelve results',
  );
  for (const [width, height] of SIZES) {
    await windowSize(width, height);
    for (const theme of ['dark', 'light']) {
      await useTheme(theme);
      const size = `${width}x${height}`;
      assert.equal(await visible(dialogButton('Snippet results', 'Close')), 'visible', `${size} ${theme}: Close`);
      assert.ok(
        await app.script(`const b = document.querySelector('[aria-label="Snippet results"] [data-modal-body]');
          return b.scrollHeight > b.clientHeight;`),
        `${size}: the results scroll`,
      );
      await shot(`layout-snippet-results-${size}-${theme}`);
    }
  }
  await clickDialogButton('Snippet results', 'Close');
  await app.waitFor(async () => !(await dialogOpen('Snippet results')), 'the results to close');
  await clickTitled(app, 'Dashboard');
});

test('every other dialog keeps its buttons in view at every size, and a deletion dialog focuses Cancel', async () => {
  const focusedText = () =>
    app.script(`const a = document.activeElement;
      return a && a.closest('[role="dialog"]') ? a.tagName + ' ' + a.textContent.trim() : String(a?.tagName);`);
  // Opens a dialog from the button titled `title`, checks that each of its buttons named
  // by text (or by a selector in the dialog, '[...]') can be seen and clicked and that the
  // focus lies where it belongs, and closes it with Escape.
  async function check(size, theme, title, label, buttons, focus, name) {
    await clickTitled(app, title);
    await app.waitFor(() => dialogOpen(label), `the dialog ${label}`);
    await settle(app);
    for (const text of buttons) {
      const button = text.startsWith('[') ? dialogPart(label, `button${text}`) : dialogButton(label, text);
      assert.equal(await visible(button), 'visible', `${size} ${theme}: ${text} of ${label}`);
    }
    if (focus) assert.equal(await focusedText(), `BUTTON ${focus}`, `${size} ${theme}: the focus in ${label}`);
    await shot(`layout-${name}-${size}-${theme}`);
    await press(app, Key.ESCAPE);
    await app.waitFor(async () => !(await dialogOpen(label)), `the dialog ${label} to close`);
  }
  for (const [width, height] of SIZES) {
    await windowSize(width, height);
    for (const theme of ['dark', 'light']) {
      await useTheme(theme);
      const size = `${width}x${height}`;
      await clickTitled(app, 'Dashboard');
      await app.waitFor(() => app.script('return !!document.querySelector(\'button[title="Delete node-01"]\')'), 'the cards');
      await check(size, theme, 'Delete node-01', 'Delete host', ['Cancel', 'Delete'], 'Cancel', 'delete-host');
      await check(size, theme, 'Support Corvane', 'Support Corvane', ['[title="Close"]'], null, 'support');
      await clickTitled(app, 'Snippets');
      await app.waitFor(() => app.script('return !!document.querySelector("article.snippet")'), 'the snippet card');
      await check(size, theme, 'Delete uptime', 'Delete snippet', ['Cancel', 'Delete'], 'Cancel', 'delete-snippet');
      await check(size, theme, 'Edit uptime', 'Edit snippet', ['Cancel', 'Save'], null, 'snippet-form');
      await check(size, theme, 'Run uptime', 'Run snippet', ['Cancel', 'Run on 0 hosts'], null, 'run-snippet');
    }
  }
  await clickTitled(app, 'Dashboard');
});

/**
 * The largest difference of one colour channel between two screenshots, over the
 * rectangle (CSS pixels of the window) given.
 */
function largestDifference(fileA, fileB, rect) {
  const data = (file) => `data:image/png;base64,${fs.readFileSync(file).toString('base64')}`;
  return app.driver.executeAsyncScript(
    `const [a, b, rect, done] = arguments;
     const load = (src) => new Promise((resolve, reject) => { const img = new Image(); img.onload = () => resolve(img); img.onerror = reject; img.src = src; });
     Promise.all([load(a), load(b)]).then(([ia, ib]) => {
       const scale = ia.naturalWidth / innerWidth;
       const pixels = (img) => {
         const canvas = document.createElement('canvas');
         canvas.width = img.naturalWidth; canvas.height = img.naturalHeight;
         const ctx = canvas.getContext('2d');
         ctx.drawImage(img, 0, 0);
         return ctx.getImageData(Math.round(rect.x * scale), Math.round(rect.y * scale), Math.round(rect.width * scale), Math.round(rect.height * scale)).data;
       };
       const pa = pixels(ia), pb = pixels(ib);
       let most = 0;
       for (let i = 0; i < pa.length; i += 4) for (let c = 0; c < 3; c++) most = Math.max(most, Math.abs(pa[i + c] - pb[i + c]));
       done(most);
     }, (e) => done('cannot load the screenshots: ' + e));`,
    data(fileA),
    data(fileB),
    rect,
  );
}

test('the palette hides the page behind it, without compositing too, in both themes and sizes', async () => {
  for (const [width, height] of SIZES) {
    await windowSize(width, height);
    for (const theme of ['dark', 'light']) {
      await useTheme(theme);
      await chord(app, Key.CONTROL, 'k');
      await app.waitFor(() => paletteOpen(app), 'the palette to open');
      const size = `${width}x${height}`;
      await shot(`layout-palette-${size}-${theme}`);
      await settle(app);
      // A query that matches nothing: the list holds a still text (host rows have
      // status dots that the monitors may recolour between two pictures).
      await app.driver.findElement(By.css('input[aria-label="Search hosts and sessions…"]')).sendKeys('zzzz');
      await app.waitFor(() => app.script('return document.querySelector(\'[role="listbox"]\').textContent.includes("No matches.")'), 'the empty list');
      await settle(app);
      // A bright layer between the page and the palette, in two colours: where the
      // palette's list is drawn, nothing of it may show.
      const shots = [];
      for (const colour of ['#ff0000', '#0000ff']) {
        await app.script(
          `let d = document.getElementById('decoy');
           if (!d) { d = document.createElement('div'); d.id = 'decoy'; d.style.cssText = 'position:fixed;inset:0;z-index:55;pointer-events:none'; document.body.append(d); }
           d.style.background = arguments[0];`,
          colour,
        );
        shots.push(await app.screenshot(`layout-palette-decoy-${size}-${theme}-${colour.slice(1)}`));
      }
      await app.script(`document.getElementById('decoy').remove()`);
      const rect = await app.script(`const r = document.querySelector('[role="dialog"][aria-label="Command palette"] [role="listbox"]').getBoundingClientRect();
        return { x: r.left + 2, y: r.top + 2, width: r.width - 4, height: r.height - 4 };`);
      assert.ok(rect.width > 50 && rect.height > 20, JSON.stringify(rect));
      const difference = await largestDifference(shots[0], shots[1], rect);
      assert.ok(difference <= 2, `${size} ${theme}: the layer behind shows through the palette's list (difference ${difference})`);
      await press(app, Key.ESCAPE);
      await app.waitFor(async () => !(await paletteOpen(app)), 'the palette to close');
    }
  }
});

test('at the smallest size the update banner stands beside the sidebar, expanded or collapsed', async () => {
  await windowSize(880, 560);
  await app.script(`window.__CORVANE__.__emit('update-available', { info: { version: '9.9.9', url: 'https://example.invalid/release', notes: '' } })`);
  await app.waitFor(() => app.script('return !!document.querySelector(".update-banner")'), 'the update banner');
  for (const theme of ['dark', 'light']) {
    await useTheme(theme);
    for (const collapsed of [false, true]) {
      const isCollapsed = await app.script('return document.querySelector(".frame").classList.contains("collapsed")');
      if (isCollapsed !== collapsed) await app.script(`document.querySelector('button[aria-label="${collapsed ? 'Collapse' : 'Expand'} sidebar"]').click()`);
      await settle(app);
      const g = await app.script(`const b = document.querySelector('.update-banner').getBoundingClientRect();
        const s = document.querySelector('nav.sidebar').getBoundingClientRect();
        return { bannerLeft: b.left, bannerRight: b.right, sidebarRight: s.right, width: innerWidth };`);
      assert.ok(g.bannerLeft >= g.sidebarRight, `${theme} collapsed=${collapsed}: ${JSON.stringify(g)}`);
      assert.ok(g.bannerRight <= g.width, JSON.stringify(g));
      await shot(`layout-update-banner-880x560-${theme}${collapsed ? '-collapsed' : ''}`);
    }
  }
  await app.script(`document.querySelector('button[aria-label="Expand sidebar"]')?.click()`);
  await app.script(`document.querySelector('button[aria-label="Dismiss update notice"]').click()`);
});

test('each key-setup outcome looks different from the others, at both sizes and in both themes', async () => {
  const outcomes = [
    ['key-setup-complete', { hostName: 'key-only', keyPath: '/root/.ssh/corvane_key-only_ed25519' }, 'complete', 'Key authentication configured'],
    ['key-setup-complete', { hostName: 'key-kept', keyPath: '/root/.ssh/corvane_key-kept_ed25519' }, 'passwordKept', 'Key added — password login kept'],
    ['key-setup-failed', { hostName: 'node-01', error: 'Connection failed: SSH connection failed' }, 'failed', 'Key setup failed'],
    ['key-setup-rollback', { hostName: 'node-01', result: 'Final verification failed after disabling password. Attempting rollback.' }, 'rolledBack', 'Rolled back'],
  ];
  for (const [width, height] of SIZES) {
    await windowSize(width, height);
    for (const theme of ['dark', 'light']) {
      await useTheme(theme);
      const looks = new Map();
      for (const [event, payload, outcome, heading] of outcomes) {
        await app.script(`window.__CORVANE__.__emit(arguments[0], arguments[1])`, event, payload);
        const look = await app.waitFor(
          () => app.script(`const o = document.querySelector('[role="dialog"][aria-label="Key setup"] .outcome');
            const heading = o?.querySelector('.title').textContent.trim();
            return o && o.dataset.outcome === arguments[0] && heading === arguments[1] ? { heading,
              colour: getComputedStyle(o).borderLeftColor, icon: o.querySelector('.outcome-icon').innerHTML } : null;`, outcome, heading),
          `the ${outcome} outcome`,
        );
        assert.equal(look.heading, heading);
        looks.set(outcome, look);
        const size = `${width}x${height}`;
        const button = outcome === 'failed' || outcome === 'rolledBack' ? 'Close' : 'Done';
        assert.equal(await visible(dialogButton('Key setup', button)), 'visible', `${size} ${theme}: ${button} of ${outcome}`);
        await settle(app);
        await app.screenshot(`layout-key-setup-${outcome}-${size}-${theme}`);
        await clickDialogButton('Key setup', button);
        await app.waitFor(async () => !(await dialogOpen('Key setup')), 'the key-setup dialog to close');
      }
      // Complete and failed in their own colours; the two warnings apart by heading and icon.
      const all = [...looks.values()];
      assert.equal(new Set(all.map((l) => `${l.colour} ${l.heading} ${l.icon}`)).size, 4);
      assert.equal(new Set(all.map((l) => l.icon)).size, 4, 'one icon per outcome');
      assert.notEqual(looks.get('complete').colour, looks.get('passwordKept').colour);
      assert.notEqual(looks.get('complete').colour, looks.get('failed').colour);
    }
  }
});
