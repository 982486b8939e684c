// The status bar's host counts.

import { derived } from 'svelte/store';
import { hosts, metrics, statuses } from './stores.js';

export const ALERT_PERCENT = 60;

function hasAlert(sample) {
  if (!sample) return false;
  return ['cpuPercent', 'ramPercent', 'diskPercent'].some(
    (key) => typeof sample[key] === 'number' && sample[key] >= ALERT_PERCENT,
  );
}

/** Counts total, online, alert and offline hosts. */
export function summarise(hostList, statusMap, metricsMap) {
  const counts = { total: hostList.length, online: 0, alert: 0, offline: 0 };
  for (const host of hostList) {
    if (statusMap[host.name]?.kind !== 'connected') counts.offline++;
    else if (host.monitoring === 'ssh' && hasAlert(metricsMap[host.name])) counts.alert++;
    else counts.online++;
  }
  return counts;
}

export const hostSummary = derived([hosts, statuses, metrics], ([h, s, m]) => summarise(h, s, m));
