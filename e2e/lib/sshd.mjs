// A real OpenSSH server for end-to-end tests: `sshd` on 127.0.0.1 and a free port,
// with its own host key, configuration and authorised client key in a temporary
// folder. Runs as root (the test command does), never touches the system's files.
//
//   import { startSshd } from '../lib/sshd.mjs';
//   const sshd = await startSshd();           // { port, dir, clientKey, hostsToml(name), run(cmd), signalSessions(signal), stop() }
//   await startSshd({ sftpSubsystem: 'cat >/dev/null' });   // another command behind "sftp"
//   files: { 'hosts.toml': sshd.hostsToml('fixture') }   // a host entry using the client key
//   await sshd.stop();

import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { scaled, startListening, withDeadline } from './harness.mjs';

const SSHD = '/usr/sbin/sshd';

function keygen(file, comment) {
  const r = spawnSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-C', comment, '-f', file]);
  if (r.status !== 0) throw new Error(`ssh-keygen failed: ${r.stderr}`);
}

/**
 * sshd with the configuration `configFor(port)` (written to `dir`/sshd_config) on a
 * free port of 127.0.0.1, once it listens there itself; started again on a new port when
 * another process took the first. Resolves to { proc, port, stderr() }.
 */
export async function listeningSshd(dir, configFor) {
  fs.mkdirSync('/run/sshd', { recursive: true, mode: 0o755 });
  let stderr = '';
  const { proc, port } = await startListening((p) => {
    fs.writeFileSync(path.join(dir, 'sshd_config'), `${configFor(p)}\n`);
    const server = spawn(SSHD, ['-D', '-e', '-f', path.join(dir, 'sshd_config')], { stdio: ['ignore', 'ignore', 'pipe'] });
    stderr = '';
    server.stderr.on('data', (d) => (stderr += d));
    return server;
  }, 'sshd').catch((e) => {
    throw new Error(`${e.message}: ${stderr}`);
  });
  return { proc, port, stderr: () => stderr };
}

/** The sshd processes below the listener `listenerPid`, nearest first. */
function sessionPids(listenerPid) {
  const r = spawnSync('ps', ['-e', '-o', 'pid=,ppid=,comm='], { encoding: 'utf8' });
  const rows = (r.stdout ?? '')
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter((f) => f.length >= 3)
    .map(([pid, ppid, comm]) => ({ pid: Number(pid), ppid: Number(ppid), comm }));
  const found = [];
  for (let parents = [listenerPid]; parents.length > 0; ) {
    parents = rows.filter((p) => p.comm === 'sshd' && parents.includes(p.ppid)).map((p) => p.pid);
    found.push(...parents);
  }
  return found;
}

export async function startSshd({ extraConfig = '', sftpSubsystem = 'internal-sftp' } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-sshd-'));
  keygen(path.join(dir, 'host_ed25519'), 'corvane-test-host');
  keygen(path.join(dir, 'client_ed25519'), 'corvane-test-client');
  fs.copyFileSync(path.join(dir, 'client_ed25519.pub'), path.join(dir, 'authorized_keys'));
  const clientKey = path.join(dir, 'client_ed25519');
  const configFor = (port) => [
    `Port ${port}`,
    'ListenAddress 127.0.0.1',
    `HostKey ${dir}/host_ed25519`,
    `PidFile ${dir}/sshd.pid`,
    `AuthorizedKeysFile ${dir}/authorized_keys`,
    'StrictModes no',
    'UsePAM no',
    'PermitRootLogin yes',
    'PasswordAuthentication no',
    'AcceptEnv LANG LC_*',
    'AllowTcpForwarding yes',
    `Subsystem sftp ${sftpSubsystem}`,
    'MaxSessions 64',
    'LogLevel ERROR',
    // Commands, subsystems and shells run through the user's login shell. Run by sshd,
    // bash reads ~/.bashrc of the machine's user (root's here) unless it is a nested
    // shell: whatever that file does (one machine's ran `pyenv init`, 5-11 s under
    // load) would delay every command, and an external SFTP subsystem past the client's
    // 10 s wait for its version reply.
    'SetEnv SHLVL=1',
    extraConfig,
  ].join('\n');
  const { proc, port, stderr } = await listeningSshd(dir, configFor);
  return {
    port,
    dir,
    clientKey,
    /** A hosts.toml entry named `name` that logs in as root with the client key. */
    hostsToml(name) {
      return [
        '[[hosts]]',
        `name = "${name}"`,
        'hostname = "127.0.0.1"',
        `port = ${port}`,
        `user = "${os.userInfo().username}"`,
        `identity_file = "${clientKey}"`,
        '',
      ].join('\n');
    },
    /** Runs a command through the OpenSSH client against this server. */
    clientArgs(...command) {
      return [
        '-q',
        '-p', String(port),
        '-i', clientKey,
        '-o', 'StrictHostKeyChecking=no',
        '-o', `UserKnownHostsFile=${dir}/client_known_hosts`,
        '-o', 'BatchMode=yes',
        `${os.userInfo().username}@127.0.0.1`,
        ...command,
      ];
    },
    stderr,
    /**
     * Sends `signal` to the server's session processes (every sshd process below the
     * listener) and returns how many there were. SIGKILL drops their connections
     * without a word, as a crash of the server does; SIGSTOP leaves them open but
     * silent, as a lost network does. stop() ends them all, stopped ones too.
     */
    signalSessions(signal) {
      const pids = sessionPids(proc.pid);
      for (const pid of pids) {
        try {
          process.kill(pid, signal);
        } catch {
          // already gone
        }
      }
      return pids.length;
    },
    async stop() {
      // Session processes outlive their listener (a stopped one for good).
      for (const pid of sessionPids(proc.pid)) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      if (proc.exitCode === null && proc.signalCode === null) {
        const exited = once(proc, 'exit');
        proc.kill('SIGTERM');
        try {
          await withDeadline(exited, scaled(10000), `sshd (pid ${proc.pid}) to exit after SIGTERM`);
        } catch {
          proc.kill('SIGKILL');
          await withDeadline(exited, scaled(10000), `sshd (pid ${proc.pid}) to exit after SIGKILL`);
        }
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}
