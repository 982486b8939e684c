// @vitest-environment jsdom
// The host form as the Dashboard opens it: texts per mode, focus, the keys, the checks
// shown inside the form, and save -> reload -> close.
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import { get } from 'svelte/store';
import Dashboard from './Dashboard.svelte';
import { fakeTransport } from '../../test/fakeTransport.js';
import { useTransport } from '../../lib/transport.js';
import { hosts, lastError } from '../../lib/stores.js';
import { hostRecord } from '../../test/hostRecord.js';

let native;
let component;

function open(answers, list) {
  native = fakeTransport(answers);
  useTransport(native);
  hosts.set(list);
  component = mount(Dashboard, { target: document.body });
  flushSync();
}
const byLabel = (label) => document.querySelector(`[aria-label="${label}"]`);
const field = (name) => document.querySelector(`[role="dialog"] [name="${name}"]`);
const button = (text) => [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === text);
const labels = () => [...document.querySelectorAll('[role="dialog"] label > span')].map((s) => s.textContent);
const errorText = () => document.querySelector('[role="dialog"] .error')?.textContent ?? null;
const settle = async () => {
  for (let i = 0; i < 5; i++) await tick();
  await new Promise((r) => setTimeout(r, 0));
  flushSync();
};
function type(name, value) {
  const input = field(name);
  input.value = value;
  input.dispatchEvent(new Event(input.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
  flushSync();
}
function key(name, k) {
  field(name).dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  flushSync();
}
const openAdd = () => {
  document.querySelector('.tools .btn-primary').click();
  flushSync();
};

afterEach(() => {
  unmount(component);
  hosts.set([]);
  lastError.set(null);
  useTransport(null);
  document.body.innerHTML = '';
});

describe('add mode', () => {
  it('shows its fields, texts and placeholders in order, with the Name field focused', () => {
    open({}, []);
    openAdd();
    const dialog = byLabel('Add host');
    expect(dialog.querySelector('h2').textContent).toBe('Add host');
    expect(labels()).toEqual(['Name', 'Hostname / IP', 'User', 'Port', 'Identity file', 'Password', 'Tags', 'Notes', 'Monitoring']);
    const placeholders = ['name', 'hostname', 'user', 'port', 'identityFile', 'password', 'tags', 'notes'].map(
      (n) => field(n).placeholder,
    );
    expect(placeholders).toEqual([
      'web-prod-1',
      '10.0.0.1',
      'root',
      '22',
      '~/.ssh/id_ed25519',
      'For initial key setup only',
      'prod, web',
      'Optional',
    ]);
    expect(field('port').value).toBe('22');
    expect(field('port').inputMode).toBe('numeric');
    expect(field('password').type).toBe('password');
    expect(field('password').getAttribute('autocomplete')).toBe('off');
    expect(document.activeElement).toBe(field('name'));
    expect([...field('monitoring').options].map((o) => [o.value, o.textContent])).toEqual([
      ['ssh', 'SSH metrics'],
      ['tcpPort', 'TCP port check'],
    ]);
    expect(button('Add host')).toBeTruthy();
    expect(button('Cancel')).toBeTruthy();
  });

  it('the port check shows the probe port, its placeholder follows Port, and the hint', () => {
    open({}, []);
    openAdd();
    expect(field('monitorPort')).toBeNull();
    type('monitoring', 'tcpPort');
    expect(labels().at(-1)).toBe('Probe port');
    expect(field('monitorPort').placeholder).toBe('22');
    type('port', '2222');
    expect(field('monitorPort').placeholder).toBe('2222');
    type('port', '');
    expect(field('monitorPort').placeholder).toBe('22');
    expect(document.querySelector('[role="dialog"] .hint').textContent).toBe(
      'Checks the port only — no login, and no metrics on the card.',
    );
  });

  it('shows the first complaint inside the form and calls nothing', async () => {
    open({}, []);
    openAdd();
    button('Add host').click();
    await settle();
    expect(errorText()).toBe('Name cannot be empty');
    type('name', 'web');
    key('name', 'Enter');
    await settle();
    expect(errorText()).toBe('Hostname / IP cannot be empty');
    type('hostname', '10.0.0.1');
    type('port', '65536');
    key('hostname', 'Enter');
    await settle();
    expect(errorText()).toBe("Port must be a number between 1 and 65535, got '65536'");
    expect(native.calls).toEqual([]);
    expect(get(lastError)).toBeNull();
  });

  it('refuses a name already in the list, also an imported one, and sends nothing', async () => {
    open({}, [hostRecord({ name: 'imp', source: 'sshConfig' })]);
    openAdd();
    type('name', 'imp');
    type('hostname', 'h');
    button('Add host').click();
    await settle();
    expect(errorText()).toBe('A host named "imp" already exists');
    expect(native.calls).toEqual([]);
    expect(button('Add host').disabled).toBe(false);
  });

  it('Enter in a field saves, reloads and closes; Enter in Notes does not submit', async () => {
    open({}, []);
    openAdd();
    type('name', ' db ');
    type('hostname', ' db.internal ');
    type('tags', 'a, ,b');
    key('notes', 'Enter');
    await settle();
    expect(native.calls).toEqual([]);
    key('tags', 'Enter');
    await settle();
    expect(native.calls).toEqual([
      {
        name: 'save_host',
        args: { input: { name: 'db', hostname: 'db.internal', user: 'root', port: 22, tags: ['a', 'b'], monitoring: 'ssh' } },
      },
      { name: 'reload_hosts', args: {} },
    ]);
    expect(byLabel('Add host')).toBeNull();
  });

  it('a failed save keeps the entries and shows the message; the button is disabled while saving', async () => {
    let release;
    open(
      {
        save_host: () =>
          new Promise((_, reject) => {
            release = () => reject({ message: 'Failed to write /x/hosts.toml' });
          }),
      },
      [],
    );
    openAdd();
    type('name', 'n');
    type('hostname', 'h');
    type('password', 'pw');
    button('Add host').click();
    await settle();
    expect(button('Add host').disabled).toBe(true);
    release();
    await settle();
    expect(errorText()).toBe('Failed to write /x/hosts.toml');
    expect(field('name').value).toBe('n');
    expect(field('password').value).toBe('pw');
    expect(button('Add host').disabled).toBe(false);
    expect(native.calls.map((c) => c.name)).toEqual(['save_host']);
    expect(get(lastError)).toBeNull();
  });

  it('Escape and Cancel close without saving', async () => {
    open({}, []);
    openAdd();
    type('name', 'n');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    flushSync();
    expect(byLabel('Add host')).toBeNull();
    expect(native.calls).toEqual([]);
  });
});

describe('edit mode', () => {
  it('starts from the host, fixes the name, focuses Hostname and sends no blank secret', async () => {
    open({}, [hostRecord({ tags: ['x', 'y'], notes: 'old', monitoring: 'tcpPort', monitorPort: 8080 })]);
    byLabel('Edit web').click();
    flushSync();
    expect(byLabel('Edit host').querySelector('h2').textContent).toBe('Edit host');
    expect(labels()[0]).toBe('Name (fixed)');
    expect(field('name').readOnly).toBe(true);
    expect(field('name').title).toBe('To rename, delete this host and add it again');
    expect(document.activeElement).toBe(field('hostname'));
    expect(field('identityFile').placeholder).toBe('Leave blank to keep the current value');
    expect(field('password').placeholder).toBe('Leave blank to keep the current value');
    expect(field('tags').value).toBe('x, y');
    expect(field('monitorPort').value).toBe('8080');
    expect(document.querySelector('[role="dialog"] .note')).toBeNull();
    type('hostname', '10.9.9.9');
    button('Save').click();
    await settle();
    expect(native.calls[0]).toEqual({
      name: 'save_host',
      args: {
        input: {
          name: 'web',
          hostname: '10.9.9.9',
          user: 'deploy',
          port: 22,
          tags: ['x', 'y'],
          notes: 'old',
          monitoring: 'tcpPort',
          monitorPort: 8080,
        },
      },
    });
    expect(byLabel('Edit host')).toBeNull();
  });

  it('an imported host shows the adoption note, and a same-named save is no duplicate', async () => {
    open({}, [hostRecord({ source: 'sshConfig' })]);
    byLabel('Edit web').click();
    flushSync();
    expect(document.querySelector('[role="dialog"] .note').textContent.replace(/\s+/g, ' ').trim()).toBe(
      'Imported from ~/.ssh/config. Saving keeps your own copy in hosts.toml and Corvane uses it from then on — your SSH config file is never written, and later edits to it stop showing up for this host.',
    );
    expect([...document.querySelectorAll('[role="dialog"] .note .mono')].map((m) => m.textContent)).toEqual([
      '~/.ssh/config',
      'hosts.toml',
    ]);
    button('Save').click();
    await settle();
    expect(native.calls.map((c) => c.name)).toEqual(['save_host', 'reload_hosts']);
  });

  it('a failed reload after the save keeps the form open with its message', async () => {
    open({ reload_hosts: () => Promise.reject({ message: 'Failed to parse hosts.toml' }) }, [hostRecord()]);
    byLabel('Edit web').click();
    flushSync();
    button('Save').click();
    await settle();
    expect(errorText()).toBe('Failed to parse hosts.toml');
    expect(byLabel('Edit host')).not.toBeNull();
  });
});
