// The page's reach into the desktop shell's plugins: the settings store file
// `settings.json` (load, get, set, save) and the window's theme.

import { transport } from './transport.js';

export const SETTINGS_FILE = 'settings.json';

function plugin(name, args = {}) {
  return transport().invoke(name, args);
}

/** Reads one key of settings.json; resolves to undefined when it is not set. */
export async function readSetting(key) {
  const rid = await plugin('plugin:store|load', { path: SETTINGS_FILE });
  const answer = await plugin('plugin:store|get', { rid, key });
  if (Array.isArray(answer)) return answer[1] ? answer[0] : undefined;
  return answer === null ? undefined : answer;
}

/** Writes one key of settings.json and saves the file. */
export async function writeSetting(key, value) {
  const rid = await plugin('plugin:store|load', { path: SETTINGS_FILE });
  await plugin('plugin:store|set', { rid, key, value });
  await plugin('plugin:store|save', { rid });
}

/** Asks the shell to draw the window in the given theme ("light" or "dark"). */
export function setWindowTheme(theme) {
  return plugin('plugin:window|set_theme', { label: 'main', value: theme });
}

/** Opens an address with the desktop's URL opener. */
export function openUrl(url) {
  return plugin('plugin:opener|open_url', { url });
}

/** Starts moving the window with the pointer (the drag strip). */
export function startDragging() {
  return plugin('plugin:window|start_dragging', { label: 'main' });
}
