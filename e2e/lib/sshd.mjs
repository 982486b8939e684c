// A real OpenSSH server for end-to-end tests: `sshd` on 127.0.0.1 and a free port,
// with its own host key, configuration and authorised client key in a temporary
// folder. Runs as root (the test command does), never touches the system's files.
//
//   import { startSshd } from '../lib/sshd.mjs';
//   const sshd = await startSshd();           // { port, dir, clientKey, hostsToml(name), run(cmd), killSessions(), stop() }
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
     * Kills the server's session processes (its listener's children, by pid), as a
     * crash of the server does: their connections drop without a word.
     */
    killSessions() {
      const r = spawnSync('ps', ['-o', 'pid=', '--ppid', String(proc.pid)], { encoding: 'utf8' });
      const pids = r.stdout.split(/\s+/).filter(Boolean).map(Number);
      for (const pid of pids) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      return pids.length;
    },
    async stop() {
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
