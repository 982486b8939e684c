import { describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { emptyText, palette, paletteRows, rowsIdentity, wrapIndex } from './palette.js';

const hostList = [
  { name: 'web-1', hostname: '10.0.0.5', user: 'deploy', tags: ['prod', 'eu'] },
  { name: 'db', hostname: 'db.internal', user: 'postgres', tags: ['prod'] },
  { name: 'lab', hostname: '192.168.1.9', user: 'me', tags: [] },
];
const tabs = [
  { id: 1, kind: 'terminal', hostName: 'db', status: 'connected' },
  { id: 2, kind: 'sftp', hostName: 'lab', status: 'connecting' },
];

const names = (rows) => rows.map((r) => (r.type === 'tab' ? `tab ${r.tab.id}` : r.host.name));

describe('palette search', () => {
  it.each([
    ['', 'navigate', ['tab 1', 'tab 2', 'web-1', 'db', 'lab']],
    ['', 'pickHost', ['web-1', 'db', 'lab']],
    ['prod', 'navigate', ['web-1', 'db']],
    ['eu web', 'navigate', ['web-1']],
    ['WEB   eu', 'navigate', ['web-1']],
    ['sftp', 'navigate', ['tab 2']],
    ['db', 'navigate', ['tab 1', 'db']],
    ['10.0.0', 'pickHost', ['web-1']],
    ['postgres', 'pickHost', ['db']],
    ['nothing', 'navigate', []],
  ])('%j in %s mode', (query, mode, expected) => {
    expect(names(paletteRows(query, mode, tabs, hostList))).toEqual(expected);
  });

  it('gives the empty-list texts', () => {
    expect(emptyText('navigate', '')).toBe('No hosts or sessions yet.');
    expect(emptyText('navigate', 'x')).toBe('No matches.');
    expect(emptyText('pickHost', '')).toBe('No hosts configured.');
    expect(emptyText('pickHost', 'x')).toBe('No matching hosts.');
    expect(paletteRows('', 'navigate', [], [])).toEqual([]);
  });

  it('tells a changed row sequence by tab id and host name', () => {
    const a = rowsIdentity(paletteRows('', 'navigate', tabs, hostList));
    const sameAgain = rowsIdentity(paletteRows('', 'navigate', tabs.map((t) => ({ ...t, status: 'failed' })), hostList));
    const fewer = rowsIdentity(paletteRows('prod', 'navigate', tabs, hostList));
    // Hosts are compared by name: a changed address is the same row.
    const readdressed = rowsIdentity(paletteRows('', 'navigate', tabs, hostList.map((h) => ({ ...h, user: 'x' }))));
    expect(sameAgain).toBe(a);
    expect(readdressed).toBe(a);
    expect(fewer).not.toBe(a);
  });

  it.each([
    [0, -1, 3, 2],
    [2, 1, 3, 0],
    [1, 1, 3, 2],
    [0, 1, 0, 0],
    [0, -1, 1, 0],
  ])('selection %i moved by %i among %i rows is %i', (index, step, count, expected) => {
    expect(wrapIndex(index, step, count)).toBe(expected);
  });
});

describe('palette state', () => {
  it('settles a pending host pick once: with the chosen host, or none', async () => {
    const chosen = palette.pickHost();
    expect(get(palette)).toEqual({ open: true, mode: 'pickHost' });
    palette.choose(hostList[1]);
    expect(await chosen).toBe(hostList[1]);
    expect(get(palette).open).toBe(false);

    const abandoned = palette.pickHost();
    palette.close();
    expect(await abandoned).toBeNull();

    const replaced = palette.pickHost();
    palette.open();
    expect(await replaced).toBeNull();
    expect(get(palette)).toEqual({ open: true, mode: 'navigate' });
    palette.close();
  });
});
