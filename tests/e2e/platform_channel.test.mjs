// The window layer through a real web view: the page API, the event path,
// the app scheme, link clicks, dialogs and navigation lock-down. Driven with
// WebDriver against the platform fixture application.
//   node platform_channel.test.mjs <fixture binary>

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {
  WebDriver, findWindows, makeHome, homeEnv, openedLinks, runTests, startXvfb, sleep, waitFor,
} from './lib/harness.mjs';

const binary = process.argv[2];
assert.ok(binary, 'usage: platform_channel.test.mjs <fixture binary>');

const xvfb = await startXvfb();
const home = makeHome('channel');
const driver = await WebDriver.start(homeEnv(home, { DISPLAY: xvfb.display }));
await driver.newSession(binary);
await waitFor('page', async () => (await driver.exec('return !!window.__fixtureLoaded')) === true);

const ipc = 'const ipc = window.__TESSARON_IPC__;';
const xenv = { ...process.env, DISPLAY: xvfb.display };

// Proportional set size of one process, from the kernel's summary.
function pssKiB(pid) {
  const m = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
  assert.ok(m, `no Pss in /proc/${pid}/smaps_rollup`);
  return Number(m[1]);
}

// Sends keys to the dialog window titled `title` once it is up.
async function answerDialog(title, ...keys) {
  const [win] = await waitFor(`dialog "${title}"`, () => {
    const w = findWindows(xvfb.display, title);
    return w.length ? w : null;
  });
  const id = String(parseInt(win.id, 16));
  await sleep(300);  // the chooser fills its views after mapping
  spawnSync('xdotool', ['windowfocus', '--sync', id], { env: xenv });
  for (const k of keys) {
    if (k.type !== undefined) spawnSync('xdotool', ['type', '--delay', '5', k.type], { env: xenv });
    else spawnSync('xdotool', ['key', '--clearmodifiers', k], { env: xenv });
    await sleep(150);
  }
}

const files = path.join(home.root, 'files');
fs.mkdirSync(files);
for (const name of ['a.txt', 'b.log']) fs.writeFileSync(path.join(files, name), name);

await runTests([
  ['invoke resolves with the JSON reply, keeping member order', async () => {
    // Built and compared in the page: WebDriver's own transport reorders keys.
    const r = await driver.run(`${ipc}
      const sent = { z: 1, a: [1, 'two', null], nested: { b: true, a: 'é\\u2028' }, u: undefined };
      const back = await ipc.invoke('echo', sent);
      return JSON.stringify(back);`);
    assert.equal(r.ok, '{"z":1,"a":[1,"two",null],"nested":{"b":true,"a":"é\u2028"}}');
  }],

  ['rejections are plain strings, never Error objects', async () => {
    const cases = [
      [`return await ipc.invoke('no_such_command');`, 'command no_such_command not found'],
      [`return await ipc.invoke('fail', {message: 'boom "quoted"'});`, 'boom "quoted"'],
      [`return await ipc.invoke('plugin:fs|read_file', {path: '/etc/passwd'});`, 'Command plugin:fs|read_file not allowed by ACL'],
      [`return await ipc.invoke('plugin:shell|execute', {program: 'sh'});`, 'Command plugin:shell|execute not allowed by ACL'],
      [`return await ipc.invoke('plugin:shell|open', {path: 'https://a'});`, 'the address is outside the shell open scope'],
      [`return await ipc.invoke('lost');`, 'command lost ended without a reply'],
    ];
    for (const [script, text] of cases) {
      const r = await driver.run(`${ipc} ${script}`);
      assert.deepEqual(r, { thrown: text, type: 'string' }, script);
    }
  }],

  ['calls answered from workers in completion order, all exactly once', async () => {
    // Three calls wait on workers until the test lets each go, in an order
    // other than the one they were made in; echoes are answered meanwhile.
    const r = await driver.run(`${ipc}
      const order = [];
      const held = ['a', 'b', 'c'].map((key) => ipc.invoke('hold', {key}).then((v) => { order.push(v.held); }));
      const echoes = await Promise.all(Array.from({length: 200}, (_, i) => ipc.invoke('echo', {i})));
      const answeredWhileHeld = order.length;
      // Each release answers once its held call's reply is on its way; that reply comes first.
      const seenAtRelease = [];
      for (const key of ['b', 'c', 'a']) {
        await ipc.invoke('release', {key});
        seenAtRelease.push(order.join(''));
      }
      await Promise.all(held);
      return {order, answeredWhileHeld, seenAtRelease, echoed: echoes.every((e, i) => e.i === i)};`);
    assert.deepEqual(r.ok, { order: ['b', 'c', 'a'], answeredWhileHeld: 0, seenAtRelease: ['b', 'bc', 'bca'], echoed: true });
  }],

  ['listen receives core events in order from a worker; unlisten stops them', async () => {
    await driver.exec(`const ipc = window.__TESSARON_IPC__;
      window.__ticks = [];
      window.__marks = 0;
      Promise.all([ipc.listen('fixture:tick', (e) => window.__ticks.push(e)), ipc.listen('fixture:mark', () => window.__marks++)])
        .then(([un, unMark]) => { window.__unTick = un; window.__unMark = unMark; return ipc.invoke('emit', {event: 'fixture:tick', count: 3000, bytes: 64}); });`);
    await waitFor('3000 events in the page', async () => (await driver.exec('return window.__ticks.length')) >= 3000, 60000, 100);
    const r = await driver.run(`${ipc}
      const seen = window.__ticks;
      const inOrder = seen.every((e, i) => e.payload.i === i && e.event === 'fixture:tick');
      const shape = Object.keys(seen[0]).join(',');
      await window.__unTick();
      const before = seen.length;
      await ipc.invoke('emit', {event: 'fixture:tick', count: 10});
      // Events reach the page in the order they were sent: once a later one is in,
      // the ten before it would be too.
      await ipc.invoke('emit', {event: 'fixture:mark', count: 1});
      return {count: before, inOrder, shape, id: typeof seen[0].id};`);
    assert.deepEqual(r.ok, { count: 3000, inOrder: true, shape: 'event,id,payload', id: 'number' });
    await waitFor('the marker event', async () => (await driver.exec('return window.__marks')) === 1, 30000, 50);
    assert.equal(await driver.exec('return window.__ticks.length'), 3000, 'events reached a listener after unlisten');
    await driver.run('await window.__unMark(); return true;');
  }],

  ['hostile payload text arrives as data, only to listeners of its event', async () => {
    const hostile = '"); window.__pwned = 1; ("\\ \u2028 </script><img src=x onerror="window.__pwned=2">';
    await driver.run(`${ipc}
      window.__h = {got: null, other: 0, marks: 0};
      window.__hUn = await Promise.all([
        ipc.listen('fixture:hostile', (e) => { window.__h.got = e.payload; }),
        ipc.listen('fixture:other', () => { window.__h.other++; }),
        ipc.listen('fixture:mark', () => { window.__h.marks++; }),
      ]);
      await ipc.invoke('emit', {event: 'fixture:hostile', count: 1, text: args[0]});
      await ipc.invoke('emit', {event: 'fixture:mark', count: 1});
      return true;`, [hostile]);
    // The marker was sent after the hostile event: once it is in, so is anything the other listener would get.
    await waitFor('the marker event', async () => (await driver.exec('return window.__h.marks')) === 1, 30000, 50);
    const r = await driver.run(`for (const un of window.__hUn) await un();
      return {got: window.__h.got, other: window.__h.other, pwned: window.__pwned || 0};`);
    assert.deepEqual(r.ok, { got: { i: 0, p: hostile }, other: 0, pwned: 0 });
  }],

  ['64 KiB payloads arrive whole', async () => {
    await driver.run(`${ipc}
      window.__sizes = [];
      window.__bigUn = await ipc.listen('fixture:big', (e) => window.__sizes.push(JSON.stringify(e.payload).length));
      await ipc.invoke('emit', {event: 'fixture:big', count: 100, bytes: 65536});
      return true;`);
    await waitFor('100 events in the page', async () => (await driver.exec('return window.__sizes.length')) >= 100, 60000, 50);
    const r = await driver.run(`await window.__bigUn(); const sizes = window.__sizes;
      return {n: sizes.length, allExact: sizes.every((s) => s === 65536)};`);
    assert.deepEqual(r.ok, { n: 100, allExact: true });
  }],

  ['a 100 MiB flood of events leaves the app process no bigger than before', async () => {
    // A shell printing for a while is exactly this: batch after batch handed
    // to the page. Every batch the layer keeps would show here as growth of
    // about the flood's size.
    const [pid] = driver.appPids();
    assert.ok(pid, 'the fixture process');
    const flood = async (count) => {
      await driver.exec(`const ipc = window.__TESSARON_IPC__;
        window.__flood = {n: 0, bytes: 0};
        ipc.listen('fixture:flood', (e) => { window.__flood.n++; window.__flood.bytes += e.payload.p.length; })
          .then((un) => { window.__flood.un = un; return ipc.invoke('emit', {event: 'fixture:flood', count: ${count}, bytes: 65536}); });`);
      await waitFor(`${count} flood events in the page`,
        async () => (await driver.exec('return window.__flood.n')) === count, 180000, 100);
      await driver.run('await window.__flood.un(); return await window.__TESSARON_IPC__.invoke("echo", {});');
    };
    await flood(160);  // 10 MiB: the allocator's arenas and WebKit's caches settle first
    const before = pssKiB(pid);
    await flood(1600);  // 100 MiB
    const boundKiB = before + 32 * 1024;
    let after = pssKiB(pid);
    // Replies of the last calls may still be in flight; a leak never comes back down.
    try {
      await waitFor('the app process to shrink back', () => (after = pssKiB(pid)) <= boundKiB, 10000, 200);
    } catch {
      assert.fail(`app process PSS ${before} KiB before and ${after} KiB after a 100 MiB flood (bound ${boundKiB} KiB)`);
    }
    console.log(`# flood: app process PSS ${before} KiB before, ${after} KiB after 100 MiB of events`);
  }],

  ['a reply for a page that reloaded meanwhile is harmless', async () => {
    await driver.exec(`window.__beforeReload = true;
      window.__TESSARON_IPC__.invoke('hold', {key: 'reload'}); window.__TESSARON_IPC__.listen('fixture:tick', () => {});
      location.reload();`);
    // Scripts sent while the page unloads can fail: that counts as not loaded yet.
    await waitFor('the reloaded page', () => driver.exec('return !!window.__fixtureLoaded && !window.__beforeReload').catch(() => false));
    const r = await driver.run(`${ipc}
      // The old page's call is answered now, into the new page; the release comes back after it.
      await ipc.invoke('release', {key: 'reload'});
      window.__reloaded = {n: 0, marks: 0};
      window.__reloadedUn = await Promise.all([
        ipc.listen('fixture:tick', () => window.__reloaded.n++),
        ipc.listen('fixture:mark', () => window.__reloaded.marks++),
      ]);
      await ipc.invoke('emit', {event: 'fixture:tick', count: 5});
      await ipc.invoke('emit', {event: 'fixture:mark', count: 1});
      return true;`);
    assert.deepEqual(r, { ok: true });
    await waitFor('the marker event', async () => (await driver.exec('return window.__reloaded.marks')) === 1, 30000, 50);
    const after = await driver.run(`${ipc}
      for (const un of window.__reloadedUn) await un();
      return {n: window.__reloaded.n, echo: await ipc.invoke('echo', {after: 'reload'})};`);
    assert.deepEqual(after.ok, { n: 5, echo: { after: 'reload' } });
  }],

  ['scheme: content types in fetch headers, no CSP, 404 for missing files', async () => {
    const r = await driver.run(`
      const a = await fetch('./data.json');
      const b = await fetch('./missing.txt');
      return {type: a.headers.get('content-type'), csp: a.headers.get('content-security-policy'),
              body: await a.json(), missing: b.status, origin: location.origin, secure: window.isSecureContext};`);
    assert.deepEqual(r.ok, { type: 'application/json', csp: null, body: { hello: 'world' }, missing: 404,
      origin: 'tessaron://localhost', secure: true });
  }],

  ['link clicks: allowed target=_blank links go to the desktop handler, others are left alone', async () => {
    const before = await driver.url();
    await driver.click(await driver.find('#blank-span'));
    await waitFor('the URL handler', () => openedLinks(home).length >= 1, 60000);
    assert.deepEqual(openedLinks(home), ['https://ab.example/x?a=1&b=$(id)']);
    for (const id of ['#short-link', '#ftp-link']) await driver.click(await driver.find(id));
    await sleep(700);
    assert.deepEqual(openedLinks(home), ['https://ab.example/x?a=1&b=$(id)']);
    assert.equal(await driver.url(), before);
  }],

  ['navigation away from the app origin and new windows are refused', async () => {
    const before = await driver.url();
    await driver.click(await driver.find('#self-link'));
    await sleep(500);
    assert.equal(await driver.url(), before);
    const r = await driver.exec(`window.location.href = 'http://127.0.0.1:9/'; return window.open('tessaron://localhost/index.html') === null;`);
    assert.equal(r, true);
    await sleep(500);
    assert.equal(await driver.url(), before);
    assert.equal(await driver.exec('return !!window.__fixtureLoaded'), true);
  }],

  ['remote documents cannot load into frames; fetch to a loopback service still works', async () => {
    // A loopback server counts what the view asks of it.
    let requests = 0;
    const server = http.createServer((req, res) => {
      requests++;
      res.setHeader('access-control-allow-origin', '*');
      res.end('<p>remote</p>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const url = `http://127.0.0.1:${server.address().port}/frame`;
    try {
      await driver.exec(`const f = document.createElement('iframe'); f.id = 'remote'; f.src = arguments[0];
        document.body.appendChild(f);`, [url]);
      await sleep(800);
      assert.equal(requests, 0, 'a remote document was loaded into a frame');
      const fetched = await driver.run(`return await (await fetch(args[0].replace('/frame', '/api'))).text();`, [url]);
      assert.deepEqual(fetched, { ok: '<p>remote</p>' });
      assert.equal(requests, 1);
    } finally {
      server.close();
      await driver.exec(`document.getElementById('remote')?.remove();`);
    }
  }],

  ['keyboard zoom does nothing', async () => {
    const before = await driver.exec('return [window.innerWidth, window.devicePixelRatio]');
    const [win] = findWindows(xvfb.display, 'Fixture').filter((w) => w.width > 100);
    spawnSync('xdotool', ['windowfocus', '--sync', String(parseInt(win.id, 16))], { env: xenv });
    for (const k of ['ctrl+plus', 'ctrl+equal', 'ctrl+plus', 'ctrl+KP_Add']) spawnSync('xdotool', ['key', k], { env: xenv });
    await sleep(400);
    assert.deepEqual(await driver.exec('return [window.innerWidth, window.devicePixelRatio]'), before);
  }],

  ['dialogs: cancel gives null; save and open give the chosen paths', async () => {
    await driver.exec(`window.__d = {};
      for (const [k, cmd, args] of arguments[0]) window.__TESSARON_IPC__.invoke(cmd, args).then((v) => { window.__d[k] = {v}; }, (e) => { window.__d[k] = {e}; });`,
      [[['cancel', 'plugin:dialog|open', { title: 'Pick e2e', multiple: true, filters: [{ name: 'Text', extensions: ['txt'] }] }]]]);
    // Commands keep flowing while the dialog is open.
    assert.deepEqual((await driver.run(`${ipc} return await ipc.invoke('echo', {n: 1});`)).ok, { n: 1 });
    await answerDialog('Pick e2e', 'Escape');
    await waitFor('cancel result', async () => await driver.exec("return 'cancel' in window.__d"));
    assert.deepEqual(await driver.exec('return window.__d.cancel'), { v: null });

    const target = path.join(files, 'saved.json');
    await driver.exec(`window.__TESSARON_IPC__.invoke('plugin:dialog|save', arguments[0]).then((v) => { window.__d.save = {v}; });`,
      [{ title: 'Save e2e', defaultPath: target }]);
    await answerDialog('Save e2e', 'Return');
    await waitFor('save result', async () => await driver.exec("return 'save' in window.__d"));
    assert.deepEqual(await driver.exec('return window.__d.save'), { v: target });

    const picked = path.join(files, 'b.log');
    await driver.exec(`window.__TESSARON_IPC__.invoke('plugin:dialog|open', arguments[0]).then((v) => { window.__d.open = {v}; });`,
      [{ title: 'Open e2e', defaultPath: picked }]);
    await answerDialog('Open e2e', 'Return');
    await waitFor('open result', async () => await driver.exec("return 'open' in window.__d"));
    assert.deepEqual(await driver.exec('return window.__d.open'), { v: picked });
  }],

  ['page downloads are saved where the user chooses', async () => {
    const target = path.join(files, 'export.json');
    await driver.exec(`const blob = new Blob(['{"servers":[1,2]}'], {type: 'application/json'});
      const a = document.createElement('a'); a.href = URL.createObjectURL(blob); a.download = 'servers_2020-01-01.json';
      document.body.appendChild(a); a.click();`);
    await answerDialog('Save File', 'ctrl+a', { type: target }, 'Return');
    await waitFor('the downloaded file', () => fs.existsSync(target) && fs.readFileSync(target, 'utf8').length > 0, 60000);
    assert.equal(fs.readFileSync(target, 'utf8'), '{"servers":[1,2]}');
    assert.equal(await driver.exec('return !!window.__fixtureLoaded'), true);
  }],

  ['the page clipboard works on the app scheme', async () => {
    const r = await driver.run(`await navigator.clipboard.writeText('copied \u00e9'); return await navigator.clipboard.readText();`);
    assert.deepEqual(r, { ok: 'copied \u00e9' });
  }],

  ['window.confirm answers a Promise, alert returns at once', async () => {
    const r = await driver.exec(`const p = window.confirm('Proceed?'); const a = window.alert('hi');
      return {isPromise: typeof p.then === 'function', alert: a === undefined};`);
    assert.deepEqual(r, { isPromise: true, alert: true });
    // The dialogs are open; commands are still answered.
    const e = await driver.run(`${ipc} return await ipc.invoke('echo', {still: 'served'});`);
    assert.deepEqual(e.ok, { still: 'served' });
  }],

  ['pages outside the app origin cannot call the core', async () => {
    await driver.navigate('about:blank');
    const r = await driver.run(`const ipc = window.__TESSARON_IPC__;
      if (!ipc) return 'no api';
      try { await ipc.invoke('echo', {}); return 'served'; } catch (e) { return 'refused: ' + e; }`);
    assert.ok(r.ok === 'no api' || r.ok.startsWith('refused: '), JSON.stringify(r));
  }],
]);

await driver.stop();
xvfb.stop();
