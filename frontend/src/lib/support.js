// The support dialog's open state and its two links.

import { writable } from 'svelte/store';

export const REPOSITORY_URL = 'https://github.com/vasquill7/corvane';
export const CHAT_URL = 'https://t.me/vasquill7';

export const SUPPORT_LINKS = [
  { icon: 'star', title: 'Star it on GitHub', locator: 'github.com/vasquill7/corvane', url: REPOSITORY_URL },
  { icon: 'telegram', title: 'Follow on Telegram', locator: '@vasquill7', url: CHAT_URL },
];

function createSupport() {
  const { subscribe, set } = writable(false);
  return { subscribe, open: () => set(true), close: () => set(false) };
}

export const support = createSupport();
