// One binding per native command, built from the catalogue so the names and
// argument keys cannot drift from the native side.
//
// `commands.<name>(...args)` resolves to a tagged result: { status: 'ok', data } or
// { status: 'error', error } where `error` is the CommandError record the command
// answered with. A failure of the invocation mechanism itself (no native interface,
// a broken call) is not an answer and propagates as an exception.
//
// `api.<name>(...args)` is what screens use: it resolves to `data` and throws a
// CommandFailure whose message is the CommandError's message unchanged.
//
// Arguments are positional, in the catalogue's order of wire keys, e.g.
// `api.terminalOpen(hostName, cols, rows, channel)`.

import { COMMANDS } from './catalogue.js';
import { snakeToCamel } from './names.js';
import { transport } from './transport.js';

export class CommandFailure extends Error {
  constructor(error) {
    super(error.message);
    this.name = 'CommandFailure';
    this.error = error;
  }
}

// A command's failure answer is either its CommandError object or, for failures the
// shell found before the command ran, the shell's plain text. Anything else (an
// Error thrown by the transport) is a fault of the mechanism.
function commandErrorOf(rejection) {
  if (typeof rejection === 'string') return { message: rejection };
  if (
    rejection !== null &&
    typeof rejection === 'object' &&
    !(rejection instanceof Error) &&
    typeof rejection.message === 'string'
  ) {
    return { message: rejection.message };
  }
  return null;
}

function argumentObject(entry, values) {
  const args = {};
  entry.args.forEach((key, i) => {
    if (values[i] !== undefined) args[key] = values[i];
  });
  return args;
}

function binding(entry) {
  return async (...values) => {
    let data;
    try {
      data = await transport().invoke(entry.name, argumentObject(entry, values));
    } catch (rejection) {
      const error = commandErrorOf(rejection);
      if (error === null) throw rejection;
      return { status: 'error', error };
    }
    return { status: 'ok', data: data === undefined ? null : data };
  };
}

function unwrapping(bound) {
  return async (...values) => {
    const result = await bound(...values);
    if (result.status === 'error') throw new CommandFailure(result.error);
    return result.data;
  };
}

export const commands = Object.freeze(
  Object.fromEntries(COMMANDS.map((entry) => [snakeToCamel(entry.name), binding(entry)])),
);

export const api = Object.freeze(
  Object.fromEntries(Object.entries(commands).map(([name, bound]) => [name, unwrapping(bound)])),
);

/** The text a screen shows for anything a command call threw. */
export function errorMessage(err) {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}
