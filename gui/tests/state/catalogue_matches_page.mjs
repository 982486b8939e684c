// Compares the program's catalogue (printed by the executable given first) with the
// page's COMMANDS and EVENTS lists (the module given second).
import { execFileSync } from 'node:child_process';
import { pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';

const [printer, pageList] = process.argv.slice(2);
const native = JSON.parse(execFileSync(printer, { encoding: 'utf8' }));
const page = await import(pathToFileURL(pageList).href);

assert.deepEqual(
  page.COMMANDS.map((c) => ({ name: c.name, args: [...c.args] })),
  native.commands,
  'the page command list differs from the native catalogue',
);
assert.deepEqual([...page.EVENTS], native.events, 'the page event list differs from the native catalogue');
console.log(`catalogue: ${native.commands.length} commands and ${native.events.length} events agree`);
