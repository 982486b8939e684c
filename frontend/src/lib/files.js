// Opening the files of a host, from the dashboard's "files" button and the sidebar's
// "SFTP" entry alike: a file-transfer tab when the page has one. Without it the native
// side is asked all the same, so the user sees its own answer in the status bar; a
// session it opened anyway has nowhere to show and is closed again.
import { api, errorMessage } from './commands.js';
import { openTab } from './navigation.js';
import { lastError } from './stores.js';
import { tabComponents } from '../plugins.js';

export async function openFiles(hostName) {
  if (tabComponents.sftp) {
    openTab('sftp', hostName);
    return;
  }
  try {
    const sessionId = await api.sftpOpen(hostName);
    if (sessionId !== null && sessionId !== undefined) await api.sftpClose(sessionId);
  } catch (err) {
    lastError.set(errorMessage(err));
  }
}
