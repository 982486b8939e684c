// The update banner's actions on the release on offer (`availableUpdate`).

import { api, errorMessage } from './commands.js';
import { openUrl } from './nativeSettings.js';
import { availableUpdate, lastError } from './stores.js';

/** Opens the release page; a failure goes to the status bar and the offer stays. */
export async function openReleasePage(info) {
  try {
    await openUrl(info.url);
  } catch (err) {
    lastError.set(errorMessage(err));
  }
}

/**
 * Skips the offered version: loads the preferences, saves them with `skipVersion`
 * set to the offer's version (`checkOnStartup` as stored) and clears the offer.
 * Resolves to true when saved; on failure the error is in the status bar and the
 * offer stays.
 */
export async function skipOffer(info) {
  try {
    const stored = await api.loadUpdateConfig();
    await api.saveUpdateConfig({ checkOnStartup: stored.checkOnStartup, skipVersion: info.version });
    availableUpdate.set(null);
    return true;
  } catch (err) {
    lastError.set(errorMessage(err));
    return false;
  }
}

/** Closes the banner without saving anything. */
export function dismissOffer() {
  availableUpdate.set(null);
}
