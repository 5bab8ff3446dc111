// Shared steps of the backup tab tests: a seeded jobs file, the app opened on
// the Backup tab, and small DOM helpers for the kit's inputs and messages.

import fs from 'node:fs';
import path from 'node:path';
import { waitFor } from '../lib/harness.mjs';
import { asRoot } from '../workspace/server.mjs';
import { T, withWorkspace } from '../workspace/session.mjs';

export { T, pageLogs, waitNotice, withPageLogs } from '../workspace/session.mjs';
export { stallState } from '../workspace/stall.mjs';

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

/** Runs fn(driver) in a fresh app showing the Backup tab of `server` as `username`. */
export const withApp = (xvfb, automation, server, username, fn) =>
  withWorkspace({ xvfb, automation, server, username, homeName: 'backup', tab: ['Backup', '[data-testid=backup-manager]'] }, fn);

export const managerText = (driver) => driver.exec(`return document.querySelector('[data-testid=backup-manager]')?.innerText ?? ''`);
export const rowText = (driver, id) => driver.exec(`return document.querySelector('tr[data-row-key="' + arguments[0] + '"]')?.innerText ?? ''`, [id]);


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
