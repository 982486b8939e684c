// The file-transfer tab as the end-to-end tests and benchmarks drive it: its two panes
// ('local', 'remote'), their rows and paths, marks, and walking the remote pane into a
// folder one entry at a time.
import path from 'node:path';

export const PANE = { local: 'Local files', remote: 'Remote files' };

/** The rows of a pane: [{ name, size }] (size '' for directories); null without the pane. */
export function rows(app, which) {
  return app.script(
    `const pane = document.querySelector('[aria-label="' + arguments[0] + '"]');
     if (!pane) return null;
     return [...pane.querySelectorAll('.row')].map((r) => ({
       name: r.querySelector('.name').textContent,
       size: r.querySelector('.size')?.textContent ?? '',
     }));`,
    PANE[which],
  );
}

export const listed = async (app, which, name) => ((await rows(app, which)) ?? []).find((r) => r.name === name);

export const panePath = (app, which) =>
  app.script(
    `return document.querySelector('[aria-label="' + arguments[0] + '"] .path')?.textContent ?? null`,
    PANE[which],
  );

export async function clickEntry(app, which, name) {
  await app.script(
    `const pane = document.querySelector('[aria-label="' + arguments[0] + '"]');
     const row = [...pane.querySelectorAll('.row')].find((r) => r.querySelector('.name').textContent === arguments[1]);
     if (!row) throw new Error('no entry ' + arguments[1]);
     row.querySelector('.entry').click();`,
    PANE[which],
    name,
  );
}

export async function mark(app, which, name) {
  await app.script(
    `const pane = document.querySelector('[aria-label="' + arguments[0] + '"]');
     const b = pane.querySelector('[aria-label="Mark ' + arguments[1] + '"]');
     if (!b) throw new Error('no mark box for ' + arguments[1]);
     b.click();`,
    PANE[which],
    name,
  );
}

export const marked = (app, which, name) =>
  app.script(
    `return document.querySelector('[aria-label="' + arguments[0] + '"] [aria-label="Mark ' + arguments[1] + '"]')
       ?.getAttribute('aria-checked') === 'true'`,
    PANE[which],
    name,
  );

// Whether the entry `name` is drawn in a pane. A pane draws only the rows in view: when
// the entry is not drawn, the pane scrolls on by most of a view (back to its top after
// its end), so that polling this finds an entry anywhere in a long listing.
export const reveal = (app, which, name) =>
  app.script(
    `const pane = document.querySelector('[aria-label="' + arguments[0] + '"]');
     if (!pane) return false;
     if ([...pane.querySelectorAll('.row .name')].some((n) => n.textContent === arguments[1])) return true;
     const body = pane.querySelector('.body');
     const end = body.scrollHeight - body.clientHeight;
     body.scrollTop = body.scrollTop >= end - 1 ? 0 : body.scrollTop + body.clientHeight * 0.8;
     return false;`,
    PANE[which],
    name,
  );

/** Walks the remote pane from its root into the absolute `folder`, one directory at a time. */
export async function openRemoteFolder(app, folder) {
  let at = '/';
  for (const part of folder.split('/').filter(Boolean)) {
    await app.waitFor(() => reveal(app, 'remote', part), `the remote entry ${part}`);
    await clickEntry(app, 'remote', part);
    at = path.posix.join(at, part);
    const target = at;
    await app.waitFor(async () => (await panePath(app, 'remote')) === target, `the remote pane at ${target}`);
  }
}
