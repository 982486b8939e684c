import { describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { activeEntity, closeTab, openTab, sessions, tabTitle } from './navigation.js';
import { palette } from './palette.js';

describe('tabs', () => {
  it('numbers tabs from 1 without reuse, opens them shown, and keeps their order', () => {
    const a = openTab('terminal', 'web');
    const b = openTab('sftp', 'web');
    expect(b.id).toBe(a.id + 1);
    expect(get(activeEntity)).toEqual({ kind: 'session', id: b.id });
    expect(get(sessions).slice(-2)).toEqual([
      { id: a.id, kind: 'terminal', hostName: 'web', status: 'connecting' },
      { id: b.id, kind: 'sftp', hostName: 'web', status: 'connecting' },
    ]);
    expect(tabTitle(b)).toBe('web · sftp');
    closeTab(b.id);
    const c = openTab('terminal', 'db');
    expect(c.id).toBe(b.id + 1);
    closeTab(a.id);
    closeTab(c.id);
  });

  it('shows the Dashboard when the active tab closes, and nothing changes for an inactive one', () => {
    const a = openTab('terminal', 'a');
    const b = openTab('terminal', 'b');
    closeTab(a.id);
    expect(get(activeEntity)).toEqual({ kind: 'session', id: b.id });
    activeEntity.selectSnippets();
    closeTab(b.id);
    expect(get(activeEntity)).toEqual({ kind: 'snippets' });
    const c = openTab('sftp', 'c');
    closeTab(c.id);
    expect(get(activeEntity)).toEqual({ kind: 'dashboard' });
  });

  it('records a terminal id and status on its tab only', () => {
    const a = openTab('terminal', 'a');
    const b = openTab('terminal', 'b');
    sessions.setTermId(a.id, 42);
    sessions.setStatus(a.id, 'connected');
    const [ta, tb] = get(sessions).filter((t) => t.id === a.id || t.id === b.id);
    expect(ta).toMatchObject({ termId: 42, status: 'connected' });
    expect(tb.termId).toBeUndefined();
    expect(tb.status).toBe('connecting');
    closeTab(a.id);
    closeTab(b.id);
  });

  it('opens no tab when a pending host pick is cancelled by the palette shortcut', async () => {
    const before = get(sessions).length;
    // What the sidebar's SFTP entry does:
    const opened = palette.pickHost().then((host) => (host ? openTab('sftp', host.name) : null));
    // Ctrl+K while the palette is open closes it.
    palette.close();
    expect(await opened).toBeNull();
    expect(get(sessions)).toHaveLength(before);
  });
});
