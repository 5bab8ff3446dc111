// End-to-end harness: a private Xvfb display, a WebKitWebDriver on a loopback
// port, temporary XDG folders (so the app's website data, URL handlers and
// GIO settings are the test's own), and a minimal WebDriver client over
// fetch(). Everything started here is stopped by PID.

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const started = new Set();

// PIDs of every descendant of `pid` (children first found through /proc).
export function descendants(pid) {
  const out = [];
  const walk = (p) => {
    let tasks = [];
    try { tasks = fs.readdirSync(`/proc/${p}/task`); } catch { return; }
    for (const t of tasks) {
      let kids = '';
      try { kids = fs.readFileSync(`/proc/${p}/task/${t}/children`, 'utf8'); } catch {}
      for (const k of kids.split(/\s+/).filter(Boolean).map(Number)) {
        out.push(k);
        walk(k);
      }
    }
  };
  walk(pid);
  return out;
}

// Kills `pid` and everything it started, by PID.
export function killTree(pid) {
  const all = [pid, ...descendants(pid)];
  for (const p of all) {
    try { process.kill(p, 'SIGKILL'); } catch {}
  }
}

function track(child) {
  started.add(child);
  child.on('exit', () => started.delete(child));
  return child;
}

const homes = new Set();

// The last lines the driver and the app it starts wrote, shown when a case fails.
const OUTPUT_LINES = 80;
let output = [];
function keepOutput(chunk) {
  output.push(...String(chunk).split('\n').filter(Boolean));
  if (output.length > OUTPUT_LINES) output = output.slice(-OUTPUT_LINES);
}

export function stopAll() {
  for (const child of started) killTree(child.pid);
  started.clear();
  if (!process.env.TESSARON_E2E_KEEP) for (const dir of homes) fs.rmSync(dir, { recursive: true, force: true });
  homes.clear();
}
for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => { stopAll(); process.exit(130); });
process.on('exit', stopAll);

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, fn, timeoutMs = 30000, stepMs = 50) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(stepMs);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// A temporary home with XDG folders. `handlerLog`: a fake URL handler for
// http, https, mailto and tel that appends each argument it gets to that file.
export function makeHome(name) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `tessaron-e2e-${name}-`));
  homes.add(root);
  const dirs = {
    root,
    HOME: path.join(root, 'home'),
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_RUNTIME_DIR: path.join(root, 'runtime'),
    handlerLog: path.join(root, 'opened.log'),
  };
  for (const k of ['HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_RUNTIME_DIR'])
    fs.mkdirSync(dirs[k], { recursive: true, mode: 0o700 });
  const apps = path.join(dirs.XDG_DATA_HOME, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  const handler = path.join(root, 'fake-open.sh');
  fs.writeFileSync(handler, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${dirs.handlerLog}'; done\n`, { mode: 0o755 });
  const types = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'x-scheme-handler/tel'];
  fs.writeFileSync(path.join(apps, 'fake-open.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Open\nExec=${handler} %u\nMimeType=${types.join(';')};\nNoDisplay=true\n`);
  fs.writeFileSync(path.join(dirs.XDG_CONFIG_HOME, 'mimeapps.list'),
    `[Default Applications]\n${types.map((t) => `${t}=fake-open.desktop`).join('\n')}\n`);
  return dirs;
}

export function homeEnv(home, extra = {}) {
  const env = { ...process.env };
  for (const k of ['HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_RUNTIME_DIR']) env[k] = home[k];
  // Our applications folder first; mimeapps.list in our config folder makes
  // the fake handler the default. The system folders stay for GSettings.
  env.XDG_DATA_DIRS = `${home.XDG_DATA_HOME}:/usr/local/share:/usr/share`;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return { ...env, ...extra };
}

export function openedLinks(home) {
  return fs.existsSync(home.handlerLog) ? fs.readFileSync(home.handlerLog, 'utf8').split('\n').filter(Boolean) : [];
}

// Starts Xvfb on a display number it picks itself (-displayfd: no race
// with other tests starting displays at the same time).
export async function startXvfb() {
  const child = track(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] }));
  let text = '';
  child.stdio[3].on('data', (d) => (text += d));
  const number = await waitFor('Xvfb display number', () => {
    if (child.exitCode !== null) throw new Error('Xvfb exited');
    return /\n/.test(text) ? text.trim() : null;
  }, 30000, 20);
  const display = `:${number}`;
  await waitFor('Xvfb', () => spawnSync('xdpyinfo', ['-display', display], { stdio: 'ignore' }).status === 0, 30000, 50);
  return { display, pid: child.pid, stop: () => killTree(child.pid) };
}

// Starts the program directly (no WebDriver). Returns the child and helpers.
export function startApp(binary, args, env) {
  const child = track(spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] }));
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    pid: child.pid,
    exited,
    output: () => ({ stdout, stderr }),
    kill: () => killTree(child.pid),
  };
}

// X windows whose name is exactly `name`: [{id, width, height}].
export function findWindows(display, name) {
  const r = spawnSync('xwininfo', ['-display', display, '-root', '-tree'], { encoding: 'utf8' });
  const out = [];
  for (const line of (r.stdout || '').split('\n')) {
    const m = line.match(/^\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/);
    if (m && m[2] === name) out.push({ id: m[1], width: Number(m[3]), height: Number(m[4]), x: Number(m[5]), y: Number(m[6]) });
  }
  return out;
}

/** Resolves once the page has drawn two more frames, so what it holds now is on the screen. */
export const painted = (driver) =>
  driver.exec('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));');

/**
 * Saves the app's window as a PNG for a person to look at (never asserted on):
 * ImageMagick's import of the display, cut to the window "Tessaron". Goes to
 * $TESSARON_E2E_SHOTS, else /tmp/tessaron-e2e-shots; a failure is only noted.
 */
export function screenshot(display, name) {
  const dir = process.env.TESSARON_E2E_SHOTS || path.join(os.tmpdir(), 'tessaron-e2e-shots');
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.png`);
  const [win] = findWindows(display, 'Tessaron');
  const crop = win ? ['-crop', `${win.width}x${win.height}+${win.x}+${win.y}`] : [];
  const r = spawnSync('import', ['-display', display, '-window', 'root', ...crop, file], { encoding: 'utf8', timeout: 20000 });
  if (r.status !== 0) console.log(`# screenshot ${name} failed: ${r.error ? r.error.message : r.stderr}`);
  return file;
}

export class WebDriver {
  static async start(env) {
    const port = await freePort();
    const verbose = !!process.env.TESSARON_E2E_VERBOSE;
    const child = track(spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'],
      { env, stdio: ['ignore', verbose ? 'inherit' : 'pipe', verbose ? 'inherit' : 'pipe'] }));
    if (!verbose) for (const stream of [child.stdout, child.stderr]) stream.on('data', keepOutput);
    const base = `http://127.0.0.1:${port}`;
    await waitFor('WebKitWebDriver', async () => {
      try {
        const r = await fetch(`${base}/status`);
        return r.ok;
      } catch {
        return false;
      }
    }, 60000, 50);
    return new WebDriver(base, child);
  }

  constructor(base, child) {
    this.base = base;
    this.child = child;
    this.session = null;
  }

  async request(method, url, body) {
    const r = await fetch(this.base + url, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60000),
    });
    const json = await r.json();
    if (!r.ok) throw new Error(`WebDriver ${method} ${url}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  async newSession(binary, args = []) {
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } } },
    });
    this.session = value.sessionId;
    return value;
  }

  s(url) { return `/session/${this.session}${url}`; }
  url() { return this.request('GET', this.s('/url')); }
  navigate(url) { return this.request('POST', this.s('/url'), { url }); }
  title() { return this.request('GET', this.s('/title')); }
  exec(script, args = []) { return this.request('POST', this.s('/execute/sync'), { script, args }); }
  // `script` is the body of an async function; its return value is the result.
  run(script, args = []) {
    const wrapped = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${script} })(...Array.from(arguments).slice(0, -1))
        .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ thrown: typeof e === 'string' ? e : String(e), type: typeof e }));`;
    return this.request('POST', this.s('/execute/async'), { script: wrapped, args });
  }
  async find(css) {
    const v = await this.request('POST', this.s('/element'), { using: 'css selector', value: css });
    return Object.values(v)[0];
  }
  click(element) { return this.request('POST', this.s(`/element/${element}/click`), {}); }

  async stop() {
    if (this.session) {
      try { await this.request('DELETE', this.s('')); } catch {}
      this.session = null;
    }
    killTree(this.child.pid);
  }

  // PIDs of the programs the driver started (the app under test).
  appPids() { return descendants(this.child.pid).filter((p) => {
    try { return fs.readFileSync(`/proc/${p}/comm`, 'utf8').trim().startsWith('tessaron'); } catch { return false; }
  }); }
}

/** Waits for the start page. It is loaded on demand and ends every SSH connection of the core when
 * it arrives, so a test that connects from it must wait for it first. */
export const waitForStartPage = (driver) => waitFor('the start page', () => driver.exec(
  "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'New Connection')"), 60000);

/** Starts the app under a new driver, waits for its interface, runs fn(driver), and always ends both. */
export async function withAppDriver(env, binary, fn) {
  const driver = await WebDriver.start(env);
  try {
    await driver.newSession(binary);
    await waitFor('the interface', async () => (await driver.exec('return document.readyState')) === 'complete', 60000);
    return await fn(driver);
  } finally {
    await driver.stop();
  }
}

// Runs named test functions in order; prints TAP-like lines; exit 1 on failure.
export async function runTests(tests) {
  let failed = 0;
  for (const [name, fn] of tests) {
    const t0 = Date.now();
    output = [];
    try {
      await fn();
      console.log(`ok - ${name} (${Date.now() - t0} ms)`);
    } catch (e) {
      failed++;
      console.log(`not ok - ${name}: ${e && e.stack ? e.stack : e}`);
      if (output.length) console.log(`# the driver's and the app's last output lines:\n${output.map((l) => `#   ${l}`).join('\n')}`);
    }
  }
  stopAll();
  process.exitCode = failed ? 1 : 0;
}
