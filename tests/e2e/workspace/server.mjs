// A throw-away OpenSSH server for the workspace tests: port 22 on a random
// loopback address (the interface always connects to port 22), three login
// users (no sudo; sudo without a password; sudo with a password), one client
// key, and a private mount namespace with its own /tmp. Must run as root.
// Everything is undone by stop(): sshd by PID, the users, the sudoers file.

import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { killTree, sleep, waitFor } from '../lib/harness.mjs';

function run(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', ...opts });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed: ${r.stderr || r.error}`);
  return r.stdout;
}

/** Why this machine cannot run the server, or null. */
export function unavailableReason() {
  if (process.getuid?.() !== 0) return 'needs root';
  for (const bin of ['/usr/sbin/sshd', '/usr/bin/sudo', '/usr/sbin/useradd', '/usr/bin/unshare', '/usr/bin/ssh-keygen']) {
    if (!fs.existsSync(bin)) return `${bin} missing`;
  }
  return null;
}

/** Port 22 cannot be had on loopback here: the tests cannot run, which is not a failure. */
export class PortTakenError extends Error {}

function portFree(host, port) {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.once('error', () => resolve(false));
    srv.listen(port, host, () => srv.close(() => resolve(true)));
  });
}

/** Whether something accepts connections there. Probing by connecting, not by
 * binding: a probe that binds could take the port from sshd starting up. */
function listening(host, port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host, port });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

async function pickAddress() {
  for (let i = 0; i < 20; i++) {
    const [a, b] = crypto.randomBytes(2);
    const host = `127.22.${a}.${(b % 250) + 2}`;
    if (await portFree(host, 22)) return host;
  }
  throw new PortTakenError('port 22 is taken on every loopback address tried (a system sshd on 0.0.0.0?)');
}

export async function startServer() {
  const root = fs.mkdtempSync('/var/tmp/tessaron-ws-');
  fs.chmodSync(root, 0o755);
  const tag = crypto.randomBytes(3).toString('hex');
  const users = { plain: `tsw${tag}p`, nopass: `tsw${tag}n`, pass: `tsw${tag}s` };
  const sudoPassword = `pw-${crypto.randomBytes(6).toString('hex')}`;
  const sudoers = `/etc/sudoers.d/tessaron-ws-${tag}`;
  const created = [];
  let child = null;

  const stop = () => {
    if (child) killTree(child.pid);
    for (const u of created) spawnSync('userdel', ['-f', u], { stdio: 'ignore' });
    fs.rmSync(sudoers, { force: true });
    fs.rmSync(root, { recursive: true, force: true });
  };

  try {
    const host = await pickAddress();
    run('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', path.join(root, 'host_key')]);
    const keyPath = path.join(root, 'client_key');
    run('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', keyPath]);
    fs.copyFileSync(`${keyPath}.pub`, path.join(root, 'authorized_keys'));

    const homes = {};
    for (const u of Object.values(users)) {
      const home = path.join(root, 'home', u);
      run('useradd', ['-M', '-d', home, '-s', '/bin/bash', u]);
      created.push(u);
      fs.mkdirSync(home, { recursive: true });
      run('chown', [`${u}:${u}`, home]);
      // A locked account cannot log in even with a key: every user gets a password.
      const pw = u === users.pass ? sudoPassword : crypto.randomBytes(12).toString('hex');
      run('chpasswd', [], { input: `${u}:${pw}\n` });
      homes[u] = home;
    }
    const rules = `${users.nopass} ALL=(ALL) NOPASSWD: ALL\n${users.pass} ALL=(ALL) ALL\n`;
    fs.writeFileSync(`${sudoers}.tmp`, rules, { mode: 0o440 });
    run('visudo', ['-cf', `${sudoers}.tmp`]);
    fs.renameSync(`${sudoers}.tmp`, sudoers);

    const log = path.join(root, 'sshd.log');
    fs.writeFileSync(path.join(root, 'sshd_config'), [
      `ListenAddress ${host}`, 'Port 22', `HostKey ${root}/host_key`, `PidFile ${root}/sshd.pid`,
      `AuthorizedKeysFile ${root}/authorized_keys`, 'StrictModes no', 'UsePAM no', 'PasswordAuthentication no',
      'KbdInteractiveAuthentication no', `AllowUsers ${Object.values(users).join(' ')}`, 'MaxStartups 100',
      'MaxSessions 100', 'Subsystem sftp internal-sftp', 'LogLevel DEBUG3', '',
    ].join('\n'));
    // Root's login shells (sudo bash -l) read a stock Debian root profile
    // instead of whatever the tester's own /root holds (version managers that
    // rebuild their shims under a lock make three root logins at once crawl).
    const rootHome = path.join(root, 'root-home');
    fs.mkdirSync(rootHome, { mode: 0o700 });
    for (const name of ['profile', 'bashrc']) {
      const stock = `/usr/share/base-files/dot.${name}`;
      if (fs.existsSync(stock)) fs.copyFileSync(stock, path.join(rootHome, `.${name}`));
    }
    child = spawn('unshare', ['--mount', '--propagation', 'private', 'sh', '-c',
      `mount -t tmpfs -o mode=1777 tmpfs /tmp && mount --bind '${rootHome}' /root && ` +
      `exec /usr/sbin/sshd -D -E '${log}' -f '${root}/sshd_config'`],
    { stdio: 'ignore' });
    await waitFor('sshd', async () => {
      if (child.exitCode !== null) throw new Error(`sshd exited: ${fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : ''}`);
      return listening(host, 22);
    }, 30000, 50);
    await sleep(100);
    return { host, users, homes, sudoPassword, keyPath, root, log, stop };
  } catch (e) {
    stop();
    throw e;
  }
}

/** Runs a shell line as root on this machine (the server side of the tests). */
export function asRoot(line) {
  return run('sh', ['-c', line]);
}
