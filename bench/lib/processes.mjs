// The program's processes as the end-to-end benchmarks see them: those below the
// WebDriver process of one run (never those of other runs on the machine), and their
// memory.
import fs from 'node:fs';
import os from 'node:os';

/**
 * { rss, pss, anon } in KiB of one process (zeros for a process that is gone). `anon` is
 * its anonymous memory (heaps, stacks): its own, whatever else runs on the machine.
 */
export function memoryKiB(pid) {
  try {
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1] ?? 0);
    return { rss: field('Rss'), pss: field('Pss'), anon: field('Anonymous') };
  } catch {
    return { rss: 0, pss: 0, anon: 0 };
  }
}

/** { rss, pss, anon } in KiB of several processes together. */
export function totalMemoryKiB(pids) {
  return pids
    .map(memoryKiB)
    .reduce((a, b) => ({ rss: a.rss + b.rss, pss: a.pss + b.pss, anon: a.anon + b.anon }), { rss: 0, pss: 0, anon: 0 });
}

/** The processes below `root` (its children, theirs, ...) whose name matches `pattern`. */
export function descendantsNamed(root, pattern) {
  const parent = new Map();
  const name = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      // pid (comm) state ppid ...: comm may hold spaces and parentheses.
      const close = stat.lastIndexOf(')');
      name.set(pid, stat.slice(stat.indexOf('(') + 1, close));
      parent.set(pid, stat.slice(close + 2).split(' ')[1]);
    } catch {
      // gone meanwhile
    }
  }
  const below = (pid) => {
    for (let p = parent.get(pid); p && p !== '0'; p = parent.get(p)) if (p === String(root)) return true;
    return false;
  };
  return [...name.keys()].filter((pid) => below(pid) && pattern.test(name.get(pid)));
}

/** The program's own processes of one run: the program, its web and network processes. */
export function programProcesses(app) {
  return [
    ['program', descendantsNamed(app.driverProc.pid, /^corvane$/)],
    ['web', descendantsNamed(app.driverProc.pid, /^WebKitWebProces/)],
    ['network', descendantsNamed(app.driverProc.pid, /^WebKitNetworkPr/)],
  ];
}

/**
 * KiB of memory the processes `pids` use together, each page counted once however many
 * of them map it: what their PSS would sum to if nothing else on the machine shared
 * their files (other runs of the program, other WebKit programs). Null when the
 * kernel does not show page frame numbers (it shows them to root only).
 */
export function setKiB(pids) {
  const frames = new Set();
  let privateAnon = 0;
  const entry = Buffer.alloc(8 * 512);
  for (const pid of pids) {
    let smaps, fd;
    try {
      smaps = fs.readFileSync(`/proc/${pid}/smaps`, 'utf8');
      fd = fs.openSync(`/proc/${pid}/pagemap`, 'r');
    } catch {
      continue; // gone meanwhile
    }
    try {
      // Anonymous memory of a process started by exec is its own: counted as is. Pages of
      // files may be shared, so their frames are collected.
      for (const block of smaps.split(/\n(?=[0-9a-f]+-[0-9a-f]+ )/)) {
        const head = block.match(/^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ (\d+)\s*(.*)/);
        if (!head) continue;
        const rss = Number(block.match(/^Rss:\s+(\d+)/m)?.[1] ?? 0);
        const anon = Number(block.match(/^Anonymous:\s+(\d+)/m)?.[1] ?? 0);
        privateAnon += anon;
        if (rss === anon) continue;
        const start = parseInt(head[1], 16) / 4096;
        const end = parseInt(head[2], 16) / 4096;
        for (let page = start; page < end; page += 512) {
          const count = Math.min(512, end - page);
          const read = fs.readSync(fd, entry, 0, count * 8, page * 8);
          for (let i = 0; i < read / 8; i++) {
            const value = entry.readBigUInt64LE(i * 8);
            // bit 63: present; bit 61: file page or shared anonymous; bits 0-54: frame
            if (!(value >> 63n) || !((value >> 61n) & 1n)) continue;
            const frame = value & ((1n << 55n) - 1n);
            if (frame === 0n) return null;
            frames.add(frame);
          }
        }
      }
    } finally {
      fs.closeSync(fd);
    }
  }
  return privateAnon + frames.size * 4;
}

/** "program PSS … / RSS … / anon …, web …, network …; total PSS …" for one run. */
export function memoryLine(app, label) {
  let pss = 0;
  const parts = programProcesses(app).map(([name, pids]) => {
    const m = totalMemoryKiB(pids);
    pss += m.pss;
    return `${name} PSS ${(m.pss / 1024).toFixed(1)} MiB / RSS ${(m.rss / 1024).toFixed(1)} MiB / anon ${(m.anon / 1024).toFixed(1)} MiB`;
  });
  const alone = setKiB(programProcesses(app).flatMap(([, pids]) => pids));
  const together = alone === null ? '' : `, ${(alone / 1024).toFixed(1)} MiB with each page counted once`;
  return `memory ${label}: ${parts.join(', ')}; total PSS ${(pss / 1024).toFixed(1)} MiB${together}`;
}

/**
 * CPU seconds (user, system) one process has used so far, its threads included, or
 * one thread `tid` of it (zeros for one that is gone).
 */
export function cpuSeconds(pid, tid = null) {
  try {
    const stat = fs.readFileSync(tid === null ? `/proc/${pid}/stat` : `/proc/${pid}/task/${tid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const ticks = 100; // USER_HZ on Linux
    return { user: Number(fields[11]) / ticks, system: Number(fields[12]) / ticks };
  } catch {
    return { user: 0, system: 0 };
  }
}

/**
 * Starts a CPU measurement of the program's processes; the returned function gives
 * "program 31 % user + 27 % system, web …" over the time since the start.
 */
export function cpuMeter(app) {
  const processes = programProcesses(app).map(([name, pids]) => [name, pids]);
  const total = (pids) =>
    pids.map((pid) => cpuSeconds(pid)).reduce((a, b) => ({ user: a.user + b.user, system: a.system + b.system }), { user: 0, system: 0 });
  const start = processes.map(([, pids]) => total(pids));
  const t0 = process.hrtime.bigint();
  return () => {
    const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
    return processes
      .map(([name, pids], i) => {
        const now = total(pids);
        const pct = (v) => ((100 * v) / seconds).toFixed(0);
        return `${name} ${pct(now.user - start[i].user)} % user + ${pct(now.system - start[i].system)} % system`;
      })
      .join(', ');
  };
}

/** "load average 1.2 0.9 0.7 on 8 cores", printed beside a benchmark's figures. */
export function machineLoad() {
  return `load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')} on ${os.cpus().length} cores`;
}
