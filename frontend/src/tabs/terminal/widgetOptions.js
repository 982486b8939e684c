// The terminal widget's options and its two colour palettes, one per page theme.

export const FONT_FAMILY = [
  'ui-monospace',
  'SFMono-Regular',
  'Menlo',
  'Monaco',
  'Consolas',
  'monospace',
  '"Symbols Nerd Font Mono"',
  '"Symbols Nerd Font"',
  '"MesloLGS NF"',
  '"JetBrainsMono Nerd Font Mono"',
  '"JetBrainsMono Nerd Font"',
  '"Hack Nerd Font Mono"',
  '"Hack Nerd Font"',
  '"FiraCode Nerd Font Mono"',
  '"FiraCode Nerd Font"',
].join(', ');

export const PALETTES = Object.freeze({
  dark: Object.freeze({
    background: '#212121',
    foreground: '#e4e7ec',
    cursor: '#ffffff',
    cursorAccent: '#212121',
    selectionBackground: 'rgba(255, 255, 255, 0.18)',
    black: '#3a3f45',
    red: '#f07777',
    green: '#5fd08a',
    yellow: '#e8c15a',
    blue: '#7aa2f7',
    magenta: '#bb9af7',
    cyan: '#7dcfff',
    white: '#c8ccd4',
    brightBlack: '#5b6066',
    brightRed: '#ff8f8f',
    brightGreen: '#7fe0a3',
    brightYellow: '#f0d178',
    brightBlue: '#9ab8ff',
    brightMagenta: '#d0b8ff',
    brightCyan: '#9ee0ff',
    brightWhite: '#ffffff',
  }),
  light: Object.freeze({
    background: '#ffffff',
    foreground: '#212121',
    cursor: '#212121',
    cursorAccent: '#ffffff',
    selectionBackground: 'rgba(33, 33, 33, 0.15)',
    black: '#212121',
    red: '#c0392b',
    green: '#1e824c',
    yellow: '#b7791f',
    blue: '#2f6feb',
    magenta: '#8250df',
    cyan: '#1b7c83',
    white: '#aeb7c2',
    brightBlack: '#5b6066',
    brightRed: '#d64545',
    brightGreen: '#2a9d5c',
    brightYellow: '#c88a2a',
    brightBlue: '#4785ff',
    brightMagenta: '#9a5cf0',
    brightCyan: '#2596a0',
    brightWhite: '#212121',
  }),
});

/** The palette of a page theme ("light" or "dark"; anything else is dark). */
export function paletteFor(theme) {
  return theme === 'light' ? PALETTES.light : PALETTES.dark;
}

/** The options a new widget is created with, coloured for the given page theme. */
export function widgetOptions(theme) {
  return {
    fontFamily: FONT_FAMILY,
    fontSize: 13,
    cursorBlink: true,
    scrollback: 5000,
    theme: { ...paletteFor(theme) },
  };
}
