// The host form's values and their check: the starting values of each mode, and the
// HostInputDto that save_host takes, or the first complaint about the entries.

/** The form's starting values: empty for a new host, the host's own when editing. */
export function initialHostForm(host) {
  if (!host) {
    return {
      name: '',
      hostname: '',
      user: '',
      port: '22',
      identityFile: '',
      password: '',
      tags: '',
      notes: '',
      monitoring: 'ssh',
      monitorPort: '',
    };
  }
  return {
    name: host.name ?? '',
    hostname: host.hostname ?? '',
    user: host.user ?? '',
    port: host.port === undefined || host.port === null ? '' : String(host.port),
    // Secrets and the key path never reach the page: blank means "keep".
    identityFile: '',
    password: '',
    tags: (host.tags ?? []).join(', '),
    notes: host.notes ?? '',
    monitoring: host.monitoring === 'tcpPort' ? 'tcpPort' : 'ssh',
    monitorPort: host.monitorPort === undefined || host.monitorPort === null ? '' : String(host.monitorPort),
  };
}

/** A port text: an optional "+" and decimal digits, 1 to 65535; null otherwise. */
export function parsePort(text) {
  if (!/^\+?[0-9]+$/.test(text)) return null;
  const value = Number(text.replace(/^\+/, ''));
  return value >= 1 && value <= 65535 ? value : null;
}

/** Comma-separated names, trimmed, empty pieces dropped. */
export function splitList(text) {
  return String(text ?? '')
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

/**
 * Checks the form and builds the record: { input } or { error } with the first
 * complaint, in the order name, hostname, port, probe port.
 */
export function buildHostInput(form) {
  const name = form.name.trim();
  if (name === '') return { error: 'Name cannot be empty' };
  const hostname = form.hostname.trim();
  if (hostname === '') return { error: 'Hostname / IP cannot be empty' };
  const user = form.user.trim() || 'root';
  const portText = form.port.trim();
  let port = 22;
  if (portText !== '') {
    port = parsePort(portText);
    if (port === null) return { error: `Port must be a number between 1 and 65535, got '${portText}'` };
  }
  const monitoring = form.monitoring === 'tcpPort' ? 'tcpPort' : 'ssh';
  let monitorPort = null;
  if (monitoring === 'tcpPort') {
    const probeText = form.monitorPort.trim();
    if (probeText !== '') {
      monitorPort = parsePort(probeText);
      if (monitorPort === null) {
        return { error: `Probe port must be a number between 1 and 65535, got '${probeText}'` };
      }
    }
  }
  const identityFile = form.identityFile.trim();
  const password = form.password.trim();
  const notes = form.notes.trim();

  const input = { name, hostname, user, port };
  if (identityFile !== '') input.identityFile = identityFile;
  if (password !== '') input.password = password;
  input.tags = splitList(form.tags);
  if (notes !== '') input.notes = notes;
  input.monitoring = monitoring;
  if (monitorPort !== null) input.monitorPort = monitorPort;
  return { input };
}

/** The refusal of a new host under a name the list already shows, or null. */
export function duplicateHostError(list, name) {
  return (list ?? []).some((host) => host.name === name) ? `A host named "${name}" already exists` : null;
}
