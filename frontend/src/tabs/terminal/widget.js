// The lazily loaded part of terminal tabs: the widget, its fit add-on and styles.

import '@xterm/xterm/css/xterm.css';

export { Terminal } from '@xterm/xterm';
export { FitAddon } from '@xterm/addon-fit';
