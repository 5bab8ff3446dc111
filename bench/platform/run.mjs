// Window-layer benchmark: our layer against a bare WebKitGTK window, side
// by side in one run on a private Xvfb display. Prints one table.
//   node bench/platform/run.mjs [build dir] [runs]
//
// exec -> first page script: CLOCK_MONOTONIC before spawn (Node's hrtime)
// against the time the program stamps when the page's first script calls in.
// PSS: the sum over the program and every process it started, 1.5 s after
// "ready". invoke: median and p99 of 1,000 sequential calls, timed in the
// core. Events: a worker emits N payloads of S bytes; the page counts them in
// order and calls back; rate = N / (first emit -> callback).

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { descendants, killTree, makeHome, homeEnv, startXvfb, stopAll, waitFor } from '../../tests/e2e/lib/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] || path.join(here, '../../build'));
const runs = Number(process.argv[3] || 5);
const programs = {
  bare: path.join(buildDir, 'bench/platform/bench-bare-window'),
  layer: path.join(buildDir, 'bench/platform/bench-layer-app'),
};
for (const p of Object.values(programs)) if (!fs.existsSync(p)) throw new Error(`missing ${p}: build the bench targets first`);

function pssKiB(pid) {
  let total = 0;
  for (const p of [pid, ...descendants(pid)]) {
    try {
      const m = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) total += Number(m[1]);
    } catch {}
  }
  return total;
}

async function runOnce(binary, env) {
  const t0 = process.hrtime.bigint();
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const result = { bursts: {} };
  let buffer = '';
  let readyAt = null;
  const done = new Promise((resolve) => {
    child.stdout.on('data', (d) => {
      buffer += d;
      let nl;
      while ((nl = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, nl);
        buffer = buffer.slice(nl + 1);
        const f = line.split(' ');
        if (f[0] === 'ready') { result.startupMs = Number(BigInt(f[1]) - t0) / 1e6; readyAt = Date.now(); }
        else if (f[0] === 'pings') { result.medianUs = Number(f[3]); result.p99Us = Number(f[5]); }
        else if (f[0] === 'burst') result.bursts[f[2]] = { perS: Number(f[6]), inOrder: f[8] === '1' };
        else if (f[0] === 'done') resolve();
      }
    });
    child.on('exit', resolve);
  });
  await waitFor('ready', () => readyAt !== null, 30000, 10);
  await waitFor('settle', () => Date.now() - readyAt >= 1500, 5000, 20);
  result.pssMiB = pssKiB(child.pid) / 1024;
  await Promise.race([done, new Promise((r) => setTimeout(r, 120000))]);
  killTree(child.pid);
  return result;
}

const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};

const xvfb = await startXvfb();
const home = makeHome('bench');
const env = homeEnv(home, { DISPLAY: xvfb.display });
const results = { bare: [], layer: [] };
// Interleaved, so a busy moment on the machine hits both alike.
for (let i = 0; i < runs; i++) for (const name of ['bare', 'layer']) results[name].push(await runOnce(programs[name], env));
xvfb.stop();
stopAll();

const m = (name, key) => median(results[name].map((r) => r[key]));
const burst = (bytes) => median(results.layer.map((r) => r.bursts[bytes]?.perS));
const ordered = results.layer.every((r) => Object.values(r.bursts).every((b) => b.inOrder));
const rows = [
  ['exec -> first page script (ms)', m('bare', 'startupMs'), m('layer', 'startupMs'), 1.15],
  ['PSS of the process tree (MiB)', m('bare', 'pssMiB'), m('layer', 'pssMiB'), 1.15],
  ['invoke round trip median (us)', m('bare', 'medianUs'), m('layer', 'medianUs'), 1.5],
  ['invoke round trip p99 (us)', m('bare', 'p99Us'), m('layer', 'p99Us'), null],
];
const fmt = (x, w) => (Number.isFinite(x) ? x.toFixed(x >= 100 ? 0 : 1) : '-').padStart(w);
console.log(`window layer vs bare WebKitGTK window (median of ${runs} interleaved runs, ${os.cpus().length} CPUs)`);
console.log(`${'measure'.padEnd(34)}${'bare'.padStart(10)}${'layer'.padStart(10)}${'ratio'.padStart(8)}  goal`);
for (const [label, b, l, goal] of rows) {
  const ratio = l / b;
  const verdict = goal === null ? '' : `<= ${goal}x ${ratio <= goal ? 'met' : 'MISSED'}`;
  console.log(`${label.padEnd(34)}${fmt(b, 10)}${fmt(l, 10)}${fmt(ratio, 8).replace(/(\d)$/, '$1')}x  ${verdict}`);
}
const e64 = burst('64');
const e64k = burst('65536');
console.log(`${'events 64 B (per s)'.padEnd(34)}${'-'.padStart(10)}${fmt(e64, 10)}${''.padStart(9)}  >= 50000 ${e64 >= 50000 ? 'met' : 'MISSED'}`);
console.log(`${'events 64 KiB (per s)'.padEnd(34)}${'-'.padStart(10)}${fmt(e64k, 10)}${''.padStart(9)}  (${fmt(e64k * 64 / 1024, 1).trim()} MiB/s)`);
console.log(`events arrived complete and in order: ${ordered ? 'yes' : 'NO'}`);
