// What a test prints when a wait on the server's answer fails: where every
// process the test's sshd started stands, every TCP connection to the server,
// and the app's threads. Read from /proc and ps/ss, so it moves no timing.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { descendants } from '../lib/harness.mjs';

const lines = (cmd, args) => spawnSync(cmd, args, { encoding: 'utf8' }).stdout ?? '';

// How long a process ran and how long it waited for a CPU (ms).
function schedule(pid) {
  try {
    const [run, wait, slices] = fs.readFileSync(`/proc/${pid}/schedstat`, 'utf8').trim().split(' ').map(Number);
    return `ran ${(run / 1e6).toFixed(0)} ms, waited ${(wait / 1e6).toFixed(0)} ms for a CPU in ${slices} slices`;
  } catch {
    return 'gone';
  }
}

// The processes below the server's sshd (its sessions, their shells and what
// they run, root's included), as a tree, with state, kernel wait, age and CPU
// time; a runnable one also with its time run and waited.
function serverProcesses(server) {
  let master;
  try { master = Number(fs.readFileSync(path.join(server.root, 'sshd.pid'), 'utf8')); } catch { return '(no sshd.pid)'; }
  const pids = descendants(master);
  if (pids.length === 0) return '(no sessions)';
  return lines('ps', ['--forest', '-o', 'pid=,ppid=,user:10=,stat=,wchan:22=,etimes=,time=,args=', '-p', pids.join(',')])
    .split('\n').filter((l) => l.trim()).map((l) => {
      const [pid, , , stat] = l.trim().split(/\s+/);
      return l.slice(0, 150) + (stat.startsWith('R') ? ` [${schedule(pid)}]` : '');
    }).join('\n');
}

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

// The app's threads counted by name, state and kernel wait.
function appThreads(driver) {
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
  return [...threads].map(([k, n]) => `${n} x ${k}`).join('\n');
}

/** The whole report, as text to append to a failed wait's message. */
export function stallState(server, driver) {
  return `the server's processes:\n${serverProcesses(server)}\nthe connections:\n${connections(server.host)}\n` +
    `the app's threads:\n${appThreads(driver)}`;
}
