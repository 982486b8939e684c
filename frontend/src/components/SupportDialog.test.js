// @vitest-environment jsdom
// The support dialog: its texts, the two links opened through the shell's URL opener,
// and an opener failure shown in the status bar.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import { get } from 'svelte/store';
import SupportDialog from './SupportDialog.svelte';
import { useTransport } from '../lib/transport.js';
import { lastError } from '../lib/stores.js';
import { support } from '../lib/support.js';

let component;
let opened;
let openFailure;

beforeEach(() => {
  opened = [];
  openFailure = null;
  useTransport({
    openUrl: async (url) => {
      if (openFailure) throw openFailure;
      opened.push(url);
    },
  });
  support.open();
  component = mount(SupportDialog, { target: document.body });
  flushSync();
});

afterEach(() => {
  unmount(component);
  support.close();
  lastError.set(null);
  useTransport(null);
});

const link = (title) => [...document.querySelectorAll('button.link')].find((b) => b.querySelector('.link-title').textContent === title);
const settle = async () => {
  await tick();
  await new Promise((r) => setTimeout(r, 0));
};

describe('support dialog', () => {
  it('shows its texts in order', () => {
    const panel = document.querySelector('[role="dialog"][aria-label="Support Corvane"]');
    const texts = [...panel.querySelectorAll('h2, p, .label, .link-title')].map((e) => e.textContent.trim());
    expect(texts).toEqual([
      'Free and open source, forever.',
      'No paid tiers, no ads, no upsells. I build Corvane in the open and I do not plan to monetize it.',
      'Two small things help it grow',
      'Star it on GitHub',
      'Follow on Telegram',
      'Telegram is where I post release notes and the rest of what I build.',
    ]);
    expect(panel.querySelector('button[title="Close"]')).not.toBeNull();
  });

  it('opens each link with the URL opener', async () => {
    link('Star it on GitHub').click();
    link('Follow on Telegram').click();
    await settle();
    expect(opened).toEqual(['https://github.com/vasquill7/corvane', 'https://t.me/vasquill7']);
    expect(get(lastError)).toBeNull();
  });

  it('shows an opener failure in the status bar, unchanged', async () => {
    openFailure = { message: 'no handler for https' };
    link('Star it on GitHub').click();
    await settle();
    expect(get(lastError)).toBe('no handler for https');
    expect(get(support)).toBe(true);
  });

  it('closes from its close button', () => {
    document.querySelector('button[title="Close"]').click();
    expect(get(support)).toBe(false);
  });
});
