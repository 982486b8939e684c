// The script that runs before the first frame (public/boot.js): the stored theme and
// the macOS mark on the root element, whatever storage and the user agent do.
import { describe, expect, it } from 'vitest';
import fs from 'node:fs';
import vm from 'node:vm';

const source = fs.readFileSync(new URL('../public/boot.js', import.meta.url), 'utf8');

function runBoot({ stored, storageFails = false, userAgent = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', agentFails = false }) {
  const attributes = { lang: 'en', 'data-theme': 'dark' };
  const root = { setAttribute: (name, value) => (attributes[name] = String(value)) };
  const localStorage = {
    getItem(key) {
      if (storageFails) throw new Error('SecurityError');
      return key === 'corvane-theme' && stored !== undefined ? stored : null;
    },
  };
  const navigator = {};
  Object.defineProperty(navigator, 'userAgent', {
    get() {
      if (agentFails) throw new Error('no agent');
      return userAgent;
    },
  });
  const window = { localStorage };
  vm.runInNewContext(source, { window, navigator, document: { documentElement: root } });
  return attributes;
}

describe('boot script', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['Light', 'dark'],
    [' light', 'dark'],
    ['', 'dark'],
    [undefined, 'dark'],
  ])('stored %j paints %s', (stored, expected) => {
    expect(runBoot({ stored })['data-theme']).toBe(expected);
  });

  it('paints dark when local storage cannot be read', () => {
    expect(runBoot({ stored: 'light', storageFails: true })['data-theme']).toBe('dark');
  });

  it('marks macOS from the user agent and ignores an agent it cannot read', () => {
    expect(runBoot({ userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15' })['data-os']).toBe('macos');
    expect(runBoot({})['data-os']).toBeUndefined();
    const attributes = runBoot({ stored: 'light', agentFails: true });
    expect(attributes['data-os']).toBeUndefined();
    expect(attributes['data-theme']).toBe('light');
  });
});
