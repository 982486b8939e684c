// glibc's own account of a running process's heap (malloc_info), read through gdb: the
// process stops for a moment while gdb calls malloc_info into a file. Needs gdb and the
// right to attach (ptrace); returns null when either is missing.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

/**
 * { arenas, heapKiB, freeKiB, mmapKiB } of process `pid`: the number of arenas, what
 * their heaps hold from the system, how much of that is free inside them, and the
 * memory of chunks mapped on their own. Null when gdb could not read it.
 */
export function mallocInfo(pid) {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'malloc-info-')), 'info.xml');
  try {
    const r = spawnSync(
      'gdb',
      [
        '-p', String(pid), '-batch', '-nx',
        '-ex', `set $f = (void *) fopen("${out}", "w")`,
        '-ex', 'call (int) malloc_info(0, $f)',
        '-ex', 'call (int) fclose($f)',
      ],
      { encoding: 'utf8', timeout: 60000 },
    );
    if (r.error || !fs.existsSync(out)) return null;
    const xml = fs.readFileSync(out, 'utf8');
    // The totals follow the last </heap>: <total type="fast|rest|mmap" count size>, then
    // <system type="current" size> and <aspace type="total" size>.
    const tail = xml.slice(xml.lastIndexOf('</heap>'));
    const total = (type) => Number(tail.match(new RegExp(`<total type="${type}" count="\\d+" size="(\\d+)"`))?.[1] ?? 0);
    const system = Number(tail.match(/<system type="current" size="(\d+)"/)?.[1] ?? 0);
    return {
      arenas: (xml.match(/<heap nr=/g) ?? []).length,
      heapKiB: Math.round(system / 1024),
      freeKiB: Math.round((total('fast') + total('rest')) / 1024),
      mmapKiB: Math.round(total('mmap') / 1024),
    };
  } finally {
    fs.rmSync(path.dirname(out), { recursive: true, force: true });
  }
}

/** One line of mallocInfo for a report ("" when it could not be read). */
export function mallocLine(pid) {
  const m = mallocInfo(pid);
  if (!m) return '';
  const mib = (k) => (k / 1024).toFixed(1);
  return `glibc heap: ${m.arenas} arenas holding ${mib(m.heapKiB)} MiB (${mib(m.freeKiB)} MiB of it free), ${mib(m.mmapKiB)} MiB mapped chunks`;
}
