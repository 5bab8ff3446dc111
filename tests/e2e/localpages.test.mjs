// The local pages in the real executable: the stress test against the real
// core, the add-on export and import through the web view's download and
// file input, and the contribution editor against a loopback add-on service
// on the interface's fixed port (skipped when another program holds it).
//   node localpages.test.mjs <tessaron-automation>
// Screenshots go to $TESSARON_E2E_SHOTS when set.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startAddonService } from '../fixtures/addon_service/server.mjs';
import { WebDriver, findWindows, homeEnv, makeHome, runTests, sleep, startXvfb, waitFor } from './lib/harness.mjs';

const [automation] = process.argv.slice(2);
assert.ok(automation, 'usage: localpages.test.mjs <tessaron-automation>');

const xvfb = await startXvfb();
const home = makeHome('localpages');
const env = homeEnv(home, { DISPLAY: xvfb.display });
const xenv = { ...process.env, DISPLAY: xvfb.display };
const shots = process.env.TESSARON_E2E_SHOTS;
const files = path.join(home.root, 'files');
fs.mkdirSync(files);

let driver = null;
async function startApp() {
  driver = await WebDriver.start(env);
  await driver.newSession(automation);
  await waitFor('the interface', async () => (await driver.exec('return document.readyState')) === 'complete');
}
await startApp();

const bodyText = () => driver.exec('return document.body.innerText');
const waitText = (what, timeoutMs = 60000) =>
  waitFor(`"${what}" on the page`, async () => (await bodyText()).includes(what), timeoutMs, 50);

async function screenshot(name) {
  if (!shots) return;
  await sleep(1000);
  fs.mkdirSync(shots, { recursive: true });
  const r = spawnSync('import', ['-display', xvfb.display, '-window', 'root', path.join(shots, `${name}.png`)], { encoding: 'utf8', timeout: 20000 });
  if (r.status !== 0) console.log(`# screenshot ${name} failed: ${r.error ? r.error.message : r.stderr}`);
}

async function answerDialog(title, ...keys) {
  const [win] = await waitFor(`dialog "${title}"`, () => {
    const w = findWindows(xvfb.display, title);
    return w.length ? w : null;
  });
  const id = String(parseInt(win.id, 16));
  await sleep(300);
  spawnSync('xdotool', ['windowfocus', '--sync', id], { env: xenv });
  for (const k of keys) {
    if (k.type !== undefined) spawnSync('xdotool', ['type', '--delay', '5', k.type], { env: xenv });
    else spawnSync('xdotool', ['key', '--clearmodifiers', k], { env: xenv });
    await sleep(150);
  }
}

// Reads (or replaces) the whole "my_addons" store from inside the page.
const STORE_SCRIPT = `
  const db = await new Promise((res, rej) => { const q = indexedDB.open('Morbrook'); q.onsuccess = () => res(q.result); q.onerror = () => rej(String(q.error)); });
  const tx = db.transaction('my_addons', args[0] ? 'readwrite' : 'readonly');
  const store = tx.objectStore('my_addons');
  if (args[0]) { store.clear(); for (const r of args[0]) store.put(r); }
  const all = await new Promise((res, rej) => { const q = store.getAll(); q.onsuccess = () => res(q.result); q.onerror = () => rej(String(q.error)); });
  await new Promise((res) => { tx.oncomplete = res; });
  db.close();
  return all;`;
const store = async (records = null) => {
  const r = await driver.run(STORE_SCRIPT, [records]);
  assert.ok(Array.isArray(r.ok), JSON.stringify(r));
  return r.ok;
};
async function typeInto(css, text) {
  const el = await driver.find(css);
  await driver.request('POST', driver.s(`/element/${el}/value`), { text });
}
const clickText = (selector, text) =>
  driver.exec(`const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
    if (!el) return false; el.click(); return true;`, [selector, text]);

const ADDONS = [
  { id: 'a-1', title: 'jq', description: 'JSON tool', supportedOs: ['debian'], installCommands: ['apt install -y jq'], removeCommands: [], created: '2026-01-01T00:00:00.000Z', isLocal: true },
  { id: 'b-2', title: 'Imported draft', description: '<b>kept as text</b>', installCommands: ['echo hi'], status: 'draft', variables: { x: 1 }, vendor: [1, 2] },
];

try {
  await runTests([
    ['the stress test makes its 100 calls against the real core', async () => {
      await driver.navigate('tessaron://localhost/index.html#/stress-test');
      await waitText('IPC Stress Test');
      assert.ok(await clickText('button', 'START STRESS TEST'));
      await waitText('Test Complete. Total time:', 60000);
      const figures = await driver.exec(`return ['Total Sessions', 'Completed', 'Failed', 'Avg Latency'].map((t) =>
        document.querySelector('[data-stat="' + t + '"] .ant-statistic-content-value').textContent)`);
      assert.deepEqual(figures.slice(0, 3), ['100', '100', '0']);
      assert.match(figures[3], /^\d+\.\d\d$/);
      const lines = await driver.exec('return [...document.querySelectorAll("[data-stress-log] > div")].map((d) => d.textContent)');
      assert.equal(lines.length, 12);
      await screenshot('stress-test');
    }],

    ['own add-ons export as a download and import back unchanged', async () => {
      await driver.navigate('tessaron://localhost/index.html#/marketplace');
      await waitText('Install Docker');
      await store(ADDONS);
      assert.ok(await clickText('[role=tab]', 'My Contributions'));
      await waitText('Imported draft');
      assert.equal(await driver.exec('return document.querySelectorAll("b").length'), 0);
      await screenshot('my-addons');

      const target = path.join(files, 'export.json');
      assert.ok(await clickText('button', 'Export'));
      await answerDialog('Save File', 'ctrl+a', { type: target }, 'Return');
      await waitFor('the exported file', () => fs.existsSync(target) && fs.readFileSync(target, 'utf8').endsWith(']'), 60000);
      const before = await store();
      // WebDriver's transport reorders members, so compare values, and the layout apart.
      const text = fs.readFileSync(target, 'utf8');
      assert.deepEqual(JSON.parse(text), before);
      assert.equal(text, JSON.stringify(JSON.parse(text), null, 2));

      await store([]);
      const input = await driver.find('[data-import-input]');
      await driver.request('POST', driver.s(`/element/${input}/value`), { text: target });
      await waitText('Imported 2 add-ons');
      assert.deepEqual(await store(), before);
    }],

    ['an add-on created in the form is still listed after a restart', async () => {
      await driver.navigate('tessaron://localhost/index.html#/marketplace');
      await waitText('Install Docker');
      assert.ok(await clickText('[role=tab]', 'My Contributions'));
      await waitText('My Add-ons');
      assert.ok(await clickText('button', 'Create Add-on'));
      await waitText('Create New Add-on');
      await typeInto('input[placeholder="e.g., Install Node.js"]', 'restart check');
      await typeInto('textarea[placeholder="Describe what this add-on does..."]', 'kept across runs');
      await typeInto('input[placeholder="Enter installation command..."]', 'echo ok');
      assert.ok(await clickText('.ant-modal button', 'Add'));
      await waitText('echo ok');
      assert.ok(await clickText('.ant-modal button', 'Create Add-on'));
      await waitText('Add-on created locally');
      await driver.stop();
      await startApp();
      await driver.navigate('tessaron://localhost/index.html#/marketplace');
      await waitText('Install Docker');
      assert.ok(await clickText('[role=tab]', 'My Contributions'));
      await waitText('restart check');
      const saved = (await store()).find((r) => r.title === 'restart check');
      assert.deepEqual(saved.installCommands, ['echo ok']);
      assert.equal(saved.isLocal, true);
    }],

    ['the contribution editor loads and saves through CORS for the app origin only', async () => {
      const port = 41731;
      let service;
      try {
        service = await startAddonService({ port });
      } catch (e) {
        console.log(`# skipped: port ${port} is taken (${e.code})`);
        return;
      }
      try {
        service.documents.set('node lts', { title: 'Node', description: 'runtime', supportedOs: ['ubuntu', 'debian'], installCommands: ['a', 'b'], removeCommand: ['c'], extra: 1 });
        await driver.navigate('tessaron://localhost/index.html#/marketplace');
        await driver.navigate('tessaron://localhost/index.html#/my-contributions/node%20lts');
        await waitFor('the loaded form', async () => (await driver.exec('return document.querySelector("[data-commands]")?.value')) === 'a\nb\n\n# Remove Commands:\nc');
        await screenshot('contribution');
        assert.ok(await clickText('button', 'Save Add-on'));
        await waitText('Add-on updated successfully');
        await waitText('Install Docker');  // back one step in the history
        const put = service.requests.find((r) => r.method === 'PUT');
        assert.equal(put.path, '/api/addons/node%20lts');
        assert.equal(put.headers.origin, 'tessaron://localhost');
        assert.deepEqual(JSON.parse(put.body), { title: 'Node', description: 'runtime', supportedOs: ['ubuntu'], installCommands: ['a', 'b'], removeCommand: ['c'] });
      } finally {
        await service.stop();
      }

      // A service that allows another origin cannot be read from the page.
      service = await startAddonService({ port, origin: 'https://elsewhere.example' });
      try {
        service.documents.set('x', { title: 'hidden' });
        await driver.navigate('tessaron://localhost/index.html#/my-contributions/x');
        await waitText('Failed to load add-on data');
        assert.equal(await driver.exec('return document.querySelector("[data-commands]").value'), '');
      } finally {
        await service.stop();
      }
    }],
  ]);
} finally {
  if (driver) await driver.stop();
}
