// Real OpenSSH servers on 127.0.0.1 for end-to-end tests of the monitors: each has its
// own host key, configuration and authorized key, and runs until `stop`. The client key
// is written into the program's profile (~/.ssh/id_ed25519), so the program logs in with
// its default key as the user running the tests.
import { spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { scaled, withDeadline } from '../lib/harness.mjs';
import { listeningSshd } from '../lib/sshd.mjs';

function keygen(file) {
  const r = spawnSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-C', 'corvane-e2e', '-f', file]);
  if (r.status !== 0) throw new Error(`ssh-keygen failed: ${r.stderr}`);
}

/** A client key pair in a temp folder: { privateKey, publicKey } as texts. */
export function makeClientKey() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-key-'));
  keygen(path.join(dir, 'id_ed25519'));
  const key = {
    privateKey: fs.readFileSync(path.join(dir, 'id_ed25519'), 'utf8'),
    publicKey: fs.readFileSync(path.join(dir, 'id_ed25519.pub'), 'utf8'),
  };
  fs.rmSync(dir, { recursive: true, force: true });
  return key;
}

// Stand-ins for server software the test machine does not run, found first on the
// PATH of every session of a server started with `fakeTools`: two containers (one
// running), a running nginx unit and process, and a redis listener.
const FAKE_TOOLS = {
  docker: "printf 'a1\\tweb\\tUp 3 hours\\tnginx:1.25\\nb2\\tjob\\tExited (0) 5 minutes ago\\tbusybox\\n'\n",
  systemctl: "printf 'cron.service loaded active running\\nnginx.service loaded active running\\n'\n",
  ss: "printf 'State Recv-Q Send-Q Local Address:Port\\nLISTEN 0 511 127.0.0.1:6379 0.0.0.0:*\\n'\n",
  // `ps aux` answers a fixed list (the machine's own processes would make the services
  // depend on what else runs); every other form is the real ps.
  ps:
    'if [ "$1" = aux ]; then\n' +
    "  echo 'USER PID %CPU %MEM VSZ RSS TTY STAT START TIME COMMAND'\n" +
    "  echo 'www 42 0.1 0.2 1 1 ? S 10:00 0:00 nginx: master process'\n" +
    '  exit 0\n' +
    'fi\n' +
    'exec /usr/bin/ps "$@"\n',
};

function writeFakeTools(bin) {
  fs.mkdirSync(bin, { recursive: true });
  for (const [name, body] of Object.entries(FAKE_TOOLS)) {
    fs.writeFileSync(path.join(bin, name), `#!/bin/sh\n${body}`, { mode: 0o755 });
  }
}

/**
 * Starts sshd on a free port of 127.0.0.1 that accepts `publicKey`. With `fakeTools`
 * its sessions find the stand-ins above before the system's tools.
 */
export async function startSshd(publicKey, { fakeTools = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-sshd-'));
  keygen(path.join(dir, 'host_ed25519'));
  fs.writeFileSync(path.join(dir, 'authorized_keys'), publicKey, { mode: 0o600 });
  const configFor = (port) => [
    `ListenAddress 127.0.0.1:${port}`,
    `HostKey ${path.join(dir, 'host_ed25519')}`,
    `AuthorizedKeysFile ${path.join(dir, 'authorized_keys')}`,
    `PidFile ${path.join(dir, 'sshd.pid')}`,
    'PermitRootLogin prohibit-password',
    'PasswordAuthentication no',
    'KbdInteractiveAuthentication no',
    'UsePAM no',
    'StrictModes no',
    'LogLevel ERROR',
    'Subsystem sftp internal-sftp',
  ];
  // Sessions get a home of their own: the login shell then reads no start-up files of
  // the machine's account (a slow one would make every remote command slow).
  const sessionHome = path.join(dir, 'home');
  fs.mkdirSync(sessionHome);
  const env = [`HOME=${sessionHome}`];
  if (fakeTools) {
    writeFakeTools(path.join(dir, 'bin'));
    env.push(`PATH=${path.join(dir, 'bin')}:/usr/sbin:/usr/bin:/sbin:/bin`);
  }
  const setEnv = `SetEnv ${env.join(' ')}`;
  const { proc, port } = await listeningSshd(dir, (p) => [...configFor(p), setEnv].join('\n'));
  return {
    port,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) {
        const exited = once(proc, 'exit');
        proc.kill('SIGTERM');
        await withDeadline(exited, scaled(10000), `sshd (pid ${proc.pid}) to exit after SIGTERM`).catch((e) => {
          proc.kill('SIGKILL');
          throw e;
        });
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** The user the servers let in: the one running the tests. */
export function loginUser() {
  return os.userInfo().username;
}
