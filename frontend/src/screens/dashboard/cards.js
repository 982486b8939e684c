// The Dashboard's cards: one per host, derived from the host list, the statuses,
// the merged metrics and the services map; plus the search filter over them.

export const SERVICE_NAMES = Object.freeze({
  docker: 'Docker',
  nginx: 'Nginx',
  postgresql: 'PostgreSQL',
  redis: 'Redis',
  nodejs: 'Node.js',
});

const TONE_RANK = { ok: 0, warn: 1, crit: 2 };

/** Tone of a gauge: ok below 60, warn from 60 to 85, crit above 85, unknown without a value. */
export function gaugeTone(percent) {
  if (typeof percent !== 'number' || Number.isNaN(percent)) return 'unknown';
  if (percent < 60) return 'ok';
  if (percent <= 85) return 'warn';
  return 'crit';
}

/**
 * The SSH layer's reason when it refused a server's host key (a changed key, a revoked
 * one, a kind not on file, or a known_hosts file it could not read).
 */
export const HOST_KEY_REFUSED = 'Unknown server key';

/** The failure text of a status that is a host-key refusal, else null. */
export function hostKeyRefusal(status) {
  if (status?.kind !== 'failed' || typeof status.message !== 'string') return null;
  return status.message.includes(HOST_KEY_REFUSED) ? status.message : null;
}

const numberOrNull = (v) => (typeof v === 'number' && !Number.isNaN(v) ? v : null);
const textOrNull = (v) => (typeof v === 'string' ? v : null);

/** The "user@hostname:port" line of a card (unmasked). */
export function hostAddress(host) {
  return `${host.user}@${host.hostname}:${host.port}`;
}

function metricValue(service, name) {
  const m = (service.metrics ?? []).find((x) => x.name === name);
  return m ? m.value : undefined;
}

/** The detail text of a detected service ("" when it has none). */
export function serviceDetail(service) {
  if (service.kind !== 'docker') return '';
  const total = metricValue(service, 'containers_total');
  if (total === undefined) return '';
  if (total === 0) return 'no containers';
  const running = metricValue(service, 'containers_running') ?? 0;
  return `${running}/${total} running`;
}

/** A service chip's text: "{name} · {detail}", or the name alone. */
export function serviceLabel(entry) {
  return entry.detail ? `${entry.name} · ${entry.detail}` : entry.name;
}

function portCheckedCard(host, kind) {
  return {
    host,
    overall: kind === 'connected' ? 'ok' : kind === 'failed' ? 'off' : 'unknown',
    offline: false,
    reachability: kind === 'connected' ? 'reachable' : kind === 'failed' ? 'unreachable' : 'checking',
    metricRows: [],
    uptime: null,
    osInfo: null,
    topProcesses: [],
    detectedServices: [],
    servicesError: null,
    hostKeyRefused: null,
  };
}

/**
 * The card of one host from its ConnectionStatusDto (or none), its merged
 * MetricsDto (or none) and its services entry (or none).
 */
export function buildCard(host, status, metrics, servicesEntry) {
  const kind = status?.kind;
  if (host.monitoring !== 'ssh') return portCheckedCard(host, kind);

  const m = metrics ?? null;
  const metricRows = [
    ['CPU', m?.cpuPercent],
    ['RAM', m?.ramPercent],
    ['Disk', m?.diskPercent],
  ].map(([label, value]) => {
    const percent = numberOrNull(value);
    return { label, percent, status: gaugeTone(percent) };
  });

  let overall = 'unknown';
  if (kind === 'connected') {
    overall = 'ok';
    for (const row of metricRows) {
      if (row.percent !== null && TONE_RANK[row.status] > TONE_RANK[overall]) overall = row.status;
    }
  } else if (kind === 'failed') {
    overall = 'off';
  }

  const detectedServices = [];
  let servicesError = null;
  if (servicesEntry?.kind === 'detected') {
    for (const service of servicesEntry.services ?? []) {
      detectedServices.push({
        kind: service.kind,
        name: SERVICE_NAMES[service.kind] ?? String(service.kind),
        detail: serviceDetail(service),
      });
    }
  } else if (servicesEntry?.kind === 'failed') {
    servicesError = servicesEntry.message;
  }

  return {
    host,
    overall,
    offline: (kind === undefined || kind === 'unknown' || kind === 'failed') && m === null,
    reachability: null,
    metricRows,
    uptime: textOrNull(m?.uptime),
    osInfo: textOrNull(m?.osInfo),
    topProcesses: Array.isArray(m?.topProcesses) ? m.topProcesses : [],
    detectedServices,
    servicesError,
    hostKeyRefused: hostKeyRefusal(status),
  };
}

/** One card per host, in host-list order. */
export function buildCards(hosts, statuses, metrics, services) {
  return (hosts ?? []).map((host) =>
    buildCard(host, statuses?.[host.name], metrics?.[host.name], services?.[host.name]),
  );
}

/**
 * The host list keyed for the rendered list: [{ key, host }] in host-list order, `key`
 * being the host's name (made unique should two hosts share a name).
 */
export function keyHosts(hosts) {
  const keys = new Set();
  const keyed = [];
  for (const host of hosts ?? []) {
    let key = String(host.name);
    if (keys.has(key)) {
      let n = 2;
      while (keys.has(`${key}#${n}`)) n++;
      key = `${key}#${n}`;
    }
    keys.add(key);
    keyed.push({ key, host });
  }
  return keyed;
}

/**
 * A `buildCards` over keyed hosts (keyHosts, or a part of its list) that keeps each
 * host's card from one call to the next and builds anew only the cards whose host,
 * status, metrics or services entry changed (by identity), so an update of one host
 * costs one card. Each card also gets its host's `key`. Only the cards of the last call
 * are kept. `build` is the card builder (buildCard unless a caller counts the builds).
 */
export function createCardBuilder(build = buildCard) {
  let cache = new Map();
  return function buildCardsKept(keyed, statuses, metrics, services) {
    const next = new Map();
    const cards = [];
    for (const { key, host } of keyed ?? []) {
      const status = statuses?.[host.name];
      const sample = metrics?.[host.name];
      const entry = services?.[host.name];
      let kept = cache.get(key);
      if (!kept || kept.host !== host || kept.status !== status || kept.sample !== sample || kept.entry !== entry) {
        kept = { host, status, sample, entry, card: { ...build(host, status, sample, entry), key } };
      }
      next.set(key, kept);
      cards.push(kept.card);
    }
    cache = next;
    return cards;
  };
}

/**
 * The cards (or keyed hosts: anything with a `host`) that match a search text: trimmed and lower-cased, found as one
 * substring in the host's name, its host name (the real one, also in streamer mode),
 * tags or notes; the user and the port shown beside the address are not searched.
 */
export function filterCards(cards, search) {
  const needle = (search ?? '').trim().toLowerCase();
  if (needle === '') return cards;
  return cards.filter(({ host }) => {
    const fields = [host.name, host.hostname, ...(host.tags ?? []), host.notes ?? ''];
    return fields.some((f) => String(f).toLowerCase().includes(needle));
  });
}

/** Whole percent as shown on a gauge or a process line. */
export function percentText(value) {
  return value === null || value === undefined ? '—' : `${Math.round(value)}%`;
}

/** Width of a gauge's fill in percent (0 without a value, at most 100). */
export function fillWidth(percent) {
  return percent === null || percent === undefined ? 0 : Math.max(0, Math.min(percent, 100));
}
