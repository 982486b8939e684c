// Merging of metrics samples and pruning of the per-host maps.

const KEPT_WHEN_MISSING = ['cpuPercent', 'ramPercent', 'diskPercent', 'uptime', 'loadAvg', 'osInfo'];

/**
 * Merges a new metrics sample into the previous entry of the same host: a gauge or
 * text missing (or null) in the sample keeps its previous value, an empty process
 * list keeps the previous list, and the sample's age always wins.
 */
export function mergeMetrics(previous, sample) {
  if (!previous) return { ...sample };
  const merged = { ...previous };
  for (const key of KEPT_WHEN_MISSING) {
    if (sample[key] !== undefined && sample[key] !== null) merged[key] = sample[key];
  }
  if (Array.isArray(sample.topProcesses) && sample.topProcesses.length > 0) {
    merged.topProcesses = sample.topProcesses;
  } else if (!Array.isArray(merged.topProcesses)) {
    merged.topProcesses = [];
  }
  merged.ageSeconds = sample.ageSeconds;
  return merged;
}

/** A copy of `map` holding only the entries whose key is in `names` (a Set). */
export function keepHosts(map, names) {
  const kept = {};
  for (const [name, value] of Object.entries(map)) {
    if (names.has(name)) kept[name] = value;
  }
  return kept;
}
