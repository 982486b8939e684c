import { describe, expect, it } from 'vitest';
import {
  buildCard,
  buildCards,
  fillWidth,
  filterCards,
  gaugeTone,
  percentText,
  serviceDetail,
  serviceLabel,
} from './cards.js';
import { hostRecord } from '../../test/hostRecord.js';

const sshHost = hostRecord;
const portHost = (over = {}) => sshHost({ name: 'gate', monitoring: 'tcpPort', ...over });
const connected = { kind: 'connected' };
const failed = { kind: 'failed', message: 'refused' };

describe('gauge tones', () => {
  it.each([
    [59.6, 'ok', '60%'],
    [60, 'warn', '60%'],
    [85, 'warn', '85%'],
    [85.2, 'crit', '85%'],
    [140, 'crit', '140%'],
    [null, 'unknown', '—'],
  ])('%s -> %s, shown as %s', (p, tone, text) => {
    expect(gaugeTone(p)).toBe(tone);
    expect(percentText(p)).toBe(text);
  });
  it('fills at most the whole bar and nothing without a value', () => {
    expect(fillWidth(140)).toBe(100);
    expect(fillWidth(null)).toBe(0);
    expect(fillWidth(42.5)).toBe(42.5);
  });
});

describe('SSH host card', () => {
  it('takes the worst tone of the gauges that have a value when connected', () => {
    const card = buildCard(sshHost(), connected, { cpuPercent: 10, ramPercent: 90, topProcesses: [] });
    expect(card.overall).toBe('crit');
    expect(card.metricRows.map((r) => [r.label, r.percent, r.status])).toEqual([
      ['CPU', 10, 'ok'],
      ['RAM', 90, 'crit'],
      ['Disk', null, 'unknown'],
    ]);
  });
  it('is ok when connected without any value', () => {
    expect(buildCard(sshHost(), connected, { topProcesses: [] }).overall).toBe('ok');
  });
  it.each([
    ['no status, no metrics', undefined, undefined, 'unknown', true],
    ['unknown status', { kind: 'unknown' }, undefined, 'unknown', true],
    ['failed without metrics', failed, undefined, 'off', true],
    ['failed after metrics keeps the gauges', failed, { cpuPercent: 5 }, 'off', false],
    ['connecting without metrics shows empty gauges', { kind: 'connecting' }, undefined, 'unknown', false],
  ])('%s', (_, status, metrics, overall, offline) => {
    const card = buildCard(sshHost(), status, metrics, undefined);
    expect(card.overall).toBe(overall);
    expect(card.offline).toBe(offline);
  });
  it('carries uptime, operating system and processes of the merged metrics', () => {
    const procs = [{ name: 'nginx', cpuPercent: 3.4, memPercent: 1 }];
    const card = buildCard(sshHost(), connected, { uptime: '3 days', osInfo: 'Debian', topProcesses: procs });
    expect([card.uptime, card.osInfo, card.topProcesses]).toEqual(['3 days', 'Debian', procs]);
    expect(buildCard(sshHost(), connected, { uptime: null }).uptime).toBeNull();
  });
});

describe('a refused host key', () => {
  const refused = { kind: 'failed', message: 'SSH connection failed: Unknown server key' };
  it.each([
    ['refused without metrics', refused, undefined, 'SSH connection failed: Unknown server key'],
    ['refused after metrics', refused, { cpuPercent: 5 }, 'SSH connection failed: Unknown server key'],
    [
      'behind a jump host',
      { kind: 'failed', message: "ProxyJump via 'hop' failed: SSH connection failed: Unknown server key" },
      undefined,
      "ProxyJump via 'hop' failed: SSH connection failed: Unknown server key",
    ],
    ['another failure', failed, undefined, null],
    ['the port refused', { kind: 'failed', message: 'SSH connection failed' }, undefined, null],
    ['connected', connected, undefined, null],
    ['no status', undefined, undefined, null],
  ])('%s', (_, status, metrics, text) => {
    expect(buildCard(sshHost(), status, metrics, undefined).hostKeyRefused).toBe(text);
  });
  it('is never read into a port check', () => {
    expect(buildCard(portHost(), refused, undefined, undefined).hostKeyRefused).toBeNull();
  });
});

describe('port-checked host card', () => {
  it.each([
    [connected, 'ok', 'reachable'],
    [failed, 'off', 'unreachable'],
    [{ kind: 'connecting' }, 'unknown', 'checking'],
    [undefined, 'unknown', 'checking'],
  ])('%o', (status, overall, reachability) => {
    const card = buildCard(portHost({ monitorPort: 8080 }), status, { cpuPercent: 99 }, undefined);
    expect(card.overall).toBe(overall);
    expect(card.reachability).toBe(reachability);
    expect(card.metricRows).toEqual([]);
    expect(card.offline).toBe(false);
  });
});

describe('services', () => {
  const docker = (metrics) => ({ kind: 'docker', metrics });
  it.each([
    [[{ name: 'containers_total', value: 0 }], 'no containers', 'Docker · no containers'],
    [[{ name: 'containers_total', value: 5 }], '0/5 running', 'Docker · 0/5 running'],
    [
      [
        { name: 'containers_total', value: 3 },
        { name: 'containers_running', value: 2 },
      ],
      '2/3 running',
      'Docker · 2/3 running',
    ],
    [[], '', 'Docker'],
  ])('docker %o', (metrics, detail, label) => {
    expect(serviceDetail(docker(metrics))).toBe(detail);
    const card = buildCard(sshHost(), connected, null, { kind: 'detected', services: [docker(metrics)] });
    expect(serviceLabel(card.detectedServices[0])).toBe(label);
  });
  it('names every kind in list order and reports a failed scan', () => {
    const kinds = ['docker', 'nginx', 'postgresql', 'redis', 'nodejs'];
    const card = buildCard(sshHost(), connected, null, {
      kind: 'detected',
      services: kinds.map((kind) => ({ kind, metrics: [] })),
    });
    expect(card.detectedServices.map((s) => s.name)).toEqual(['Docker', 'Nginx', 'PostgreSQL', 'Redis', 'Node.js']);
    const failedScan = buildCard(sshHost(), connected, null, { kind: 'failed', message: 'timed out' });
    expect(failedScan.servicesError).toBe('timed out');
    expect(failedScan.detectedServices).toEqual([]);
  });
});

describe('search filter', () => {
  const hosts = [
    sshHost({ name: 'alpha', notes: 'Primary Database' }),
    sshHost({ name: 'beta', hostname: 'beta.example.org', tags: ['Prod'] }),
    portHost({ name: 'gamma', user: 'ops' }),
  ];
  const cards = buildCards(hosts, {}, {}, {});
  it.each([
    ['', ['alpha', 'beta', 'gamma']],
    ['   ', ['alpha', 'beta', 'gamma']],
    ['database', ['alpha']],
    ['  PROD ', ['beta']],
    ['beta.EXAMPLE', ['beta']],
    ['primary db', []],
    // the address is the host name only: neither the user nor the port is searched
    ['example.org:22', []],
    ['ops', []],
    ['ops@', []],
    ['@', []],
    ['22', []],
  ])('%j', (search, names) => {
    expect(filterCards(cards, search).map((c) => c.host.name)).toEqual(names);
  });
  it('keeps host-list order and one card per host', () => {
    expect(buildCards(hosts, {}, {}, {}).map((c) => c.host.name)).toEqual(['alpha', 'beta', 'gamma']);
  });
});
