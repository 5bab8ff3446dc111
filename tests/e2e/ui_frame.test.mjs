// The interface frame in the real executable: routes, the workspace layout
// connecting to a real sshd, the page bridge driving a real shell, and the
// local database surviving a restart.
//   node ui_frame.test.mjs <tessaron-automation> <sshd-fixture.sh>
//
// The interface always connects on port 22, so the test runs its own sshd on
// port 22 of a free loopback address, with the fixture's user, keys and host keys. Screenshots go to
// $TESSARON_E2E_SHOTS when set.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { homeEnv, killTree, makeHome, painted, runTests, screenshot, startXvfb, waitFor, waitForStartPage, withAppDriver } from './lib/harness.mjs';

const [automation, fixtureScript] = process.argv.slice(2);
assert.ok(automation && fixtureScript, 'usage: ui_frame.test.mjs <tessaron-automation> <sshd-fixture.sh>');

// Free loopback addresses for port 22: one for the test sshd, one where
// nothing listens (a refused connect).
function portFree(host, port) {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.once('error', () => resolve(false));
    srv.listen(port, host, () => srv.close(() => resolve(true)));
  });
}
async function freeLoopback(prefix) {
  for (let i = 0; i < 20; i++) {
    const [a, b] = crypto.randomBytes(2);
    const host = `${prefix}.${a}.${(b % 250) + 2}`;
    if (await portFree(host, 22)) return host;
  }
  throw new Error('port 22 is taken on every loopback address tried');
}
const SSHD_ADDRESS = await freeLoopback('127.5');
const REFUSED_ADDRESS = await freeLoopback('127.6');

// --- the test sshd on port 22 ------------------------------------------------
const fixtureDir = fs.mkdtempSync('/tmp/tessaron-e2e-ui-sshd-');
fs.rmSync(fixtureDir, { recursive: true });
const started = spawnSync('bash', [fixtureScript, 'start', fixtureDir], { encoding: 'utf8' });
assert.equal(started.status, 0, started.stderr);
const fx = Object.fromEntries(started.stdout.trim().split('\n').map((l) => l.split(/=(.*)/s).slice(0, 2)));
let sshd = null;
process.on('exit', () => {
  if (sshd) killTree(sshd.pid);
  spawnSync('bash', [fixtureScript, 'stop', fixtureDir]);
});
{
  const config = fs.readFileSync(path.join(fixtureDir, 'sshd_config'), 'utf8')
    .replace(/^ListenAddress .*$/m, `ListenAddress ${SSHD_ADDRESS}`)
    .replace(/^Port .*$/m, 'Port 22')
    .replace(/^PidFile .*$/m, `PidFile ${path.join(fixtureDir, 'sshd22.pid')}`);
  const file = path.join(fixtureDir, 'sshd22_config');
  fs.writeFileSync(file, config);
  const sshdBin = spawnSync('sh', ['-c', 'command -v sshd || echo /usr/sbin/sshd'], { encoding: 'utf8' }).stdout.trim();
  sshd = spawn(sshdBin, ['-D', '-e', '-f', file], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  sshd.stderr.on('data', (d) => (log += d));
  await waitFor('sshd on port 22', () => {
    if (sshd.exitCode !== null) throw new Error(`sshd exited: ${log}`);
    return spawnSync('bash', ['-c', `exec 3<>/dev/tcp/${SSHD_ADDRESS}/22`]).status === 0;
  }, 30000, 100);
}

// --- the app ---------------------------------------------------------------------
const xvfb = await startXvfb();
const home = makeHome('ui');
const env = homeEnv(home, { DISPLAY: xvfb.display, TESSARON_TEST_HOME: fx.CLIENT_HOME });
const shots = process.env.TESSARON_E2E_SHOTS;

const withApp = (fn) => withAppDriver(env, automation, fn);

const bodyText = (driver) => driver.exec('return document.body.innerText');
const waitText = (driver, what, timeoutMs = 60000) =>
  waitFor(`"${what}" on the page`, async () => (await bodyText(driver)).includes(what), timeoutMs, 50);

// Screenshots are for looking at, not for asserting; taken only when asked
// for, once `ready` (what the screen should show) holds and has been drawn.
async function shot(driver, name, ready = async () => {}) {
  if (!shots) return;
  await ready();
  await painted(driver);
  screenshot(xvfb.display, name);
}

// Opens the workspace of an id that does not exist, so the layout creates the
// database with every store, then writes the records.
async function seed(driver, records) {
  await driver.navigate('tessaron://localhost/index.html#/instance/1');
  await waitText(driver, 'Connection not found');
  const r = await driver.run(`
    const db = await new Promise((res, rej) => { const q = indexedDB.open('Morbrook'); q.onsuccess = () => res(q.result); q.onerror = () => rej(String(q.error)); });
    const stores = Array.from(db.objectStoreNames);
    await new Promise((res, rej) => {
      const tx = db.transaction('connections', 'readwrite');
      for (const r of args[0]) tx.objectStore('connections').put(r);
      tx.oncomplete = res; tx.onerror = () => rej(String(tx.error));
    });
    db.close();
    return stores;`, [records]);
  assert.deepEqual(r.ok.sort(), ['aiChatHistory', 'aiCredentials', 'connections', 'my_addons', 'sequences']);
}

const SERVER = { id: 1700000000001, serverName: 'loopback box', ipAddress: SSHD_ADDRESS, username: fx.USER, connectionType: 'ssh', pemKeyPath: fx.KEY_ED25519 };
const REFUSED = { id: 1700000000002, serverName: 'nobody home', ipAddress: REFUSED_ADDRESS, username: fx.USER, connectionType: 'ssh', pemKeyPath: fx.KEY_ED25519 };

await runTests([
  ['routes: home, an unknown address, and the glass look', async () => {
    await withApp(async (driver) => {
      await waitFor('the home route', () => driver.exec(`return location.hash <= '#/' && !!document.querySelector('#root main')`));
      const look = await driver.exec(`return [getComputedStyle(document.body).backgroundColor,
        getComputedStyle(document.querySelector('#root div[style*="100vh"]')).backgroundColor]`);
      assert.deepEqual(look, ['rgb(5, 5, 5)', 'rgb(10, 10, 10)']);
      // utilities are important: they win over an inline background
      const bg = await driver.exec(`const d = document.createElement('div');
        d.className = 'tw-bg-white/10'; d.style.background = 'red'; document.body.appendChild(d);
        const c = getComputedStyle(d).backgroundColor; d.remove(); return c;`);
      assert.equal(bg, 'rgba(255, 255, 255, 0.1)');
      await shot(driver, 'home', () => waitFor('the loaded start page', () => driver.exec(
        "return !document.querySelector('[data-skeleton]') && [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'New Connection')")));
      await driver.navigate('tessaron://localhost/index.html#/instance');
      await waitText(driver, '404');
    });
  }],

  ['the workspace connects to a real sshd: loading, CONNECTING, CONNECTED', async () => {
    await withApp(async (driver) => {
      await seed(driver, [SERVER, REFUSED]);
      await driver.navigate(`tessaron://localhost/index.html#/instance/${SERVER.id}`);
      const seen = new Set();
      await waitFor('CONNECTED', async () => {
        const t = await bodyText(driver);
        for (const w of ['Loading connection details...', 'loopback box', 'CONNECTING', 'CONNECTED']) if (t.includes(w)) seen.add(w);
        return /\bCONNECTED\b/.test(t);
      }, 30000, 20);
      assert.ok(seen.has('loopback box'));
      assert.ok(seen.has('CONNECTING') || seen.has('Loading connection details...'), [...seen].join(','));
      assert.ok((await bodyText(driver)).includes(`${fx.USER}@${SSHD_ADDRESS}`));
      await shot(driver, 'workspace', () => waitFor('the file listing', async () => !(await bodyText(driver)).includes('Loading files...')));
    });
  }],

  ['a refused connect shows the error state and the error text', async () => {
    await withApp(async (driver) => {
      await driver.navigate(`tessaron://localhost/index.html#/instance/${REFUSED.id}`);
      await waitText(driver, 'DISCONNECTED', 30000);
      assert.match(await bodyText(driver), /refused/i);
    });
  }],

  ['the bridge opens a shell; a framed command ends with its marker', async () => {
    await withApp(async (driver) => {
      await waitForStartPage(driver);
      const r = await driver.run(`
        const s = window._appSocketProxy;
        const once = (name) => new Promise((res) => { const f = (p) => { s.off(name, f); res(p); }; s.on(name, f); });
        const connected = once('ssh-connected');
        s.emit('establish-ssh-connection', args[0]);
        await connected;
        const opened = Promise.race([once('e2e-shell-connected'), once('e2e-shell-error')]);
        window.__e2eShell = '';
        s.on('e2e-shell-output', (p) => { window.__e2eShell += p.raw; });
        s.emit('open-shell', { sessionKey: 'e2e' });
        const o = await opened;
        if (!o.success) return { error: o.error };
        s.emit('run-shell-command', { command: "echo 'hi there'", sessionKey: 'e2e' });
        return 'sent';`, [{ username: fx.USER, ip: SSHD_ADDRESS, connectionType: 'ssh', pemKeyPath: fx.KEY_ED25519 }]);
      assert.deepEqual(r, { ok: 'sent' });
      const shellText = () => driver.exec('return window.__e2eShell');
      let text = '';
      await waitFor('the end marker', async () => /\n__END__:\$\?echo 'hi there'/.test(text = await shellText()), 30000, 50)
        .catch((e) => { throw new Error(`${e.message}; the shell wrote ${JSON.stringify(text)}`); });
      await driver.exec(`window._appSocketProxy.emit('close-shell', { sessionKey: 'e2e' });`);
      assert.match(text, /[\r\n]hi there\r?\n__END__:\$\?echo 'hi there'/);
    });
  }],

  ['saved records survive a restart of the executable', async () => {
    await withApp(async (driver) => {
      const r = await driver.run(`
        const db = await new Promise((res, rej) => { const q = indexedDB.open('Morbrook'); q.onsuccess = () => res(q.result); q.onerror = () => rej(String(q.error)); });
        const all = await new Promise((res, rej) => { const q = db.transaction('connections').objectStore('connections').getAll(); q.onsuccess = () => res(q.result); q.onerror = () => rej(String(q.error)); });
        db.close();
        return [db.version, all.map((c) => c.serverName)];`);
      assert.deepEqual(r.ok, [6, ['loopback box', 'nobody home']]);
    });
  }],
]);

// The test sshd's stderr pipe would keep Node alive; exiting runs the 'exit'
// handler above, which stops it and the fixture.
process.exit(process.exitCode ?? 0);
