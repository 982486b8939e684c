// Screens, tabs and overlays that other parts of the page provide. Each is picked
// up when its file exists; a place whose component is not there shows nothing.
//
//   screens/dashboard/Dashboard.svelte   the Dashboard screen
//   screens/snippets/Snippets.svelte     the Snippets screen
//   tabs/terminal/TerminalTab.svelte     a terminal tab, props { tab, active }
//   tabs/sftp/SftpTab.svelte             a file-transfer tab, props { tab, active }
//   overlays/*.svelte                    dialogs and banners floating above the page

const found = import.meta.glob(
  [
    './screens/dashboard/Dashboard.svelte',
    './screens/snippets/Snippets.svelte',
    './tabs/terminal/TerminalTab.svelte',
    './tabs/sftp/SftpTab.svelte',
    './overlays/*.svelte',
  ],
  { eager: true, import: 'default' },
);

export const screenComponents = {
  dashboard: found['./screens/dashboard/Dashboard.svelte'] ?? null,
  snippets: found['./screens/snippets/Snippets.svelte'] ?? null,
};

export const tabComponents = {
  terminal: found['./tabs/terminal/TerminalTab.svelte'] ?? null,
  sftp: found['./tabs/sftp/SftpTab.svelte'] ?? null,
};

export const overlayComponents = Object.keys(found)
  .filter((path) => path.startsWith('./overlays/'))
  .sort()
  .map((path) => found[path]);
