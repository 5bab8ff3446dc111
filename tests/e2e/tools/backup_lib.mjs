// Shared steps of the backup tab tests: a seeded jobs file, the app opened on
// the Backup tab, and small DOM helpers for the kit's inputs and messages.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { WebDriver, homeEnv, makeHome, waitFor } from '../lib/harness.mjs';
import { asRoot } from '../workspace/server.mjs';

export const T = 60000;

/** The jobs-file text of `records`, written as the tool writes it. */
export function serializeTags(records) {
  let out = '';
  for (const r of records) {
    out += '<start>';
    for (const [k, v] of Object.entries(r)) if (v !== undefined && v !== null && v !== '') out += `<${k}>${v}</${k}>`;
    out += '<end>';
  }
  return out;
}

const q = (s) => `'${String(s).replaceAll("'", "'\\''")}'`;

/** Writes a file into the user's home as that user would (owner, mode). */
export function writeAsUser(user, file, text, mode = 0o600) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text, { mode });
  fs.chmodSync(file, mode);
  asRoot(`chown -R ${user}:${user} ${q(path.dirname(file))} && chown ${user}:${user} ${q(file)}`);
}

export function mkdirAsUser(user, dir) {
  fs.mkdirSync(dir, { recursive: true });
  asRoot(`chown -R ${user}:${user} ${q(dir)}`);
}

export function seedJobs(user, home, jobs) {
  writeAsUser(user, path.join(home, 'backup', 'backup_jobs.xml'), serializeTags(jobs) + '\n');
}

export async function openBackupTab(driver, server, username) {
  await waitFor('the interface', async () => (await driver.exec('return document.readyState')) === 'complete', T);
  const record = { id: 1, serverName: 'test', ipAddress: server.host, username, connectionType: 'ssh', pemKeyPath: server.keyPath };
  const r = await driver.run(`
    const rec = args[0];
    window.__logs = [];
    for (const level of ['log', 'warn', 'error']) {
      const original = console[level].bind(console);
      console[level] = (...a) => { window.__logs.push(level + ' ' + a.map(String).join(' ').slice(0, 300)); original(...a); };
    }
    window.__notices = [];
    new MutationObserver(() => {
      for (const n of document.querySelectorAll('.ant-message-notice-content')) {
        const t = n.textContent.trim();
        if (t && !window.__notices.includes(t)) window.__notices.push(t);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    await new Promise((resolve, reject) => {
      const open = indexedDB.open('Morbrook', 6);
      open.onupgradeneeded = () => {
        for (const s of ['connections', 'aiCredentials', 'aiChatHistory', 'sequences', 'my_addons'])
          if (!open.result.objectStoreNames.contains(s))
            open.result.createObjectStore(s, { keyPath: s === 'aiChatHistory' ? 'instanceId' : 'id' });
      };
      open.onerror = () => reject(String(open.error));
      open.onsuccess = () => {
        const tx = open.result.transaction('connections', 'readwrite');
        tx.objectStore('connections').put(rec);
        tx.oncomplete = () => { open.result.close(); resolve(); };
        tx.onerror = () => reject(String(tx.error));
      };
    });
    location.hash = '#/instance/' + rec.id;
  `, [record]);
  assert.ok(!r.thrown, `storing the server failed: ${r.thrown}`);
  await waitFor('the Backup tab', () => driver.exec(`
    const tab = [...document.querySelectorAll('.ant-tabs-tab')].find((t) => t.textContent.includes('Backup'));
    if (!tab) return false;
    tab.querySelector('[role=tab]').click();
    return !!document.querySelector('[data-testid=backup-manager]');`), T);
}

export async function withApp(xvfb, automation, server, username, fn) {
  const home = makeHome('backup');
  const driver = await WebDriver.start(homeEnv(home, { DISPLAY: xvfb.display }));
  try {
    await driver.newSession(automation);
    await openBackupTab(driver, server, username);
    await fn(driver);
  } finally {
    await driver.stop();
    fs.rmSync(home.root, { recursive: true, force: true });
  }
}

export const managerText = (driver) => driver.exec(`return document.querySelector('[data-testid=backup-manager]')?.innerText ?? ''`);
export const rowText = (driver, id) => driver.exec(`return document.querySelector('tr[data-row-key="' + arguments[0] + '"]')?.innerText ?? ''`, [id]);

export const waitNotice = (driver, text, timeout = T) =>
  waitFor(`the message "${text}"`, async () => (await driver.exec('return window.__notices')).some((n) => n.includes(text)), timeout, 100);

/** Clicks the button of a job's row whose text or label is `label`. */
export const clickRowButton = (driver, id, label) =>
  waitFor(`"${label}" of row ${id}`, () => driver.exec(`
    const row = document.querySelector('tr[data-row-key="' + arguments[0] + '"]');
    const b = row && [...row.querySelectorAll('button')].find((x) => !x.disabled && (x.getAttribute('aria-label') === arguments[1] || x.textContent.trim() === arguments[1]));
    if (!b) return false;
    b.click();
    return true;`, [id, label]), T, 100);

/** Clicks a button by its text inside the topmost element matching `scope`. */
export const clickButton = (driver, scope, text) =>
  waitFor(`button "${text}"`, () => driver.exec(`
    const scopes = [...document.querySelectorAll(arguments[0])].filter((s) => s.offsetParent !== null || s.getClientRects().length);
    for (const s of scopes.reverse()) {
      const b = [...s.querySelectorAll('button')].find((x) => !x.disabled && x.textContent.trim() === arguments[1]);
      if (b) { b.click(); return true; }
    }
    return false;`, [scope, text]), T, 100);

/** Types into a form input (by its field id in the job form) the way React sees typing. */
export const fill = (driver, field, value) =>
  waitFor(`the field ${field}`, () => driver.exec(`
    const el = document.getElementById('backupJobForm_' + arguments[0]);
    if (!el) return false;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[1]);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
    return true;`, [field, value]), T, 100);

export const crontabOf = (user) => asRoot(`crontab -l -u ${user} 2>/dev/null || true`);

/** The STAMP of a log name as a pattern. */
export const STAMP = '\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}';
export const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
