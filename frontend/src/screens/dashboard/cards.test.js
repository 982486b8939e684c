import { describe, expect, it } from 'vitest';
import {
  buildCard,
  buildCards,
  createCardBuilder,
  fillWidth,
  filterCards,
  keyHosts,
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

describe('kept cards', () => {
  const names = ['a', 'b', 'c', 'd'];
  const list = names.map((name) => sshHost({ name }));
  const statusMap = Object.fromEntries(names.map((n) => [n, connected]));
  const metricsMap = Object.fromEntries(names.map((n, i) => [n, { cpuPercent: 10 * i, topProcesses: [] }]));
  const servicesMap = { b: { kind: 'failed', message: 'probe failed' } };
  const counting = () => {
    const built = [];
    const build = createCardBuilder((host, ...rest) => {
      built.push(host.name);
      return buildCard(host, ...rest);
    });
    return { built, builder: (hosts, ...maps) => build(keyHosts(hosts), ...maps) };
  };
  const withoutKey = (cards) => cards.map(({ key, ...card }) => card);

  it('builds the same cards as a full rebuild, in host order, keyed by host name', () => {
    const { builder } = counting();
    const cards = builder(list, statusMap, metricsMap, servicesMap);
    expect(withoutKey(cards)).toEqual(buildCards(list, statusMap, metricsMap, servicesMap));
    expect(cards.map((c) => c.key)).toEqual(names);
  });

  it.each([
    ['a status', (s, m, v) => [{ ...s, c: failed }, m, v]],
    ['a metrics sample', (s, m, v) => [s, { ...m, c: { cpuPercent: 99, topProcesses: [] } }, v]],
    ['a services entry', (s, m, v) => [s, m, { ...v, c: { kind: 'detected', services: [] } }]],
  ])('rebuilds only the card whose %s changed, and keeps the others as they were', (_, change) => {
    const { built, builder } = counting();
    const before = builder(list, statusMap, metricsMap, servicesMap);
    built.length = 0;
    const [s, m, v] = change(statusMap, metricsMap, servicesMap);
    const after = builder(list, s, m, v);
    expect(built).toEqual(['c']);
    expect(after.filter((card, i) => card !== before[i]).map((c) => c.key)).toEqual(['c']);
    expect(withoutKey(after)).toEqual(buildCards(list, s, m, v));
  });

  it('follows a reordered, shrunk or edited host list without rebuilding unchanged hosts', () => {
    const { built, builder } = counting();
    const before = builder(list, statusMap, metricsMap, servicesMap);
    built.length = 0;
    const edited = { ...list[0], hostname: 'other.lan' };
    const next = [list[3], edited, list[1]];
    const after = builder(next, statusMap, metricsMap, servicesMap);
    expect(built).toEqual(['a']);
    expect(after.map((c) => c.key)).toEqual(['d', 'a', 'b']);
    expect(after[0]).toBe(before[3]);
    expect(after[2]).toBe(before[1]);
    expect(withoutKey(after)).toEqual(buildCards(next, statusMap, metricsMap, servicesMap));
    // a host that left and came back is built again, as is the host edited back
    built.length = 0;
    builder(list, statusMap, metricsMap, servicesMap);
    expect(built).toEqual(['a', 'c']);
  });

  it('builds only the part of the list it is given, with the keys of the whole list', () => {
    const built = [];
    const build = createCardBuilder((host, ...rest) => {
      built.push(host.name);
      return buildCard(host, ...rest);
    });
    const keyed = keyHosts([sshHost({ name: 'x' }), ...list, sshHost({ name: 'x', hostname: 'b.lan' })]);
    const tail = build(keyed.slice(3), statusMap, metricsMap, servicesMap);
    expect(built).toEqual(['c', 'd', 'x']);
    expect(tail.map((c) => c.key)).toEqual(['c', 'd', 'x#2']);
    // scrolled on: the cards still in the part are kept
    built.length = 0;
    const next = build(keyed.slice(4), statusMap, metricsMap, servicesMap);
    expect(built).toEqual([]);
    expect(next[0]).toBe(tail[1]);
  });

  it('gives hosts that share a name distinct keys', () => {
    const { builder } = counting();
    const twins = [sshHost({ name: 'x' }), sshHost({ name: 'x', hostname: 'b.lan' }), sshHost({ name: 'x#2' })];
    const keys = builder(twins, {}, {}, {}).map((c) => c.key);
    expect(new Set(keys).size).toBe(3);
    expect(keys[0]).toBe('x');
  });
});
