// The start page in the real executable against a real sshd on port 22 of a
// loopback address: adding a server through the connection test, its card
// after a restart, the core's own refusals in the dialog's banner, and the
// SSH set-up wizard generating a key in a throw-away user's home.
//   node servers.test.mjs <tessaron-automation>

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { WebDriver, freePort, homeEnv, killTree, makeHome, runTests, startXvfb, waitFor } from '../lib/harness.mjs';
import { startServer, unavailableReason } from '../workspace/server.mjs';

const [automation] = process.argv.slice(2);
assert.ok(automation, 'usage: servers.test.mjs <tessaron-automation>');
const why = unavailableReason();
if (why) {
  console.log(`ok - skipped: ${why}`);
  process.exit(0);
}

const server = await startServer();
process.on('exit', () => server.stop());
const xvfb = await startXvfb();

// Helpers evaluated in the page before each script.
const PAGE = `
const H = {
  visible: (el) => !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length),
  button: (text, scope = document) => [...scope.querySelectorAll('button')].filter(H.visible).find((b) => b.textContent.trim() === text),
  click: (text) => { const b = H.button(text); if (!b) return false; b.click(); return true; },
  tab: (text) => { const t = [...document.querySelectorAll('.ant-tabs-tab-btn')].find((e) => e.textContent.trim() === text); if (t) t.click(); return !!t; },
  input: (placeholder) => [...document.querySelectorAll('input')].filter(H.visible).find((i) => i.placeholder === placeholder),
  set: (placeholder, value) => {
    const input = H.input(placeholder);
    if (!input) return false;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  },
  cards: () => [...document.querySelectorAll('[data-testid=card-title]')].filter(H.visible).map((e) => e.textContent),
  banner: () => {
    const r = document.querySelector('[data-testid=connection-result]');
    if (!r) return null;
    return { title: r.querySelector('.ant-alert-message').textContent, message: r.querySelector('[data-testid=connection-result-message]').textContent };
  },
};
`;

const page = (driver, body, args = []) => driver.exec(`${PAGE} ${body}`, args);
const until = (driver, what, body, args = [], ms = 20000) => waitFor(what, () => page(driver, body, args), ms);

async function openApp(env) {
  const driver = await WebDriver.start(env);
  await driver.newSession(automation);
  await until(driver, 'the start page', `return document.readyState === 'complete' && !!H.button('New Connection') && !document.querySelector('[data-skeleton]');`);
  return driver;
}

function appEnv(home) {
  fs.mkdirSync(path.join(home.HOME, '.ssh'), { recursive: true, mode: 0o700 });
  const env = homeEnv(home, { DISPLAY: xvfb.display, TESSARON_TEST_HOME: home.HOME });
  delete env.SSH_AUTH_SOCK;
  return env;
}

// Fills the dialog and starts the connection test.
async function testConnection(driver, { name = '', user, keyPath = null }) {
  assert.ok(await page(driver, `return H.click('New Connection');`));
  await until(driver, 'the dialog', `return !!H.input('192.168.1.1');`);
  if (keyPath) {
    await page(driver, `return H.tab('.pem Key-based Connection');`);
    await until(driver, 'the key field', `return H.set('Or enter .pem file path manually', arguments[0]);`, [keyPath]);
  }
  await page(driver, `H.set('My Development Server', arguments[0]); H.set('192.168.1.1', arguments[1]); H.set('username', arguments[2]);`,
    [name, server.host, user]);
  assert.ok(await page(driver, `return H.click(arguments[0]);`, [keyPath ? 'Connect with .pem' : 'Connect SSH']));
}

async function withApp(env, fn) {
  const driver = await openApp(env);
  try {
    await fn(driver);
  } finally {
    await driver.stop();
  }
}

const tests = [
  ['a server added with a key file is tested, saved, and still listed after a restart', async () => {
    const home = makeHome('servers');
    const env = appEnv(home);
    await withApp(env, async (driver) => {
      await testConnection(driver, { name: 'e2e box', user: server.users.plain, keyPath: server.keyPath });
      await until(driver, 'the new card', `return H.cards().includes('e2e box');`);
      const rec = await driver.run(`return await new Promise((resolve, reject) => {
        const open = indexedDB.open('Morbrook', 6);
        open.onerror = () => reject(String(open.error));
        open.onsuccess = () => {
          const req = open.result.transaction('connections').objectStore('connections').getAll();
          req.onsuccess = () => { open.result.close(); resolve(JSON.stringify(req.result)); };
        };
      });`);
      // As text: the driver's own encoding does not keep the key order.
      const records = JSON.parse(rec.ok);
      assert.equal(records.length, 1);
      assert.deepEqual(Object.keys(records[0]),
        ['username', 'ipAddress', 'serverName', 'connectionType', 'pemKeyPath', 'pemKeyName', 'id', 'lastConnected']);
      assert.equal(records[0].pemKeyName, 'client_key');
      // Trust on first use recorded the server in the test home.
      assert.ok(fs.readFileSync(path.join(home.HOME, '.ssh', 'known_hosts'), 'utf8').includes(server.host));
    });
    await withApp(env, async (driver) => {
      await until(driver, 'the card after a restart', `return H.cards().length === 1 && H.cards()[0] === 'e2e box';`);
    });
  }],

  ['a key the server does not accept: the core\'s text in the banner, nothing saved', async () => {
    const home = makeHome('servers');
    const wrong = path.join(home.root, 'wrong_key');
    spawnSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', wrong]);
    await withApp(appEnv(home), async (driver) => {
      await testConnection(driver, { user: server.users.plain, keyPath: wrong });
      const banner = await until(driver, 'the failure banner', `return H.banner();`);
      assert.equal(banner.title, 'Connection Failed');
      assert.ok(banner.message.startsWith(`Key File Authentication failed (${wrong})`), banner.message);
      assert.deepEqual(await page(driver, `return H.cards();`), []);
    });
  }],

  ['a server whose host key changed is refused with the host-key text', async () => {
    const home = makeHome('servers');
    const env = appEnv(home);
    const other = path.join(home.root, 'other_host_key');
    spawnSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', other]);
    const [type, blob] = fs.readFileSync(`${other}.pub`, 'utf8').trim().split(/\s+/);
    fs.writeFileSync(path.join(home.HOME, '.ssh', 'known_hosts'), `${server.host} ${type} ${blob}\n`);
    await withApp(env, async (driver) => {
      await testConnection(driver, { user: server.users.plain });
      const banner = await until(driver, 'the failure banner', `return H.banner();`);
      assert.equal(banner.title, 'Connection Failed');
      assert.ok(banner.message.startsWith(`Host key verification failed for ${server.host}:22`), banner.message);
    });
  }],

  ['the set-up wizard, run by a user without keys, generates an Ed25519 key and lists it', async () => {
    // The key commands use the account's own home, so the program runs as a
    // throw-away user of the test server.
    const user = server.users.nopass;
    const userHome = server.homes[user];
    const uid = Number(spawnSync('id', ['-u', user], { encoding: 'utf8' }).stdout);
    const gid = Number(spawnSync('id', ['-g', user], { encoding: 'utf8' }).stdout);
    const xdg = {};
    for (const k of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_RUNTIME_DIR']) {
      xdg[k] = path.join(userHome, k.toLowerCase());
      fs.mkdirSync(xdg[k], { recursive: true, mode: 0o700 });
      fs.chownSync(xdg[k], uid, gid);
    }
    const env = { ...homeEnv({ HOME: userHome, ...xdg }, { DISPLAY: xvfb.display }), USER: user, LOGNAME: user };
    delete env.SSH_AUTH_SOCK;
    delete env.TESSARON_TEST_HOME;

    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, uid, gid, stdio: 'ignore' });
    try {
      const base = `http://127.0.0.1:${port}`;
      await waitFor('WebKitWebDriver', async () => { try { return (await fetch(`${base}/status`)).ok; } catch { return false; } }, 60000);
      const driver = new WebDriver(base, child);
      await driver.newSession(automation);
      await until(driver, 'the start page', `return document.readyState === 'complete' && !!H.button('SSH Setup');`);
      await page(driver, `H.click('SSH Setup');`);
      await until(driver, 'the generation form', `return !!H.button('Generate SSH Key');`, [], 30000);
      assert.ok(await page(driver, `return document.querySelector('.ssh-setup-wizard input[value=ed25519]').checked;`));
      await page(driver, `H.click('Generate SSH Key');`);
      const shown = await until(driver, 'the public key on step 2',
        `const t = document.querySelector('[data-testid=public-key] textarea'); return t && t.value;`, [], 30000);
      const pub = fs.readFileSync(path.join(userHome, '.ssh', 'id_ed25519.pub'), 'utf8').trim();
      assert.equal(shown, pub);
      assert.ok(pub.startsWith('ssh-ed25519 '));
      assert.equal(fs.statSync(path.join(userHome, '.ssh', 'id_ed25519')).uid, uid);

      await driver.run(`await navigator.clipboard.writeText('before');`);
      assert.ok(await page(driver, `return H.click('Copy Key');`));
      await waitFor('the copied key', async () => (await driver.run(`return await navigator.clipboard.readText();`)).ok === pub, 30000);
      await driver.stop();
    } finally {
      killTree(child.pid);
    }
  }],
];

const only = process.env.TESSARON_E2E_ONLY;
await runTests(only ? tests.filter(([name]) => name.includes(only)) : tests);
xvfb.stop();
server.stop();
