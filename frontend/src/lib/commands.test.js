import { afterEach, describe, expect, it } from 'vitest';
import { COMMANDS, EVENTS } from './catalogue.js';
import { api, CommandFailure, commands } from './commands.js';
import { events } from './events.js';
import { useTransport } from './transport.js';
import { fakeTransport } from '../test/fakeTransport.js';

afterEach(() => useTransport(null));

describe('catalogue', () => {
  it('has 29 distinct commands and 19 distinct events', () => {
    expect(new Set(COMMANDS.map((c) => c.name)).size).toBe(29);
    expect(new Set(EVENTS).size).toBe(19);
  });

  it('offers one binding per command, in camelCase, in catalogue order', () => {
    expect(Object.keys(commands)).toEqual(
      COMMANDS.map((c) => c.name.replace(/_(.)/g, (_, ch) => ch.toUpperCase())),
    );
    expect(Object.keys(api)).toEqual(Object.keys(commands));
    expect(commands.listLocalDir).toBeTypeOf('function');
    expect(commands.sftpUpload).toBeTypeOf('function');
  });

  it('offers one event entry per event under its camelCase key', () => {
    expect(Object.keys(events)).toHaveLength(19);
    expect(events.hostsLoaded.name).toBe('hosts-loaded');
    expect(events.sftpOpDone.name).toBe('sftp-op-done');
    expect(events.error.name).toBe('error');
  });
});

describe('event entries', () => {
  it('hand the payload to the handler and stop after unlisten', async () => {
    const t = fakeTransport();
    useTransport(t);
    const seen = [];
    const unlisten = await events.hostStatusChanged.listen((p) => seen.push(p));
    await events.error.once((p) => seen.push(p));
    t.fire('host-status-changed', { hostName: 'a', status: { kind: 'connected' } });
    t.fire('error', { message: 'one' });
    t.fire('error', { message: 'two' });
    unlisten();
    t.fire('host-status-changed', { hostName: 'a', status: { kind: 'unknown' } });
    expect(seen).toEqual([{ hostName: 'a', status: { kind: 'connected' } }, { message: 'one' }]);
    expect(t.listenerCount()).toBe(0);
  });
});

describe('command bindings', () => {
  it('sends the arguments under their wire keys, in order', async () => {
    const t = fakeTransport({ terminal_open: 7 });
    useTransport(t);
    const channel = { __channel: 3 };
    expect(await api.terminalOpen('web', 80, 24, channel)).toBe(7);
    await api.executeSnippet('df', ['a', 'b'], { dir: '/' }, 12);
    await api.listHosts();
    expect(t.calls).toEqual([
      { name: 'terminal_open', args: { hostName: 'web', cols: 80, rows: 24, onOutput: channel } },
      { name: 'execute_snippet', args: { snippetName: 'df', hostNames: ['a', 'b'], params: { dir: '/' }, runId: 12 } },
      { name: 'list_hosts', args: {} },
    ]);
    expect(Object.keys(t.calls[0].args)).toEqual(['hostName', 'cols', 'rows', 'onOutput']);
  });

  it('tags answers: data (null for none), or the CommandError', async () => {
    useTransport(
      fakeTransport({
        list_hosts: [{ name: 'a' }],
        reload_hosts: undefined,
        delete_host: () => Promise.reject({ message: 'Host not found: x' }),
        terminal_write: () => Promise.reject('command terminal_write missing required key sessionId'),
      }),
    );
    expect(await commands.listHosts()).toEqual({ status: 'ok', data: [{ name: 'a' }] });
    expect(await commands.reloadHosts()).toEqual({ status: 'ok', data: null });
    expect(await commands.deleteHost('x')).toEqual({ status: 'error', error: { message: 'Host not found: x' } });
    expect(await commands.terminalWrite(1, [])).toEqual({
      status: 'error',
      error: { message: 'command terminal_write missing required key sessionId' },
    });
  });

  it('throws the CommandError message unchanged from the unwrapping layer', async () => {
    useTransport(fakeTransport({ save_host: () => Promise.reject({ message: 'Could not save hosts.toml: denied' }) }));
    const err = await api.saveHost({}).catch((e) => e);
    expect(err).toBeInstanceOf(CommandFailure);
    expect(err.message).toBe('Could not save hosts.toml: denied');
  });

  it('lets a failure of the mechanism itself propagate as an exception', async () => {
    const broken = new TypeError('postMessage failed');
    useTransport(fakeTransport({ list_hosts: () => Promise.reject(broken) }));
    await expect(commands.listHosts()).rejects.toBe(broken);
    useTransport(null);
    await expect(commands.listHosts()).rejects.toThrow('native interface');
  });
});
