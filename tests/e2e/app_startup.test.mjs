// The real Tessaron executable: its window, its exits, and the command
// channel as the interface sees it.
//   node app_startup.test.mjs <tessaron> <tessaron-automation> <failing-context binary>

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  findWindows, homeEnv, makeHome, openedLinks, runTests, sleep, startApp, startXvfb, waitFor, withAppDriver,
} from './lib/harness.mjs';

const [shipped, automation, failingContext] = process.argv.slice(2);
assert.ok(shipped && automation && failingContext, 'usage: app_startup.test.mjs <tessaron> <tessaron-automation> <failing>');

const xvfb = await startXvfb();
const home = makeHome('app');
const env = homeEnv(home, { DISPLAY: xvfb.display });

const mainWindows = () => findWindows(xvfb.display, 'Tessaron').filter((w) => w.width > 100);

const withDriver = (fn) => withAppDriver(env, automation, fn);

const ipc = 'const ipc = window.__TESSARON_IPC__;';

await runTests([
  ['the window is "Tessaron", 1200 x 800, and closing it exits 0 by itself', async () => {
    const app = startApp(shipped, [], env);
    // The first start after a build can be slow on a loaded machine (cold caches).
    const [win] = await waitFor('the window', () => { const w = mainWindows(); return w.length ? w : null; }, 60000);
    assert.equal(win.width, 1200);
    assert.equal(win.height, 800);
    // Not centred on the 1600 x 1000 screen.
    assert.deepEqual([win.x, win.y], [0, 0]);
    // The 16 x 16 window icon, and only that one.
    const icon = spawnSync('xprop', ['-display', xvfb.display, '-id', win.id, '_NET_WM_ICON'], { encoding: 'utf8' }).stdout;
    assert.deepEqual(icon.match(/Icon \(\d+ x \d+\)/g), ['Icon (16 x 16)'], icon.slice(0, 120));
    await sleep(500);  // let the page load before closing
    const t0 = Date.now();
    spawnSync('xdotool', ['windowclose', String(parseInt(win.id, 16))], { env });
    // A process that waits on a thread or a connection never exits by itself;
    // how fast it exits is a speed question for the benchmarks, so the
    // deadline here only has to outlast a loaded machine.
    const exit = await Promise.race([app.exited, sleep(30000).then(() => ({ code: 'timeout' }))]);
    assert.deepEqual(exit, { code: 0, signal: null });
    console.log(`exit after close: ${Date.now() - t0} ms`);
  }],

  ['two starts give two processes with a window each', async () => {
    const a = startApp(shipped, [], env);
    const b = startApp(shipped, [], env);
    try {
      await waitFor('two windows', () => mainWindows().length === 2, 60000);
      assert.equal(a.child.exitCode, null);
      assert.equal(b.child.exitCode, null);
      assert.notEqual(a.pid, b.pid);
    } finally {
      a.kill();
      b.kill();
      await Promise.all([a.exited, b.exited]);
    }
  }],

  ['without a display: status 101 and one line on stderr', async () => {
    const noDisplay = { ...env };
    delete noDisplay.DISPLAY;
    delete noDisplay.WAYLAND_DISPLAY;
    const r = spawnSync(shipped, [], { env: noDisplay, encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 101);
    const lines = r.stderr.split('\n').filter(Boolean);
    assert.equal(lines.length, 1, r.stderr);
    assert.match(lines[0], /running the application failed/);
  }],

  ['a failing context build: status 101 and two lines on stderr', async () => {
    const r = spawnSync(failingContext, [], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 101);
    const lines = r.stderr.split('\n').filter(Boolean);
    assert.equal(lines.length, 2, r.stderr);
    assert.match(lines[0], /^thread 'gen-context' failed: called `Result::unwrap\(\)` on an `Err` value/);
    assert.match(lines[1], /generated context failed during its creation/);
    assert.equal(mainWindows().length, 0);
  }],

  ['the shipped build ignores --automation', async () => {
    const app = startApp(shipped, ['--automation'], env);
    try {
      await waitFor('the window', () => mainWindows().length === 1, 60000);
      // Still an ordinary window; nothing else to observe but that it runs.
      assert.equal(app.child.exitCode, null);
    } finally {
      app.kill();
      await app.exited;
    }
  }],

  ['through WebDriver: page size, served files, command errors as exact strings', async () => {
    await withDriver(async (driver) => {
      assert.equal(await driver.url(), 'tessaron://localhost/index.html');
      const size = await driver.exec('return [window.innerWidth, window.innerHeight]');
      assert.deepEqual(size, [1200, 800]);
      const served = await driver.run(`const r = await fetch('./index.html');
        return {status: r.status, type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy')};`);
      assert.deepEqual(served.ok, { status: 200, type: 'text/html', csp: null });
      const cases = [
        [`return await ipc.invoke('no_such_command', {});`, 'command no_such_command not found'],
        [`return await ipc.invoke('SSH_CONNECT', {});`, 'command SSH_CONNECT not found'],
        [`return await ipc.invoke('ssh_write', {data: 'x'});`,
          'invalid args `sessionId` for command `ssh_write`: command ssh_write missing required key sessionId'],
        [`return await ipc.invoke('ssh_resize', {sessionId: 's', cols: 80.5, rows: 24});`,
          'invalid args `cols` for command `ssh_resize`: invalid type: floating point `80.5`, expected u16'],
        [`return await ipc.invoke('ai_chat_request', {provider: 'p', key: 'k', model: 'm', messages: {}});`,
          'invalid args `messages` for command `ai_chat_request`: invalid type: map, expected a sequence'],
        [`return await ipc.invoke('plugin:shell|execute', {program: 'sh', args: []});`,
          'Command plugin:shell|execute not allowed by ACL'],
      ];
      for (const [script, text] of cases) {
        const r = await driver.run(`${ipc} ${script}`);
        assert.deepEqual(r, { thrown: text, type: 'string' }, script);
      }
    });
  }],

  ['page data lives in a private folder and persists across restarts', async () => {
    const idb = (op) => `const db = await new Promise((ok, bad) => {
        const r = indexedDB.open('e2e-persist', 1);
        r.onupgradeneeded = () => r.result.createObjectStore('items', {keyPath: 'id'});
        r.onsuccess = () => ok(r.result); r.onerror = () => bad(String(r.error));
      });
      const tx = db.transaction('items', 'readwrite');
      const store = tx.objectStore('items');
      ${op}
      const count = await new Promise((ok) => { const c = store.count(); c.onsuccess = () => ok(c.result); });
      await new Promise((ok) => { tx.oncomplete = ok; });
      db.close();
      return count;`;
    let first;
    let second;
    await withDriver(async (driver) => { first = await driver.run(idb(`store.put({id: Date.now()});`)); });
    await withDriver(async (driver) => { second = await driver.run(idb('')); });
    assert.ok(first.ok >= 1, JSON.stringify(first));
    assert.equal(second.ok, first.ok);
    const dataDir = path.join(home.XDG_DATA_HOME, 'com.morbrook');
    assert.equal(fs.statSync(dataDir).mode & 0o777, 0o700);
    assert.equal(fs.statSync(path.join(home.XDG_CACHE_HOME, 'com.morbrook')).mode & 0o777, 0o700);
  }],

  ['through WebDriver: link clicks, confirm and the event channel on the real page', async () => {
    await withDriver(async (driver) => {
      const before = openedLinks(home).length;
      await driver.exec(`const a = document.createElement('a');
        a.id = 'e2e-link'; a.target = '_blank'; a.href = 'mailto:ops@example.org';
        a.style.cssText = 'position:fixed;left:10px;top:10px;z-index:2147483647;padding:8px;background:#fff';
        a.innerHTML = '<b id="e2e-inner">mail</b>'; document.body.appendChild(a);`);
      await driver.click(await driver.find('#e2e-inner'));
      await waitFor('the URL handler', () => openedLinks(home).length > before, 60000);
      assert.deepEqual(openedLinks(home).slice(before), ['mailto:ops@example.org']);
      assert.equal(await driver.url(), 'tessaron://localhost/index.html');

      const r = await driver.exec(`return typeof window.confirm('x').then === 'function';`);
      assert.equal(r, true);

      const listen = await driver.run(`${ipc}
        const un = await ipc.listen('ssh:terminal-data', () => {});
        return typeof un;`);
      assert.deepEqual(listen, { ok: 'function' });
    });
  }],
]);

xvfb.stop();
