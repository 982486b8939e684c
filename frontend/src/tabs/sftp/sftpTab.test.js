// One file-transfer tab's behaviour against a scripted native side: opening, the
// one-at-a-time queue, progress, completion, the refresh after a batch, previews and
// the tear-down.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { createSftpTab } from './sftpTab.js';
import { applySftpEvent, sftp } from './sftpStore.js';

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

function fakeApi(overrides = {}) {
  const calls = [];
  const record =
    (name, answer = null) =>
    async (...args) => {
      calls.push([name, ...args]);
      if (typeof answer === 'function') return answer(...args);
      return answer;
    };
  const api = {
    sftpOpen: record('sftpOpen', 5),
    sftpClose: record('sftpClose'),
    sftpList: record('sftpList'),
    sftpUpload: record('sftpUpload'),
    sftpDownload: record('sftpDownload'),
    sftpDelete: record('sftpDelete'),
    sftpMkdir: record('sftpMkdir'),
    sftpRename: record('sftpRename'),
    sftpPreview: record('sftpPreview'),
    listLocalDir: record('listLocalDir', (path) => [{ name: '..', path: '/', size: 0, isDir: true }, file(`${path}/l.txt`)]),
    previewLocalFile: record('previewLocalFile', 'local text'),
    ...overrides,
  };
  for (const [name, fn] of Object.entries(overrides)) api[name] = record(name, fn);
  return { api, calls };
}

function file(path, size = 3) {
  return { name: path.slice(path.lastIndexOf('/') + 1), path, size, isDir: false };
}

let statuses;
let errors;
let native;
let tab;

async function openTab(overrides) {
  native = fakeApi(overrides);
  tab = createSftpTab({
    hostName: 'web',
    api: native.api,
    store: sftp,
    homeDir: async () => '/home/me',
    setStatus: (s) => statuses.push(s),
    reportError: (e) => errors.push(e),
  });
  await tab.open();
  await flush();
}

const rec = () => get(sftp)[5];
const calls = (name) => native.calls.filter((c) => c[0] === name);

function listRemote(path, entries) {
  applySftpEvent('sftp-dir-listed', { sessionId: 5, path, entries });
}

beforeEach(() => {
  statuses = [];
  errors = [];
});

afterEach(() => {
  tab?.teardown();
  sftp.reset();
});

describe('opening', () => {
  it('opens the session, lists home locally and "/" remotely, and follows the status', async () => {
    await openTab();
    expect(get(tab).sessionId).toBe(5);
    expect(calls('listLocalDir')).toEqual([['listLocalDir', '/home/me']]);
    expect(calls('sftpList')).toEqual([['sftpList', 5, '/']]);
    expect(rec().local.path).toBe('/home/me');
    expect(rec().remote.loading).toBe(true);
    expect(statuses).toEqual(['connecting']);
    applySftpEvent('sftp-connected', { sessionId: 5, hostName: 'web' });
    await flush();
    expect(statuses).toEqual(['connecting', 'connected']);
  });

  it('a failed open shows the message and marks the tab failed', async () => {
    await openTab({
      sftpOpen: () => {
        throw { message: 'SFTP SSH connect' };
      },
    });
    expect(get(tab)).toEqual({ sessionId: null, openError: 'SFTP SSH connect' });
    expect(statuses).toEqual(['failed']);
    expect(errors).toEqual(['SFTP SSH connect']);
  });

  it('a tab closed before the answer closes the session as soon as its id arrives', async () => {
    let answer;
    native = fakeApi({ sftpOpen: () => new Promise((resolve) => (answer = resolve)) });
    tab = createSftpTab({
      hostName: 'web',
      api: native.api,
      store: sftp,
      homeDir: async () => '/',
      setStatus: () => {},
      reportError: () => {},
    });
    const opening = tab.open();
    await flush();
    tab.teardown();
    answer(9);
    await opening;
    expect(calls('sftpClose')).toEqual([['sftpClose', 9]]);
    expect(get(sftp)[9]).toBeUndefined();
  });

  it('an early "sftp-connected" is kept until the record exists', async () => {
    applySftpEvent('sftp-connected', { sessionId: 5, hostName: 'web' });
    await openTab();
    expect(rec().status).toBe('connected');
    expect(statuses).toEqual(['connected']);
  });
});

describe('the operation queue', () => {
  it('uploads marked local files one after the other, then lists the remote pane once', async () => {
    await openTab();
    listRemote('/srv', []);
    sftp.listing(5, 'local', '/home/me', [file('/home/me/a'), file('/home/me/b'), file('/home/me/c')]);
    sftp.toggleMark(5, 'local', '/home/me/b');
    sftp.toggleMark(5, 'local', '/home/me/a');
    native.calls.length = 0;
    tab.upload();
    await flush();
    // Listing order, not marking order; the second waits for the first's completion.
    expect(calls('sftpUpload')).toEqual([['sftpUpload', 5, '/home/me/a', '/srv/a']]);
    expect(rec().pending).toEqual([{ kind: 'upload', name: 'a', refresh: 'remote' }]);
    // The remote directory of the moment of the click stays.
    listRemote('/elsewhere', []);
    applySftpEvent('transfer-progress', { sessionId: 5, transferId: 1, done: 1, total: 3 });
    expect(rec().transfer).toEqual({ kind: 'upload', name: 'a', done: 1, total: 3 });
    applySftpEvent('sftp-op-done', { sessionId: 5, ok: true });
    await flush();
    expect(rec().transfer).toBeNull();
    expect(calls('sftpUpload')).toEqual([
      ['sftpUpload', 5, '/home/me/a', '/srv/a'],
      ['sftpUpload', 5, '/home/me/b', '/srv/b'],
    ]);
    expect(calls('sftpList')).toEqual([]);
    applySftpEvent('sftp-op-done', { sessionId: 5, ok: true });
    await flush();
    expect(calls('sftpList')).toEqual([['sftpList', 5, '/elsewhere']]);
    expect(calls('listLocalDir')).toEqual([]);
    expect(rec().refresh).toBeNull();
  });

  it('an upload and a download end with both panes listed again', async () => {
    await openTab();
    listRemote('/', [file('/r.txt')]);
    sftp.listing(5, 'local', '/', [file('/l.txt')]);
    sftp.toggleMark(5, 'local', '/l.txt');
    sftp.toggleMark(5, 'remote', '/r.txt');
    native.calls.length = 0;
    tab.upload();
    tab.download();
    await flush();
    applySftpEvent('sftp-op-done', { sessionId: 5, ok: true });
    await flush();
    expect(calls('sftpDownload')).toEqual([['sftpDownload', 5, '/r.txt', '/r.txt']]);
    applySftpEvent('sftp-op-done', { sessionId: 5, ok: true });
    await flush();
    expect(calls('sftpUpload')).toEqual([['sftpUpload', 5, '/l.txt', '/l.txt']]);
    expect(calls('listLocalDir')).toEqual([['listLocalDir', '/']]);
    expect(calls('sftpList')).toEqual([['sftpList', 5, '/']]);
  });

  it('a download writes only plain names into the local folder and refuses the others', async () => {
    await openTab();
    const named = (name) => ({ name, path: `/srv/${name}`, size: 3, isDir: false });
    const hostile = ['.ssh/authorized_keys', 'sub/evil.txt', '/abs.txt', 'link/pwned', 'back\\slash', '', '.', '..'];
    listRemote('/srv', [...hostile.map(named), named('fine.txt')]);
    sftp.listing(5, 'local', '/home/me/chosen', []);
    for (const e of rec().remote.entries) sftp.toggleMark(5, 'remote', e.path);
    native.calls.length = 0;
    tab.download();
    await flush();
    expect(calls('sftpDownload')).toEqual([['sftpDownload', 5, '/home/me/chosen/fine.txt', '/srv/fine.txt']]);
    // ".." has no mark box; every other refusal is an operation that failed, in order.
    expect(errors).toEqual([
      'Refused to download ".ssh/authorized_keys": a file name may not hold "/" or "\\"',
      'Refused to download "sub/evil.txt": a file name may not hold "/" or "\\"',
      'Refused to download "/abs.txt": a file name may not hold "/" or "\\"',
      'Refused to download "link/pwned": a file name may not hold "/" or "\\"',
      'Refused to download "back\\slash": a file name may not hold "/" or "\\"',
      'Refused to download "": not a file name',
      'Refused to download ".": not a file name',
    ]);
    applySftpEvent('sftp-op-done', { sessionId: 5, ok: true });
    await flush();
    expect(rec().error).toBe('Refused to download ".": not a file name');
  });

  it('a failure in a batch stays on the line until the next batch starts', async () => {
    await openTab();
    listRemote('/d', [file('/d/1'), file('/d/2'), file('/d/3')]);
    for (const p of ['/d/1', '/d/2', '/d/3']) sftp.toggleMark(5, 'remote', p);
    tab.deleteMarked();
    await flush();
    applySftpEvent('sftp-op-done', { sessionId: 5, ok: true });
    await flush();
    applySftpEvent('sftp-op-done', { sessionId: 5, ok: false, error: 'Permission denied: Permission denied' });
    await flush();
    expect(rec().error).toBe('Permission denied: Permission denied');
    applySftpEvent('sftp-op-done', { sessionId: 5, ok: true });
    await flush();
    expect(rec().error).toBe('Permission denied: Permission denied');
    expect(calls('sftpDelete').map((c) => c[2])).toEqual(['/d/1', '/d/2', '/d/3']);

    tab.mkdir('  new  ');
    await flush();
    expect(rec().error).toBeNull();
    expect(calls('sftpMkdir')).toEqual([['sftpMkdir', 5, '/d/new']]);
    applySftpEvent('sftp-op-done', { sessionId: 5, ok: false });
    await flush();
    expect(rec().error).toBe('Operation failed');
  });

  it('a call that fails completes its operation with the message', async () => {
    await openTab({
      sftpRename: () => {
        throw { message: 'broken call' };
      },
    });
    listRemote('/', [file('/x')]);
    tab.rename(rec().remote.entries[0], 'y');
    await flush();
    expect(calls('sftpRename')).toEqual([['sftpRename', 5, '/x', '/y']]);
    expect(rec().pending).toEqual([]);
    expect(rec().error).toBe('broken call');
    expect(errors).toEqual(['broken call']);
  });

  it('progress of an operation that is no transfer changes nothing; total 0 is kept', async () => {
    await openTab();
    listRemote('/', [file('/x')]);
    sftp.toggleMark(5, 'remote', '/x');
    tab.deleteMarked();
    await flush();
    applySftpEvent('transfer-progress', { sessionId: 5, transferId: 3, done: 5, total: 0 });
    expect(rec().transfer).toBeNull();
  });
});

describe('previews and listings', () => {
  it('previews local files directly and remote ones through the event', async () => {
    await openTab();
    await tab.preview('local', file('/home/me/l.txt'));
    expect(rec().preview).toEqual({ path: '/home/me/l.txt', content: 'local text' });
    tab.clearPreview();
    await tab.preview('remote', file('/etc/motd'));
    expect(calls('sftpPreview')).toEqual([['sftpPreview', 5, '/etc/motd']]);
    applySftpEvent('file-preview', { sessionId: 5, path: '/etc/motd', content: 'hi' });
    expect(rec().preview).toEqual({ path: '/etc/motd', content: 'hi' });
  });

  it('a failed local listing shows in the pane; a failed remote one on the bottom line', async () => {
    await openTab({
      listLocalDir: () => {
        throw { message: "read local dir '/nope'" };
      },
    });
    expect(rec().local.error).toBe("read local dir '/nope'");
    applySftpEvent('sftp-disconnected', { sessionId: 5, reason: "ListDir failed: read remote dir '/'" });
    expect(rec().error).toBe("ListDir failed: read remote dir '/'");
    expect(rec().remote.loading).toBe(false);
  });

  it('a new listing empties the marks; events of other sessions change nothing', async () => {
    await openTab();
    listRemote('/', [file('/x')]);
    sftp.toggleMark(5, 'remote', '/x');
    expect(rec().remote.marked.has('/x')).toBe(true);
    applySftpEvent('sftp-dir-listed', { sessionId: 6, path: '/', entries: [] });
    expect(rec().remote.marked.has('/x')).toBe(true);
    listRemote('/', [file('/x')]);
    expect(rec().remote.marked.size).toBe(0);
  });

  it('the tear-down closes the session and forgets its record', async () => {
    await openTab();
    tab.teardown();
    expect(calls('sftpClose')).toEqual([['sftpClose', 5]]);
    expect(rec()).toBeUndefined();
  });
});
