// Shared steps of the tests that open a server's workspace in the real
// executable: the loopback server (or a clean skip where this machine cannot
// run one), the server record stored in the page's database, page-side capture
// of console lines and notices, a workspace tab brought to the front, and one
// app run per case with a home of its own.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { homeEnv, makeHome, waitFor, withAppDriver } from '../lib/harness.mjs';
import { PortTakenError, startServer, unavailableReason } from './server.mjs';

// Deadlines are generous: CI machines run these with two cores under load.
export const T = 60000;

/**
 * The test server, stopped when the process exits. Where the machine cannot run
 * it (not root, a program missing, port 22 taken everywhere) the test passes as
 * skipped and the process ends here. `needs` lists further programs the test uses.
 */
export async function serverOrSkip(needs = []) {
  const why = unavailableReason() ?? needs.map((bin) => (fs.existsSync(bin) ? null : `${bin} missing`)).find(Boolean) ?? null;
  if (why) {
    console.log(`ok - skipped: ${why}`);
    process.exit(0);
  }
  const server = await startServer().catch((e) => {
    if (!(e instanceof PortTakenError)) throw e;
    console.log(`ok - skipped: ${e.message}`);
    process.exit(0);
  });
  process.on('exit', () => server.stop());
  return server;
}

// Runs in the page: keeps the last console lines in window.__logs and every
// notice text seen in window.__notices, stores the server record (creating the
// stores as the interface does) and opens its workspace.
const STORE_AND_OPEN = `
  const rec = args[0];
  window.__logs = [];
  for (const level of ['log', 'warn', 'error']) {
    const original = console[level].bind(console);
    console[level] = (...a) => {
      window.__logs.push(new Date().toISOString().slice(11, 23) + ' ' + level + ' ' + a.map((x) => { try { return typeof x === 'string' ? x : JSON.stringify(x); } catch { return String(x); } }).join(' ').slice(0, 300));
      if (window.__logs.length > 300) window.__logs.shift();
      original(...a);
    };
  }
  window.__notices = [];
  new MutationObserver(() => {
    for (const n of document.querySelectorAll('.ant-message-notice-content, [role=status]')) {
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
`;

/** Stores a record for `server` logging in as `username` and opens its workspace. */
export async function openWorkspace(driver, server, username, { id = 1, serverName = 'test' } = {}) {
  await waitFor('the interface', async () => (await driver.exec('return document.readyState')) === 'complete', T);
  const record = { id, serverName, ipAddress: server.host, username, connectionType: 'ssh', pemKeyPath: server.keyPath };
  const r = await driver.run(STORE_AND_OPEN, [record]);
  assert.ok(!r.thrown, `storing the server failed: ${r.thrown}`);
}

/** Clicks the workspace tab whose label holds `label` until `readySelector` is in the page. */
export function openTab(driver, label, readySelector) {
  return waitFor(`the ${label} tab`, () => driver.exec(`
    const tab = [...document.querySelectorAll('.ant-tabs-tab')].find((t) => t.textContent.includes(arguments[0]));
    if (!tab) return false;
    tab.querySelector('[role=tab]').click();
    return !!document.querySelector(arguments[1]);`, [label, readySelector]), T);
}

/** The page's last `n` console lines (kept since the workspace was opened), to explain a failed wait. */
export const pageLogs = (driver, n = 60) =>
  driver.exec('return (window.__logs || []).slice(-arguments[0])', [n]).catch((e) => [`(the page did not answer: ${e.message})`]);

/** `text` followed by the page's last console lines: the message of a failed wait. */
export const withPageLogs = async (driver, text) => `${text}; the page's console ended:\n${(await pageLogs(driver)).join('\n')}`;

/** Texts of the notices seen so far, and a wait for one that holds `text`. */
export const notices = (driver) => driver.exec('return window.__notices || []');
export const waitNotice = (driver, text, ms = T) =>
  waitFor(`the message "${text}"`, async () => (await notices(driver)).some((n) => n.includes(text)), ms);

/**
 * Starts the app with a fresh home, opens `server`'s workspace as `username`
 * (and the tab `tab` = [label, readySelector] when given), runs fn(driver, home),
 * with `env` added to the app's environment,
 * and always ends the app and removes the home.
 */
export async function withWorkspace({ xvfb, automation, server, username, homeName = 'workspace', tab, env = {} }, fn) {
  const home = makeHome(homeName);
  try {
    // The app's home seam points at the fresh home, so the test servers' host
    // keys are recorded there and never in the tester's own known_hosts.
    await withAppDriver(homeEnv(home, { DISPLAY: xvfb.display, TESSARON_TEST_HOME: home.HOME, ...env }), automation, async (driver) => {
      await openWorkspace(driver, server, username);
      if (tab) await openTab(driver, ...tab);
      await fn(driver, home);
    });
  } finally {
    fs.rmSync(home.root, { recursive: true, force: true });
  }
}
