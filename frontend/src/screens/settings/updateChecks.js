// The Settings screen's update preferences and manual check, apart from the view.

import { api, errorMessage } from '../../lib/commands.js';
import { availableUpdate, lastError } from '../../lib/stores.js';

export const CHECK_IDLE = 'Check GitHub for a newer release.';
export const CHECK_RUNNING = 'Checking…';
export const CHECK_LATEST = "You're on the latest version.";
export const checkAvailableText = (version) => `Version ${version} is available.`;

/** Loads the update preferences; null (and the error in the status bar) on failure. */
export async function loadUpdateConfig() {
  try {
    return await api.loadUpdateConfig();
  } catch (err) {
    lastError.set(errorMessage(err));
    return null;
  }
}

/**
 * Saves `checkOnStartup` into a freshly loaded record, keeping the stored
 * `skipVersion`. Resolves to the saved record, or null on failure (the error then
 * is in the status bar).
 */
export async function saveCheckOnStartup(checkOnStartup) {
  try {
    const fresh = await api.loadUpdateConfig();
    const config = { checkOnStartup, skipVersion: fresh?.skipVersion ?? '' };
    await api.saveUpdateConfig(config);
    return config;
  } catch (err) {
    lastError.set(errorMessage(err));
    return null;
  }
}

/** Runs a manual check; resolves to the status text to show. */
export async function checkNow() {
  try {
    const info = await api.checkUpdate();
    if (info) {
      availableUpdate.set(info);
      return checkAvailableText(info.version);
    }
    return CHECK_LATEST;
  } catch (err) {
    return errorMessage(err);
  }
}
