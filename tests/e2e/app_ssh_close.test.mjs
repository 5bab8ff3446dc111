// The real executable connected to a loopback sshd: core events reach the
// page through listen, and closing the window ends the process at once,
// with the server seeing its connections drop and its running command end.
//   node app_ssh_close.test.mjs <tessaron-automation> <sshd-fixture.sh>

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { WebDriver, findWindows, homeEnv, makeHome, runTests, startXvfb, waitFor, waitForStartPage } from './lib/harness.mjs';

const [automation, fixtureScript] = process.argv.slice(2);
assert.ok(automation && fixtureScript, 'usage: app_ssh_close.test.mjs <tessaron-automation> <sshd-fixture.sh>');

const sshdParent = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaron-e2e-sshd-'));
fs.chmodSync(sshdParent, 0o755);  // sshd reads the test user's keys as that user
const sshdDir = path.join(sshdParent, 'sshd');
const started = spawnSync('bash', [fixtureScript, 'start', sshdDir], { encoding: 'utf8' });
assert.equal(started.status, 0, started.stderr);
const sshd = Object.fromEntries(started.stdout.split('\n').filter((l) => l.includes('=')).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
const stopSshd = () => {
  spawnSync('bash', [fixtureScript, 'stop', sshdDir]);
  fs.rmSync(sshdParent, { recursive: true, force: true });
};
process.on('exit', stopSshd);

// Live processes of the fixture's user: the server side of our sessions.
const userId = spawnSync('id', ['-u', sshd.USER], { encoding: 'utf8' }).stdout.trim();
const sessionsOfUser = () => fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
  try {
    const status = fs.readFileSync(`/proc/${p}/status`, 'utf8');
    return status.match(/^Uid:\s+(\d+)/m)?.[1] === userId && !/^State:\s+Z/m.test(status);
  } catch {
    return false;
  }
}).length;

const xvfb = await startXvfb();
const home = makeHome('ssh');
const env = homeEnv(home, { DISPLAY: xvfb.display, TESSARON_TEST_HOME: sshd.CLIENT_HOME });
const driver = await WebDriver.start(env);
await driver.newSession(automation);
await waitFor('the interface', async () => (await driver.exec('return document.readyState')) === 'complete');
await waitForStartPage(driver);

await runTests([
  ['terminal output arrives as core events through listen', async () => {
    // The shell's first output (its prompt) is pushed as events from the
    // shell's own thread; nothing has to be typed for them to come.
    const r = await driver.run(`const ipc = window.__TESSARON_IPC__;
      window.__events = [];
      window.__un = await ipc.listen('ssh:terminal-data', (e) => { window.__events.push(e); });
      await ipc.invoke('ssh_connect', {sessionId: 'main-connection',
        config: {host: '127.0.0.1', port: Number(args[0]), username: args[1], privateKey: args[2]}});
      await ipc.invoke('ssh_open_shell', {sessionId: 'terminal', cols: 80, rows: 24});
      return true;`,
      [sshd.PORT, sshd.USER, sshd.KEY_ED25519]);
    assert.deepEqual(r, { ok: true });
    await waitFor("the shell's first output", () => driver.exec('return window.__events.length > 0'));
    const e = await driver.exec(`const e = window.__events[0];
      return {event: e.event, id: typeof e.id, sessionId: e.payload.sessionId,
              hasOutput: typeof e.payload.data.output === 'string' && e.payload.data.output.length > 0};`);
    assert.deepEqual(e, { event: 'ssh:terminal-data', id: 'number', sessionId: 'terminal', hasOutput: true });
    // The server's session processes may be read while they are still starting.
    const started = await waitFor('a session on the server', () => sessionsOfUser() > 0).then(() => true, () => false);
    if (!started) {
      // Seen once under a full parallel run: say what the server and the shell showed.
      const shell = await driver.exec('return (window.__events || []).map((e) => e.payload.data.output).join("")');
      const ps = spawnSync('ps', ['-eo', 'pid,uid,stat,args'], { encoding: 'utf8' }).stdout
        .split('\n').filter((l) => l.includes('sshd') || l.includes(sshd.USER)).join('\n');
      assert.fail(`no session on the server for ${sshd.USER} (uid ${userId}); shell output ${JSON.stringify(shell)}; processes:\n${ps}`);
    }
  }],

  ['closing the window ends the process at once and drops the connections', async () => {
    // A command that never ends, as the assistant may run: closing the app
    // must end it on the server too (no terminal would hang it up).
    await driver.exec(`window.__TESSARON_IPC__.invoke('ssh_execute_command',
      {sessionId: 'main-connection', command: 'sleep 1037'}).catch(() => {}); return true;`);
    const sleeping = () => spawnSync('pgrep', ['-u', sshd.USER, '-f', 'sleep 1037']).status === 0;
    await waitFor('the command to run on the server', sleeping, 10000, 50);
    const [pid] = driver.appPids();
    assert.ok(pid, 'no app process');
    const [win] = findWindows(xvfb.display, 'Tessaron').filter((w) => w.width > 100);
    const t0 = Date.now();
    spawnSync('xdotool', ['windowclose', String(parseInt(win.id, 16))], { env });
    const isGone = () => {
      try {
        return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
      } catch {
        return true;
      }
    };
    // A process that waits on a connection or a thread never ends by itself;
    // how fast it ends is a speed question for the benchmarks, so this
    // deadline only has to outlast a loaded machine.
    await waitFor('the process to end', isGone, 30000, 20);
    console.log(`# ended ${Date.now() - t0} ms after the close`);
    await waitFor('the server sessions and the command to end', () => sessionsOfUser() === 0, 10000, 100);
    assert.ok(!sleeping(), 'the command outlived the application');
  }],
]);

await driver.stop();
xvfb.stop();
stopSshd();
