// The native side's command and event catalogue as the page sees it: every command
// with the wire keys of its arguments (in argument order), and every event name,
// both in catalogue order. The program prints it at build time (the corvane_catalogue
// target) and the build names the file in CORVANE_CATALOGUE (see vite.config.js); the
// bindings in commands.js and events.js are built from these lists.
import catalogue from '$catalogue';

export const COMMANDS = catalogue.commands;
export const EVENTS = catalogue.events;
