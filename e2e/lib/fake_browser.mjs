// A fake default browser for the test's XDG folders: it records every address the program
// hands to the system's opener, so tests can see what was opened without a real browser.
import fs from 'node:fs';
import path from 'node:path';

/** Installs the handler for http and https in `profile`; returns a reader of the addresses opened so far. */
export function installFakeBrowser(profile) {
  const opened = path.join(profile.root, 'opened.txt');
  const handler = path.join(profile.root, 'fake-browser.sh');
  fs.writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const apps = path.join(profile.data, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(
    path.join(apps, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${handler} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n',
  );
  fs.writeFileSync(
    path.join(profile.config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/http=fake-browser.desktop\n',
  );
  return () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').trim().split('\n') : []);
}
