// The five status tones and how statuses map onto them.

export const TONE_COLOURS = {
  ok: 'var(--status-ok)',
  warn: 'var(--status-warn)',
  crit: 'var(--status-crit)',
  off: 'var(--status-off)',
  unknown: 'var(--text-faint)',
};

/** Tone of a tab from its status. */
export function tabTone(status) {
  if (status === 'connected') return 'ok';
  if (status === 'failed') return 'crit';
  return 'unknown';
}

/** Tone of a host from its ConnectionStatusDto (or none). */
export function hostTone(status) {
  if (status?.kind === 'connected') return 'ok';
  if (status?.kind === 'failed') return 'off';
  return 'unknown';
}
