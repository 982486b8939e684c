// Shared pieces of the page's end-to-end tests: an inventory on loopback addresses
// and small helpers over the harness's WebDriver session.
import { Key } from 'selenium-webdriver';

// Port-checked hosts on loopback: the monitors never reach beyond this machine.
export const HOSTS_TOML = `
[[hosts]]
name = "web-1"
hostname = "127.0.0.1"
user = "deploy"
port = 22
tags = ["prod", "eu"]
monitoring = "tcp_port"
monitor_port = 9

[[hosts]]
name = "db-primary"
hostname = "localhost"
user = "postgres"
port = 2222
tags = ["prod"]
monitoring = "tcp_port"
monitor_port = 9
`;

/** Presses a key chord, e.g. chord(app, Key.CONTROL, 'k'). */
export async function chord(app, modifier, key) {
  await app.driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();
}

export async function press(app, ...keys) {
  await app.driver.actions().sendKeys(...keys).perform();
}

export const paletteOpen = (app) =>
  app.script('return !!document.querySelector(\'[role="dialog"][aria-label="Command palette"], [role="dialog"][aria-label="Pick a host"]\')');

/** Texts of the palette's host rows: [{ name, address }]. */
export const paletteHostRows = (app) =>
  app.script(`return [...document.querySelectorAll('[role="option"][data-kind="host"]')].map((row) => ({
      name: row.querySelector('.label').textContent.trim(),
      address: row.querySelector('.address').textContent.trim(),
    }));`);

export const themeOf = (app) => app.script('return document.documentElement.getAttribute("data-theme")');

export async function clickTitled(app, title) {
  await app.script(
    `const b = document.querySelector('button[title="' + arguments[0] + '"]');
     if (!b) throw new Error('no button titled ' + arguments[0]);
     b.click();`,
    title,
  );
}

/** Waits until the page shows the fixture's hosts (its status bar counts them). */
export async function waitForHosts(app, count) {
  await app.waitFor(
    () => app.script('return document.querySelector(".statusbar .total")?.textContent.trim()').then((t) => t === `${count} hosts`),
    `${count} hosts in the status bar`,
  );
}

/**
 * Waits until every finite animation and transition of the page has ended. Each
 * check runs two frames after the last, so changes just made have started theirs.
 */
export async function settle(app) {
  await app.waitFor(
    () =>
      app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => done(document.getAnimations().every((a) =>
          a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity))));`),
    'animations to settle',
  );
}

/**
 * Screenshots meant for a person to look at are taken only when CORVANE_E2E_SHOTS is
 * set (they go to the artifacts folder, CORVANE_E2E_ARTIFACTS): a test run needs none.
 */
export const shotsWanted = Boolean(process.env.CORVANE_E2E_SHOTS);

/**
 * Whether the element the script returns can be seen and clicked where it is: inside
 * the window, and the element the window finds at its centre is it or inside it (not a
 * scrolled-away part of its dialog, which clips it). 'visible', 'missing', 'outside the
 * window' or 'covered or clipped'.
 */
export function visibleIn(app, selectorScript) {
  return app.script(`const el = (() => { ${selectorScript} })();
    if (!el) return 'missing';
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2, y = r.top + r.height / 2;
    if (r.width === 0 || r.height === 0 || x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return 'outside the window';
    const hit = document.elementFromPoint(x, y);
    return hit && (hit === el || el.contains(hit)) ? 'visible' : 'covered or clipped';`);
}

/** A script returning the button of the dialog `label` whose text is `text`. */
export const dialogButton = (label, text) =>
  `return [...document.querySelectorAll('[role="dialog"][aria-label="${label}"] button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)});`;

export { Key };
