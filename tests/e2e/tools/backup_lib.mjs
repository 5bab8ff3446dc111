// Shared steps of the backup tab tests: a seeded jobs file, the app opened on
// the Backup tab, and small DOM helpers for the kit's inputs and messages.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { waitFor } from '../lib/harness.mjs';
import { asRoot } from '../workspace/server.mjs';
import { T, withWorkspace } from '../workspace/session.mjs';

export { T, pageLogs, waitNotice, withPageLogs } from '../workspace/session.mjs';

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

const lines = (cmd, args) => spawnSync(cmd, args, { encoding: 'utf8' }).stdout ?? '';

// One line per TCP connection to or from the server's address: its queues,
// and how long ago it last sent and received (ms), from `ss -tni`.
function connections(host) {
  const out = [];
  let head = null;
  for (const l of lines('ss', ['-tni', `( src ${host} or dst ${host} )`]).split('\n').slice(1)) {
    if (!l.trim()) continue;
    if (!/^\s/.test(l)) {
      head = l.trim().split(/\s+/);
      continue;
    }
    if (!head) continue;
    const field = (name) => new RegExp(`\\b${name}:(\\d+)`).exec(l)?.[1] ?? '-';
    out.push(`${head[3]} -> ${head[4]} recv-q ${head[1]} send-q ${head[2]} lastsnd ${field('lastsnd')} lastrcv ${field('lastrcv')} ` +
      `sent ${field('bytes_sent')} received ${field('bytes_received')}`);
    head = null;
  }
  return out.join('\n');
}

/**
 * Where a stalled shell stands, for a failed wait: the user's processes on the
 * server (state and kernel wait), every TCP connection to the server's address,
 * and the app's threads counted by name, state and kernel wait.
 */
export function stallState(server, user, driver) {
  const ps = lines('ps', ['-o', 'pid,ppid,stat,wchan:22,etimes,time,args', '--forest', '-u', user])
    .split('\n').map((l) => l.slice(0, 140)).join('\n');
  // For a process that is runnable, how long it ran and how long it waited for a CPU (ms).
  const waits = lines('ps', ['-o', 'pid=,stat=', '-u', user]).split('\n').filter((l) => /\sR/.test(l)).map((l) => {
    const pid = l.trim().split(/\s+/)[0];
    try {
      const [run, wait, slices] = fs.readFileSync(`/proc/${pid}/schedstat`, 'utf8').trim().split(' ').map(Number);
      return `${pid} ran ${(run / 1e6).toFixed(0)} ms, waited ${(wait / 1e6).toFixed(0)} ms for a CPU, ${slices} slices`;
    } catch { return `${pid} gone`; }
  });
  const threads = new Map();
  for (const pid of driver.appPids()) {
    let tasks = [];
    try { tasks = fs.readdirSync(`/proc/${pid}/task`); } catch { continue; }
    for (const t of tasks) {
      const read = (f) => { try { return fs.readFileSync(`/proc/${pid}/task/${t}/${f}`, 'utf8').trim(); } catch { return '?'; } };
      const stat = read('stat');
      const key = `${read('comm')} ${stat.charAt(stat.lastIndexOf(')') + 2)} ${read('wchan')}`;
      threads.set(key, (threads.get(key) ?? 0) + 1);
    }
  }
  const counted = [...threads].map(([k, n]) => `${n} x ${k}`).join('\n');
  return `the server's processes:\n${ps}\n${waits.join('\n')}\nthe connections:\n${connections(server.host)}\nthe app's threads:\n${counted}`;
}
