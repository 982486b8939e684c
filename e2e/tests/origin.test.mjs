// The page's one origin: every file comes from corvane://app with its content type and the
// strict Content-Security-Policy, which the page then lives under; the program and the
// WebKit processes it starts open no network port (beyond WebKit's inspector port, which
// WebKitWebDriver asks for through WEBKIT_INSPECTOR_SERVER to drive the program).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, test } from 'node:test';
import { startProgram, stopAll } from '../lib/harness.mjs';

after(stopAll);

const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; " +
  "font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'none'; " +
  "frame-ancestors 'none'";

test('every page file carries its content type and the policy, and the policy holds', async () => {
  const app = await startProgram();
  await app.waitForPage();
  const seen = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const urls = [location.href,
        ...[...document.querySelectorAll('script[src], link[rel="stylesheet"], link[rel="icon"]')]
          .map((el) => el.src || el.href)];
      const files = [];
      for (const url of urls) {
        const r = await fetch(url);
        files.push({ url, status: r.status, type: r.headers.get('content-type'),
                     csp: r.headers.get('content-security-policy') });
      }
      let missing;
      try { missing = (await fetch('/no-such-file.js')).status; } catch (e) { missing = 'refused'; }
      window.__inlineRan = false;
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.head.append(s);
      let evalText = 'ran';
      try { eval('1 + 1'); } catch (e) { evalText = e.name; }
      done({ origin: location.origin, files, missing, inlineRan: window.__inlineRan, evalText });
    })().catch((e) => done({ failed: String(e) }));`);
  assert.equal(seen.origin, 'corvane://app');
  const byExt = { html: 'text/html; charset=utf-8', js: 'text/javascript; charset=utf-8', css: 'text/css; charset=utf-8',
    svg: 'image/svg+xml' };
  assert.ok(seen.files.some((f) => f.url.endsWith('.js')) && seen.files.some((f) => f.url.endsWith('.css')));
  for (const f of seen.files) {
    assert.ok(f.url.startsWith('corvane://app/'), f.url);
    assert.equal(f.status, 200, f.url);
    assert.equal(f.type, byExt[f.url.split('.').pop()], f.url);
    assert.equal(f.csp, CSP, f.url);
  }
  assert.equal(seen.missing, 'refused');
  assert.equal(seen.inlineRan, false, 'an inline script ran despite the policy');
  assert.equal(seen.evalText, 'EvalError');
  await app.stop();
});

// Socket inodes of a process, and the listening TCP sockets and bound UDP sockets of its
// network namespace.
function socketInodes(pid) {
  const out = new Set();
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try {
      const m = fs.readlinkSync(`/proc/${pid}/fd/${fd}`).match(/^socket:\[(\d+)\]$/);
      if (m) out.add(m[1]);
    } catch {
      // closed meanwhile
    }
  }
  return out;
}
function portsOf(pid) {
  const ports = [];
  for (const [file, listening] of [['tcp', '0A'], ['tcp6', '0A'], ['udp', null], ['udp6', null]]) {
    let text = '';
    try {
      text = fs.readFileSync(`/proc/${pid}/net/${file}`, 'utf8');
    } catch {
      continue;
    }
    for (const line of text.trim().split('\n').slice(1)) {
      const cols = line.trim().split(/\s+/);
      if (listening === null || cols[3] === listening) ports.push({ file, local: cols[1], inode: cols[9] });
    }
  }
  return ports;
}

test('neither the program nor its WebKit processes open a network port', async () => {
  const app = await startProgram();
  await app.waitForPage();
  assert.equal((await app.invoke('list_hosts')).ok, true);
  const pids = app.processes();
  assert.ok(pids.length >= 2, `expected the program and WebKit's processes, got ${pids}`);
  const hex = (n) => n.toString(16).toUpperCase().padStart(4, '0');
  for (const pid of pids) {
    const environ = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
    const inspector = environ.find((v) => v.startsWith('WEBKIT_INSPECTOR_SERVER='))?.match(/:(\d+)$/)?.[1];
    const driverPort = inspector ? `0100007F:${hex(Number(inspector))}` : null;
    const mine = socketInodes(pid);
    const open = portsOf(pid).filter((p) => mine.has(p.inode) && p.local !== driverPort);
    assert.deepEqual(open, [], `process ${pid} (${fs.readFileSync(`/proc/${pid}/cmdline`, "utf8")}) has a network port`);
  }
  await app.stop();
});
