// Opening the files of a host in a file-transfer tab, from the dashboard's "files"
// button and the sidebar's "SFTP" entry alike.
import { openTab } from './navigation.js';

export function openFiles(hostName) {
  openTab('sftp', hostName);
}
