// The host form's starting values, its checks in order, and the record it builds.
import { describe, expect, it } from 'vitest';
import { buildHostInput, duplicateHostError, initialHostForm, parsePort } from './hostForm.js';
import { hostRecord } from '../../test/hostRecord.js';

const form = (over = {}) => ({ ...initialHostForm(null), name: 'web', hostname: '10.0.0.1', ...over });

describe('starting values', () => {
  it('an untouched add form asks for a name first, and saves the defaults once named', () => {
    expect(buildHostInput(initialHostForm(null))).toEqual({ error: 'Name cannot be empty' });
    expect(buildHostInput({ ...initialHostForm(null), name: 'web', hostname: 'h' })).toEqual({
      input: { name: 'web', hostname: 'h', user: 'root', port: 22, tags: [], monitoring: 'ssh' },
    });
  });

  it('an edit form saved unchanged keeps the host, and never shows a secret', () => {
    const host = hostRecord({ port: 2222, tags: ['a', 'b'], notes: 'n', monitoring: 'tcpPort', monitorPort: 443 });
    const start = initialHostForm(host);
    expect([start.password, start.identityFile]).toEqual(['', '']);
    expect(buildHostInput(start)).toEqual({
      input: {
        name: 'web',
        hostname: '10.0.0.5',
        user: 'deploy',
        port: 2222,
        tags: ['a', 'b'],
        notes: 'n',
        monitoring: 'tcpPort',
        monitorPort: 443,
      },
    });
    expect(buildHostInput(initialHostForm(hostRecord()))).toEqual({
      input: { name: 'web', hostname: '10.0.0.5', user: 'deploy', port: 22, tags: [], monitoring: 'ssh' },
    });
  });
});

describe('ports', () => {
  it.each([
    ['22', 22],
    ['+22', 22],
    ['022', 22],
    ['1', 1],
    ['65535', 65535],
    ['0', null],
    ['65536', null],
    ['22a', null],
    ['-1', null],
    ['+', null],
    ['2 2', null],
    ['1e3', null],
    ['0x16', null],
  ])('%s -> %s', (text, value) => expect(parsePort(text)).toBe(value));

  it('a bad port names the trimmed text', () => {
    expect(buildHostInput(form({ port: ' 65536 ' }))).toEqual({
      error: "Port must be a number between 1 and 65535, got '65536'",
    });
  });
});

describe('checks, in order', () => {
  it.each([
    [{ name: '  ', hostname: '', port: 'x' }, 'Name cannot be empty'],
    [{ hostname: ' ', port: 'x' }, 'Hostname / IP cannot be empty'],
    [{ port: 'x', monitoring: 'tcpPort', monitorPort: 'y' }, "Port must be a number between 1 and 65535, got 'x'"],
    [{ monitoring: 'tcpPort', monitorPort: ' 0 ' }, "Probe port must be a number between 1 and 65535, got '0'"],
  ])('%o -> %s', (over, error) => expect(buildHostInput(form(over))).toEqual({ error }));

  it('a leftover probe port counts only with the port check', () => {
    expect(buildHostInput(form({ monitorPort: 'abc' })).input).not.toHaveProperty('monitorPort');
    expect(buildHostInput(form({ monitoring: 'tcpPort', monitorPort: 'abc' })).error).toBe(
      "Probe port must be a number between 1 and 65535, got 'abc'",
    );
    expect(buildHostInput(form({ monitoring: 'tcpPort', monitorPort: '+8080' })).input.monitorPort).toBe(8080);
    expect(buildHostInput(form({ monitoring: 'tcpPort' })).input).not.toHaveProperty('monitorPort');
  });
});

describe('the record', () => {
  it('fills the defaults and leaves empty optional texts out, in field order', () => {
    const { input } = buildHostInput(
      form({ name: ' web ', hostname: ' h ', user: ' ', port: ' ', password: '   ', identityFile: '', notes: ' ' }),
    );
    expect(input).toEqual({ name: 'web', hostname: 'h', user: 'root', port: 22, tags: [], monitoring: 'ssh' });
    expect(Object.keys(input)).toEqual(['name', 'hostname', 'user', 'port', 'tags', 'monitoring']);
  });

  it('carries the optional texts trimmed and the tags split', () => {
    const { input } = buildHostInput(
      form({
        identityFile: ' ~/.ssh/k ',
        password: ' pw ',
        tags: ' prod ,, web , ,db',
        notes: ' hi ',
        monitoring: 'tcpPort',
        monitorPort: '443',
      }),
    );
    expect(input).toEqual({
      name: 'web',
      hostname: '10.0.0.1',
      user: 'root',
      port: 22,
      identityFile: '~/.ssh/k',
      password: 'pw',
      tags: ['prod', 'web', 'db'],
      notes: 'hi',
      monitoring: 'tcpPort',
      monitorPort: 443,
    });
    expect(Object.keys(input)).toEqual([
      'name',
      'hostname',
      'user',
      'port',
      'identityFile',
      'password',
      'tags',
      'notes',
      'monitoring',
      'monitorPort',
    ]);
    expect(input).not.toHaveProperty('proxyJump');
  });

  it('refuses a name the list already shows, exactly', () => {
    const list = [hostRecord(), hostRecord({ name: 'imp', source: 'sshConfig' })];
    expect(duplicateHostError(list, 'imp')).toBe('A host named "imp" already exists');
    expect(duplicateHostError(list, 'Web')).toBeNull();
  });
});
