// The page's reach into the desktop shell's plugins: the settings store file
// `settings.json` (load, get, set, save), the window's theme and dragging, and the
// URL opener.

import { transport } from './transport.js';

export const SETTINGS_FILE = 'settings.json';

/** Reads one key of settings.json; resolves to undefined when it is not set. */
export async function readSetting(key) {
  const { store } = transport();
  await store.load(SETTINGS_FILE);
  const value = await store.get(SETTINGS_FILE, key);
  return value === null ? undefined : value;
}

/** Writes one key of settings.json and saves the file. */
export async function writeSetting(key, value) {
  const { store } = transport();
  await store.load(SETTINGS_FILE);
  await store.set(SETTINGS_FILE, key, value);
  await store.save(SETTINGS_FILE);
}

/** Asks the shell to draw the window in the given theme ("light" or "dark"). */
export function setWindowTheme(theme) {
  return transport().window.setTheme(theme);
}

/** Starts moving the window with the pointer (the drag strip). */
export function startDragging() {
  return transport().window.startDragging();
}

/** Opens an address with the desktop's URL opener. */
export function openUrl(url) {
  return transport().openUrl(url);
}
