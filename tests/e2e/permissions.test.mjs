// Module-command permissions in the real executable: the compiled grant
// decides which "plugin:" commands reach their module, and the drag region
// moves and maximises the window under a real window manager (openbox).
//   node permissions.test.mjs <tessaron-automation>

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { WebDriver, findWindows, homeEnv, makeHome, painted, runTests, sleep, startApp, startXvfb, waitFor } from './lib/harness.mjs';

const [automation] = process.argv.slice(2);
assert.ok(automation, 'usage: permissions.test.mjs <tessaron-automation>');

const xvfb = await startXvfb();
const home = makeHome('permissions');
const env = homeEnv(home, { DISPLAY: xvfb.display });
const ipc = 'const ipc = window.__TESSARON_IPC__;';
const refusal = (name) => `Command ${name} not allowed by ACL`;

// Absolute position and size of an X window.
function geometry(id) {
  const out = spawnSync('xwininfo', ['-display', xvfb.display, '-id', id], { encoding: 'utf8' }).stdout || '';
  const field = (label) => Number((out.match(new RegExp(`${label}:\\s+(-?\\d+)`)) || [])[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
}

function xdotool(...args) {
  const r = spawnSync('xdotool', args.map(String), { env, encoding: 'utf8' });
  assert.equal(r.status, 0, `xdotool ${args.join(' ')}: ${r.stderr}`);
}

const driver = await WebDriver.start(env);
await driver.newSession(automation);
await waitFor('the interface', async () => (await driver.exec('return document.readyState')) === 'complete');

await runTests([
  ['granted keys reach their module; everything else is refused by the ACL', async () => {
    const refused = ['plugin:window|close', 'plugin:window|set_title', 'plugin:log|log', 'plugin:fs|write_text_file',
      'plugin:shell|spawn', 'plugin:shell|stdin_write', 'plugin:webview|print', 'plugin:nomodule|x'];
    for (const name of refused) {
      const r = await driver.run(`${ipc} return await ipc.invoke(${JSON.stringify(name)}, {});`);
      assert.deepEqual(r, { thrown: refusal(name), type: 'string' }, name);
    }
    // Granted: each answers through its module (a value or the module's own
    // error), never the ACL's refusal.
    const granted = [['plugin:fs|read_file', { path: '/etc/hostname' }], ['plugin:fs|scope-app-index', {}],
      ['plugin:app|version', {}], ['plugin:window|is_maximized', {}], ['plugin:path|join', { paths: ['a'] }]];
    for (const [name, args] of granted) {
      const r = await driver.run(`${ipc} return await ipc.invoke(${JSON.stringify(name)}, ${JSON.stringify(args)});`);
      assert.notEqual(r.thrown, refusal(name), name);
      if ('thrown' in r) assert.equal(r.type, 'string', name);
    }
    // The file-system module has an empty scope: no path is ever served.
    const fsRead = await driver.run(`${ipc} return await ipc.invoke('plugin:fs|read_file', {path: '/etc/hostname'});`);
    assert.ok('thrown' in fsRead, JSON.stringify(fsRead));
  }],

  ['a press on the drag region moves the window; a double press toggles maximise', async () => {
    const wm = startApp('openbox', ['--sm-disable'], env);
    try {
      // openbox takes over the display, then re-frames the window: it marks a window it manages
      // with the size of its frame.
      const [win] = await waitFor('the window framed by openbox', () => {
        const w = findWindows(xvfb.display, 'Tessaron').filter((x) => x.width > 100);
        if (!w.length) return null;
        const extents = spawnSync('xprop', ['-display', xvfb.display, '-id', w[0].id, '_NET_FRAME_EXTENTS'], { encoding: 'utf8' }).stdout || '';
        return /_NET_FRAME_EXTENTS\(CARDINAL\) = /.test(extents) ? w : null;
      }, 30000);
      await driver.exec(`const bar = document.createElement('div');
        bar.id = 'e2e-drag'; bar.setAttribute('data-drag-region', '');
        bar.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:60px;z-index:2147483647;background:#888';
        document.body.appendChild(bar);`);
      await painted(driver);

      const start = geometry(win.id);
      xdotool('mousemove', start.x + 200, start.y + 30);
      await sleep(150);
      xdotool('mousedown', 1);
      await sleep(400);  // the press reaches the page, which asks the core to start the move
      // The window manager follows the pointer from whenever the move starts,
      // so keep moving for a while: a slow round trip only shortens the path.
      for (let step = 1; step <= 20; ++step) {
        xdotool('mousemove', start.x + 200 + 8 * step, start.y + 30 + 5 * step);
        await sleep(50);
      }
      xdotool('mousemove', start.x + 361, start.y + 131);
      await sleep(200);
      xdotool('mouseup', 1);
      const moved = await waitFor('the window to move', () => {
        const g = geometry(win.id);
        return g.x - start.x > 60 && g.y - start.y > 40 ? g : null;
      }, 30000);
      assert.equal(moved.width, start.width);

      // The second press of a double click toggles maximise. Under X11 the
      // first press has already handed the pointer to the window manager's
      // move, which swallows the click count of a real double press, so the
      // press is synthesised in the page with its click count.
      const press = (detail) => driver.exec(`document.getElementById('e2e-drag').dispatchEvent(
        new MouseEvent('mousedown', {bubbles: true, cancelable: true, button: 0, detail: ${detail}}));`);
      await press(2);
      await waitFor('the window to maximise', () => geometry(win.id).width > 1400, 30000);
      await press(3);  // a triple press does nothing
      await sleep(500);
      assert.ok(geometry(win.id).width > 1400);
      await press(2);
      await waitFor('the window to restore', () => geometry(win.id).width === start.width, 30000);

      // A press on a child of the region does nothing.
      await driver.exec(`const bar = document.getElementById('e2e-drag');
        bar.innerHTML = '<span id="e2e-child" style="display:inline-block;width:200px;height:60px">x</span>';`);
      await painted(driver);
      const before = geometry(win.id);
      xdotool('mousemove', before.x + 100, before.y + 30);
      await sleep(150);
      xdotool('mousedown', 1);
      await sleep(300);
      xdotool('mousemove', before.x + 250, before.y + 130);
      await sleep(300);
      xdotool('mouseup', 1);
      await sleep(300);
      const after = geometry(win.id);
      assert.deepEqual([after.x, after.y], [before.x, before.y]);
    } finally {
      wm.kill();
      await wm.exited;
    }
  }],
]);
await driver.stop();
