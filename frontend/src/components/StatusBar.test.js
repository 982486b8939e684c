// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import StatusBar from './StatusBar.svelte';
import { hosts, lastError, metrics, statuses } from '../lib/stores.js';

const host = (name, monitoring = 'ssh') => ({ name, hostname: name, user: 'u', port: 22, tags: [], source: 'manual', hasKey: false, monitoring });

let component;
afterEach(() => {
  unmount(component);
  hosts.set([]);
  statuses.set({});
  metrics.set({});
  lastError.set(null);
});

describe('status bar', () => {
  it('reads Ready, or the latest error in the critical colour', () => {
    component = mount(StatusBar, { target: document.body });
    const message = () => document.querySelector('.message');
    expect(message().textContent.trim()).toBe('Ready');
    lastError.set('SSH authentication failed for web');
    flushSync();
    expect(message().textContent.trim()).toBe('SSH authentication failed for web');
    expect(message().classList.contains('error')).toBe(true);
  });

  it.each([
    [[], '0 hosts 0 online 0 alert 0 offline'],
    [[host('a')], '1 host 0 online 0 alert 1 offline'],
  ])('counts %j', (list, text) => {
    hosts.set(list);
    component = mount(StatusBar, { target: document.body });
    expect(document.querySelector('.counts').textContent.replace(/\s+/g, ' ').trim()).toBe(text);
  });

  it('follows statuses and metrics as they arrive', () => {
    hosts.set([host('a'), host('b'), host('c', 'tcpPort')]);
    component = mount(StatusBar, { target: document.body });
    statuses.set({ a: { kind: 'connected' }, b: { kind: 'connected' }, c: { kind: 'connected' } });
    metrics.set({ b: { ramPercent: 91, topProcesses: [], ageSeconds: 0 }, c: { cpuPercent: 99, topProcesses: [], ageSeconds: 0 } });
    flushSync();
    expect(document.querySelector('.counts').textContent.replace(/\s+/g, ' ').trim()).toBe('3 hosts 2 online 1 alert 0 offline');
  });
});
