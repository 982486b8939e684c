// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The terminal tabs' automation view exists only for a page under WebDriver or its tests.
describe('exposeTerminal', () => {
  beforeEach(() => vi.resetModules());
  afterEach(() => {
    vi.unstubAllEnvs();
    vi.unstubAllGlobals();
  });

  const session = { widget: 'w', sessionId: 4, channelId: 9, outputBytes: 12, backlogBytes: 0 };

  it('exposes nothing on a page that no WebDriver controls', async () => {
    vi.stubEnv('MODE', 'production');
    vi.stubGlobal('navigator', { webdriver: false });
    const { exposeTerminal } = await import('./automation.js');
    const remove = exposeTerminal('tab-1', session);
    expect(window.__corvaneTerminals).toBeUndefined();
    remove();
  });

  it('lists the open tabs of a page under WebDriver until each is removed', async () => {
    vi.stubEnv('MODE', 'production');
    vi.stubGlobal('navigator', { webdriver: true });
    const { exposeTerminal } = await import('./automation.js');
    const remove = exposeTerminal('tab-1', session);
    const entry = window.__corvaneTerminals.get('tab-1');
    expect([entry.sessionId, entry.channelId, entry.outputBytes]).toEqual([4, 9, 12]);
    remove();
    expect(window.__corvaneTerminals.size).toBe(0);
  });
});
