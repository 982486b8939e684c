// @vitest-environment jsdom
// The file-transfer tab as mounted in the page: what it shows while connecting and
// after a failed open, the two panes with their entries and toolbars, the transfer
// line, and the name and preview dialogs.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import { get } from 'svelte/store';
import SftpTab from './SftpTab.svelte';
import { fakeTransport } from '../../test/fakeTransport.js';
import { useTransport } from '../../lib/transport.js';
import { deliverPageEvent } from '../../lib/pageEvents.js';
import { lastError } from '../../lib/stores.js';
import { sessions } from '../../lib/navigation.js';
import { sftp } from './sftpStore.js';

let native;
let component;

const settle = async () => {
  for (let i = 0; i < 8; i++) await tick();
  await new Promise((r) => setTimeout(r, 0));
  flushSync();
};
const byLabel = (label, root = document) => root.querySelector(`[aria-label="${label}"]`);
const byTitle = (title, root = document) => root.querySelector(`[title="${title}"]`);
const pane = (which) => byLabel(which === 'local' ? 'Local files' : 'Remote files');
const rowNames = (which) => [...pane(which).querySelectorAll('.entry .name')].map((n) => n.textContent);
const called = (name) => native.calls.filter((c) => c.name === name);
const f = (path, size = 10) => ({ name: path.slice(path.lastIndexOf('/') + 1), path, size, isDir: false });
const d = (path, name) => ({ name: name ?? path.slice(path.lastIndexOf('/') + 1), path, size: 0, isDir: true });

async function show(answers = {}, tab = { id: 1, kind: 'sftp', hostName: 'web', status: 'connecting' }) {
  native = fakeTransport({
    sftp_open: 4,
    list_local_dir: [d('/home', '..'), d('/home/me/docs'), f('/home/me/a.txt', 1024), f('/home/me/b.txt')],
    ...answers,
  });
  native.homeDir = async () => '/home/me';
  useTransport(native);
  component = mount(SftpTab, { target: document.body, props: { tab, active: true } });
  await settle();
}

function listRemote(path, entries) {
  deliverPageEvent('sftp-dir-listed', { sessionId: 4, path, entries });
  flushSync();
}

beforeEach(() => {
  lastError.set(null);
});

afterEach(() => {
  if (component) unmount(component);
  component = null;
  sftp.reset();
  useTransport(null);
  document.body.innerHTML = '';
});

describe('opening', () => {
  it('shows both panes: local at home, the host at "/"', async () => {
    await show();
    expect(called('sftp_open')).toEqual([{ name: 'sftp_open', args: { hostName: 'web' } }]);
    expect(called('sftp_list')).toEqual([{ name: 'sftp_list', args: { sessionId: 4, path: '/' } }]);
    expect(pane('local').querySelector('.title').textContent).toBe('Local');
    expect(pane('remote').querySelector('.title').textContent).toBe('web');
    expect(pane('local').querySelector('.path').textContent).toBe('/home/me');
    expect(rowNames('local')).toEqual(['..', 'docs', 'a.txt', 'b.txt']);
    expect([...pane('local').querySelectorAll('.size')].map((s) => s.textContent)).toEqual(['1.0 KB', '10 B']);
    expect(pane('remote').querySelector('.path').textContent).toBe('—');
    expect(pane('remote').querySelector('.note').textContent).toBe('Loading…');
    listRemote('/', []);
    expect(pane('remote').querySelector('.note').textContent).toBe('Empty directory');
  });

  it('a failed open says so with the message and marks the tab failed', async () => {
    const tab = sessions.spawn('sftp', 'web');
    await show(
      {
        sftp_open: () => {
          throw { message: 'SFTP SSH connect' };
        },
      },
      tab,
    );
    expect(document.querySelector('.notice-title').textContent).toBe('Could not open SFTP on web');
    expect(document.querySelector('.notice-error').textContent).toBe('SFTP SSH connect');
    expect(get(lastError)).toBe('SFTP SSH connect');
    expect(get(sessions).find((t) => t.id === tab.id).status).toBe('failed');
    sessions.close(tab.id);
  });

  it('says it is connecting until the session answers', async () => {
    let answer;
    await show({ sftp_open: () => new Promise((r) => (answer = r)) });
    expect(document.querySelector('.notice-title').textContent).toBe('Connecting to web…');
    answer(4);
    await settle();
    expect(pane('local')).not.toBeNull();
  });
});

describe('entries and toolbars', () => {
  it('".." has no mark box and lists the parent; a directory lists itself; a file previews', async () => {
    await show();
    const rows = pane('local').querySelectorAll('.row');
    expect(rows[0].querySelector('.mark')).toBeNull();
    expect(rows[1].querySelector('.mark').getAttribute('aria-label')).toBe('Mark docs');
    rows[0].querySelector('.entry').click();
    await settle();
    expect(called('list_local_dir').at(-1).args).toEqual({ path: '/home' });
    pane('local').querySelectorAll('.row')[1].querySelector('.entry').click();
    await settle();
    expect(called('list_local_dir').at(-1).args).toEqual({ path: '/home/me/docs' });
    pane('local').querySelectorAll('.row')[2].querySelector('.entry').click();
    await settle();
    expect(called('preview_local_file')).toEqual([{ name: 'preview_local_file', args: { path: '/home/me/a.txt' } }]);
  });

  it('the buttons follow the marks', async () => {
    await show();
    listRemote('/srv', [d('/', '..'), d('/srv/logs'), f('/srv/x.txt')]);
    const upload = byTitle('Upload marked files to the remote directory');
    const download = byTitle('Download marked files to the local directory');
    const rename = byLabel('Rename the marked entry');
    const remove = byLabel('Delete marked entries');
    expect([upload.disabled, download.disabled, rename.disabled, remove.disabled]).toEqual([true, true, true, true]);
    byLabel('Mark docs').click();
    flushSync();
    expect(upload.disabled).toBe(true);  // a directory alone uploads nothing
    byLabel('Mark a.txt').click();
    flushSync();
    expect(upload.disabled).toBe(false);
    expect(byLabel('Mark a.txt').getAttribute('aria-checked')).toBe('true');

    byLabel('Mark logs').click();
    flushSync();
    expect([download.disabled, rename.disabled, remove.disabled]).toEqual([true, false, false]);
    byLabel('Mark x.txt').click();
    flushSync();
    expect([download.disabled, rename.disabled, remove.disabled]).toEqual([false, true, false]);

    upload.click();
    await settle();
    expect(called('sftp_upload')).toEqual([
      { name: 'sftp_upload', args: { sessionId: 4, local: '/home/me/a.txt', remote: '/srv/a.txt' } },
    ]);
  });

  it('the transfer line shows the bytes and the bar', async () => {
    await show();
    listRemote('/', [f('/big.iso', 4096)]);
    byLabel('Mark big.iso').click();
    flushSync();
    byTitle('Download marked files to the local directory').click();
    await settle();
    expect(called('sftp_download')[0].args).toEqual({ sessionId: 4, local: '/home/me/big.iso', remote: '/big.iso' });
    deliverPageEvent('transfer-progress', { sessionId: 4, transferId: 1, done: 1024, total: 4096 });
    flushSync();
    const line = byLabel('transfer progress');
    expect(line.querySelector('.transfer-line').textContent.replace(/\s+/g, ' ').trim()).toBe(
      'Downloading big.iso 1.0 KB / 4.0 KB',
    );
    expect(line.querySelector('.fill').style.width).toBe('25%');
    deliverPageEvent('transfer-progress', { sessionId: 4, transferId: 1, done: 2048, total: 0 });
    flushSync();
    expect(line.querySelector('.bytes').textContent.trim()).toBe('2.0 KB');
    expect(line.querySelector('.fill').style.width).toBe('0%');
    deliverPageEvent('sftp-op-done', { sessionId: 4, ok: false, error: 'write local file' });
    await settle();
    expect(byLabel('transfer progress')).toBeNull();
    expect(document.querySelector('.session-error').textContent).toBe('write local file');
  });
});

describe('listings of any content and size', () => {
  it('a listing that names an entry twice draws every row', async () => {
    await show();
    // Two names that became the same text after U+FFFD replacement, and a server that
    // lists a name twice: equal path and name.
    listRemote('/srv', [d('/', '..'), f('/srv/bad\uFFFDname'), f('/srv/bad\uFFFDname'), f('/srv/x'), f('/srv/x')]);
    await settle();
    expect(rowNames('remote')).toEqual(['..', 'bad\uFFFDname', 'bad\uFFFDname', 'x', 'x']);
    expect(pane('remote').querySelector('.path').textContent).toBe('/srv');
    // The next listing replaces it.
    listRemote('/srv/logs', [d('/srv', '..'), f('/srv/logs/a')]);
    await settle();
    expect(rowNames('remote')).toEqual(['..', 'a']);
  });

  it('a name that is not valid UTF-8 is drawn, but never opened, previewed or marked', async () => {
    await show({
      list_local_dir: [d('/home', '..'), f('/home/me/l\uFFFD.txt'), f('/home/me/l\uFFFD.txt'), f('/home/me/ok.txt')],
    });
    // Two names of the server that differ only in a byte that is not UTF-8, a folder
    // named so, and a plain file beside them.
    listRemote('/srv', [d('/', '..'), d('/srv/dir\uFFFD'), f('/srv/bad\uFFFDname'), f('/srv/bad\uFFFDname'), f('/srv/x')]);
    await settle();
    expect(rowNames('remote')).toEqual(['..', 'dir\uFFFD', 'bad\uFFFDname', 'bad\uFFFDname', 'x']);
    expect(rowNames('local')).toEqual(['..', 'l\uFFFD.txt', 'l\uFFFD.txt', 'ok.txt']);
    const row = (which, i) => pane(which).querySelectorAll('.row')[i];
    expect(row('remote', 2).querySelector('.name').getAttribute('title')).toMatch(/not valid UTF-8/);
    expect(row('remote', 4).querySelector('.name').hasAttribute('title')).toBe(false);
    const listed = called('sftp_list').length;

    for (const [which, i, text] of [
      ['remote', 1, 'Cannot open “dir\uFFFD”: its name is not valid UTF-8'],
      ['remote', 2, 'Cannot open “bad\uFFFDname”: its name is not valid UTF-8'],
      ['local', 1, 'Cannot open “l\uFFFD.txt”: its name is not valid UTF-8'],
    ]) {
      lastError.set(null);
      row(which, i).querySelector('.entry').click();
      await settle();
      expect(get(lastError)).toBe(text);
    }
    for (const [which, i, text] of [
      ['remote', 3, 'Cannot mark “bad\uFFFDname”: its name is not valid UTF-8'],
      ['local', 2, 'Cannot mark “l\uFFFD.txt”: its name is not valid UTF-8'],
    ]) {
      lastError.set(null);
      row(which, i).querySelector('.mark').click();
      await settle();
      expect(get(lastError)).toBe(text);
      expect(row(which, i).querySelector('.mark').getAttribute('aria-checked')).toBe('false');
    }
    expect(called('sftp_list').length).toBe(listed);
    expect(called('sftp_preview')).toEqual([]);
    expect(called('preview_local_file')).toEqual([]);
    expect(byTitle('Download marked files to the local directory').disabled).toBe(true);
    expect(byTitle('Upload marked files to the remote directory').disabled).toBe(true);
    expect(byLabel('Delete marked entries').disabled).toBe(true);

    // The plain entries beside them work as ever.
    row('remote', 4).querySelector('.entry').click();
    await settle();
    expect(called('sftp_preview').map((c) => c.args.path)).toEqual(['/srv/x']);
  });

  it('an entry listed twice and marked goes to one operation', async () => {
    await show();
    listRemote('/srv', [d('/', '..'), f('/srv/x'), f('/srv/x')]);
    await settle();
    pane('remote').querySelectorAll('.row')[1].querySelector('.mark').click();
    flushSync();
    byLabel('Delete marked entries').click();
    await settle();
    deliverPageEvent('sftp-op-done', { sessionId: 4, ok: true, error: null });
    await settle();
    expect(called('sftp_delete').map((c) => c.args.path)).toEqual(['/srv/x']);
  });

  it('a folder of 10,000 entries draws the rows in view and reaches its last one', async () => {
    await show();
    const many = [d('/', '..')];
    for (let i = 0; i < 10000; i++) many.push(f(`/big/file-${String(i).padStart(5, '0')}`));
    listRemote('/big', many);
    await settle();
    const drawn = () => pane('remote').querySelectorAll('.row');
    expect(drawn().length).toBeGreaterThan(5);
    expect(drawn().length).toBeLessThan(200);
    expect(rowNames('remote')[0]).toBe('..');
    expect(drawn()[1].getAttribute('aria-setsize')).toBe('10001');

    // Scrolled to its end, the last entry is drawn and can be marked.
    const body = pane('remote').querySelector('.body');
    const list = pane('remote').querySelector('.entries');
    body.scrollTop = 10001 * 30;
    body.dispatchEvent(new Event('scroll'));
    await settle();
    expect(drawn().length).toBeLessThan(200);
    expect(rowNames('remote').at(-1)).toBe('file-09999');
    expect(drawn()[drawn().length - 1].getAttribute('aria-posinset')).toBe('10001');
    expect(parseFloat(list.style.paddingTop)).toBeGreaterThan(0);
    expect(list.style.paddingBottom).toBe('0px');
    byLabel('Mark file-09999').click();
    flushSync();
    expect(byLabel('Mark file-09999').getAttribute('aria-checked')).toBe('true');
    byTitle('Download marked files to the local directory').click();
    await settle();
    expect(called('sftp_download')[0].args).toEqual({
      sessionId: 4,
      local: '/home/me/file-09999',
      remote: '/big/file-09999',
    });

    // Back at the top the first rows are drawn again, the mark kept.
    body.scrollTop = 0;
    body.dispatchEvent(new Event('scroll'));
    await settle();
    expect(rowNames('remote').slice(0, 2)).toEqual(['..', 'file-00000']);
    expect(list.style.paddingTop).toBe('0px');
  });

  it('a new listing starts at its top', async () => {
    await show();
    const many = (dir) => [d('/', '..'), ...Array.from({ length: 2000 }, (_, i) => f(`${dir}/n${i}`))];
    listRemote('/one', many('/one'));
    await settle();
    const body = pane('remote').querySelector('.body');
    body.scrollTop = 1500 * 30;
    body.dispatchEvent(new Event('scroll'));
    await settle();
    expect(rowNames('remote')).not.toContain('n0');
    listRemote('/two', many('/two'));
    await settle();
    expect(body.scrollTop).toBe(0);
    expect(rowNames('remote').slice(0, 2)).toEqual(['..', 'n0']);
  });
});

describe('dialogs', () => {
  it('"New folder" creates a folder of the trimmed name in the remote directory', async () => {
    await show();
    listRemote('/srv', []);
    byTitle('New folder').click();
    await settle();
    const dialog = byLabel('New folder');
    expect(dialog.querySelector('h2').textContent).toBe('New folder');
    const input = byLabel('Folder name');
    const create = [...dialog.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Create');
    expect(create.disabled).toBe(true);
    input.value = '  fresh ';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(create.disabled).toBe(false);
    dialog.querySelector('form').dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
    await settle();
    expect(document.querySelector('[role=dialog]')).toBeNull();
    expect(called('sftp_mkdir')).toEqual([{ name: 'sftp_mkdir', args: { sessionId: 4, path: '/srv/fresh' } }]);
  });

  it('"Rename" starts with the marked name and renames within the remote directory', async () => {
    await show();
    listRemote('/', [f('/old.txt')]);
    byLabel('Mark old.txt').click();
    flushSync();
    byLabel('Rename the marked entry').click();
    await settle();
    expect(byLabel('Rename').querySelector('h2').textContent).toBe('Rename old.txt');
    const input = byLabel('New name');
    expect(input.value).toBe('old.txt');
    input.value = 'new.txt';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    byLabel('Rename').querySelector('form').dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
    await settle();
    expect(called('sftp_rename')).toEqual([{ name: 'sftp_rename', args: { sessionId: 4, from: '/old.txt', to: '/new.txt' } }]);
  });

  it('the preview shows the content, or "Empty file.", and closes', async () => {
    await show();
    deliverPageEvent('file-preview', { sessionId: 4, path: '/etc/motd', content: 'hello' });
    await settle();
    const dialog = byLabel('File preview');
    expect(dialog.querySelector('h2').textContent).toBe('/etc/motd');
    expect(dialog.querySelector('pre').textContent).toBe('hello');
    [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Close').click();
    await settle();
    expect(byLabel('File preview')).toBeNull();
    deliverPageEvent('file-preview', { sessionId: 4, path: '/empty', content: '' });
    await settle();
    expect(byLabel('File preview').querySelector('.note').textContent).toBe('Empty file.');
  });

  it('unmounting closes the native session', async () => {
    await show();
    unmount(component);
    component = null;
    await settle();
    expect(called('sftp_close')).toEqual([{ name: 'sftp_close', args: { sessionId: 4 } }]);
  });
});
