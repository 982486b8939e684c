// Where a process's memory lies: its /proc/PID/smaps summed by mapping (each file, the
// heap, thread stacks, other anonymous memory), as proportional set size (PSS) and RSS.
import fs from 'node:fs';
import path from 'node:path';

/** [{ name, pss, rss, anon }] in KiB for process `pid`, largest PSS first. */
export function smapsByMapping(pid) {
  const text = fs.readFileSync(`/proc/${pid}/smaps`, 'utf8');
  const sums = new Map();
  let current = null;
  for (const line of text.split('\n')) {
    const head = line.match(/^[0-9a-f]+-[0-9a-f]+\s+(\S+)\s+\S+\s+\S+\s+\d+\s*(.*)$/);
    if (head) {
      const file = head[2].trim();
      let name;
      if (!file) name = '[anonymous]';
      else if (file.startsWith('[stack')) name = '[stack]';
      else if (file.startsWith('/memfd:') || file.startsWith('/dev/') || file.startsWith('[')) name = file.replace(/ \(deleted\)$/, '');
      else name = path.basename(file).replace(/\.so[.\d]*$/, '.so');
      current = sums.get(name) ?? { name, pss: 0, rss: 0, anon: 0 };
      sums.set(name, current);
      continue;
    }
    const field = line.match(/^(Pss|Rss|Anonymous):\s+(\d+) kB/);
    if (field && current) current[field[1] === 'Anonymous' ? 'anon' : field[1].toLowerCase()] += Number(field[2]);
  }
  return [...sums.values()].sort((a, b) => b.pss - a.pss);
}

/** A few lines: total anonymous vs file-backed PSS, then the `top` largest mappings. */
export function breakdownLines(pid, top = 12) {
  const rows = smapsByMapping(pid);
  const total = rows.reduce((a, r) => ({ pss: a.pss + r.pss, rss: a.rss + r.rss, anon: a.anon + r.anon }), { pss: 0, rss: 0, anon: 0 });
  const mib = (k) => (k / 1024).toFixed(1);
  const lines = [`  PSS ${mib(total.pss)} MiB (anonymous RSS ${mib(total.anon)} MiB, file-backed RSS ${mib(total.rss - total.anon)} MiB)`];
  for (const r of rows.slice(0, top)) lines.push(`    ${r.name.padEnd(40)} PSS ${mib(r.pss).padStart(6)}  RSS ${mib(r.rss).padStart(6)}  anon ${mib(r.anon).padStart(6)}`);
  return lines;
}
