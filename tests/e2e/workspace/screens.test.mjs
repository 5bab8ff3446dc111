// What a new user sees in the real executable at its window size (1200 x 800),
// against a real sshd: dialogs readable over the page, the connection dialog's
// failure inside the window, a workspace whose connect failed, the console's
// first prompt, the file cards, and files dropped from the desktop.
// Screenshots of each screen go to $TESSARON_E2E_SHOTS (else /tmp/tessaron-e2e-shots).
//   node screens.test.mjs <tessaron-automation> <tessaron-drag-source>

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  findWindows, homeEnv, makeHome, runTests, screenshot, sleep, startApp, startXvfb, waitFor, waitForStartPage, withAppDriver,
} from '../lib/harness.mjs';
import { T, openTab, openWorkspace, serverOrSkip } from './session.mjs';

const [automation, dragSource] = process.argv.slice(2);
assert.ok(automation && dragSource, 'usage: screens.test.mjs <tessaron-automation> <tessaron-drag-source>');
const server = await serverOrSkip(['/usr/bin/xdotool', '/usr/bin/import']);
const xvfb = await startXvfb();

// Helpers evaluated in the page before each script.
const PAGE = `
const H = {
  visible: (el) => !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length),
  button: (text, scope = document) => [...scope.querySelectorAll('button')].filter(H.visible).find((b) => b.textContent.trim() === text),
  input: (placeholder) => [...document.querySelectorAll('input')].filter(H.visible).find((i) => i.placeholder === placeholder),
  set: (placeholder, value) => {
    const input = H.input(placeholder);
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  },
  dialog: () => [...document.querySelectorAll('.ant-modal')].filter(H.visible).at(-1),
  // The shown dialog once its opening animation has ended (as a person sees it).
  settled: () => {
    const d = H.dialog();
    return !!d && !/ant-zoom/.test(d.className) && getComputedStyle(d).opacity === '1';
  },
  // Alpha of the shown dialog's content background.
  dialogAlpha: () => {
    const c = H.dialog()?.querySelector('.ant-modal-content');
    if (!c) return null;
    const m = getComputedStyle(c).backgroundColor.match(/rgba?\\(([^)]*)\\)/);
    const parts = m ? m[1].split(',').map(Number) : [];
    return parts.length === 4 ? parts[3] : parts.length === 3 ? 1 : null;
  },
  // Whether el is wholly inside the window and inside every scrolling box around it.
  inView: (el) => {
    let r = el.getBoundingClientRect();
    if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth || r.height === 0) return false;
    for (let p = el.parentElement; p; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (!/(auto|scroll|hidden)/.test(s.overflowY)) continue;
      const b = p.getBoundingClientRect();
      if (r.top < b.top - 0.5 || r.bottom > b.bottom + 0.5) return false;
    }
    return true;
  },
  cards: () => [...document.querySelectorAll('[data-testid=file-card]')].filter(H.visible).map((c) => c.getAttribute('data-name')),
};
`;
const page = (driver, body, args = []) => driver.exec(`${PAGE} ${body}`, args);
const until = (driver, what, body, args = [], ms = T) => waitFor(what, () => page(driver, body, args), ms);

/** A fresh home whose .ssh folder is the one the program reads. */
function freshHome(name) {
  const home = makeHome(name);
  fs.mkdirSync(path.join(home.HOME, '.ssh'), { recursive: true, mode: 0o700 });
  const env = homeEnv(home, { DISPLAY: xvfb.display, TESSARON_TEST_HOME: home.HOME });
  delete env.SSH_AUTH_SOCK;
  return { home, env };
}

const MIN_ALPHA = 0.95;

// Console output with terminal control sequences (window title, colours,
// modes) removed: the text the shell printed.
const shellText = (s) => s
  .replace(/\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)/g, '')
  .replace(/\x1b\[[0-?]*[ -/]*[@-~]/g, '')
  .replace(/\x1b[()][0-9A-Za-z]|\x1b[=>]/g, '');

await runTests([
  ['start page: the dialog is opaque over the page; a failed test shows message, steps and buttons inside the window', async () => {
    const { env } = freshHome('screens-start');
    await withAppDriver(env, automation, async (driver) => {
      await waitForStartPage(driver);
      await page(driver, `H.button('New Connection').click();`);
      await until(driver, 'the connection dialog', `return !!H.input('192.168.1.1') && H.settled();`);
      const alpha = await page(driver, `return H.dialogAlpha();`);
      assert.ok(alpha >= MIN_ALPHA, `the dialog's background lets the page through (alpha ${alpha})`);
      screenshot(xvfb.display, 'dialog-over-start-page');

      // A user the server does not allow: refused after the handshake.
      await page(driver, `H.set('192.168.1.1', arguments[0]); H.set('username', 'nobody-here'); H.button('Connect SSH').click();`, [server.host]);
      await until(driver, 'the failure banner', `return !!document.querySelector('[data-testid=connection-result]');`);
      const seen = await until(driver, 'the result and the buttons inside the window', `
        const banner = document.querySelector('[data-testid=connection-result]');
        const steps = [...banner.querySelectorAll('li')];
        const parts = { message: banner.querySelector('[data-testid=connection-result-message]'), title: banner.querySelector('.ant-alert-message'),
          lastStep: steps.at(-1), cancel: H.button('Cancel', H.dialog()), submit: H.button('Connect SSH', H.dialog()) };
        const wrap = H.dialog().closest('.ant-modal-wrap');
        const out = Object.entries(parts).filter(([, el]) => !el || !H.inView(el)).map(([k]) => k);
        if (wrap.scrollHeight > wrap.clientHeight + 1) out.push('the page scrolls');
        return out.length === 0 ? { steps: steps.length, title: parts.title.textContent } : null;`, [], 10000)
        .catch(async (e) => {
          screenshot(xvfb.display, 'connection-dialog-failed-test');
          const why = await page(driver, `const w = H.dialog().closest('.ant-modal-wrap'); return [innerHeight, w.scrollHeight, w.clientHeight, H.dialog().getBoundingClientRect().height];`);
          throw new Error(`${e.message}: window height, wrap scroll height, wrap height, dialog height ${JSON.stringify(why)}`);
        });
      assert.equal(seen.title, 'Connection Failed');
      assert.equal(seen.steps, 4);
      screenshot(xvfb.display, 'connection-dialog-failed-test');
    });
  }],

  ['a workspace whose host key changed shows the error where the files load; Try Again connects once the key is fixed', async () => {
    const { env, home } = freshHome('screens-hostkey');
    const user = server.users.plain;
    fs.writeFileSync(path.join(server.homes[user], 'hello.txt'), 'hello\n');
    const other = path.join(home.root, 'other_host_key');
    spawnSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', other]);
    const [type, blob] = fs.readFileSync(`${other}.pub`, 'utf8').trim().split(/\s+/);
    const knownHosts = path.join(home.HOME, '.ssh', 'known_hosts');
    fs.writeFileSync(knownHosts, `${server.host} ${type} ${blob}\n`);
    await withAppDriver(env, automation, async (driver) => {
      await openWorkspace(driver, server, user);
      const text = await until(driver, 'the failed-connect panel', `
        const p = document.querySelector('[data-testid=connection-failed]');
        return p && H.visible(p) ? p.textContent : null;`);
      assert.match(text, /Connection failed/);
      assert.ok(text.includes(`Host key verification failed for ${server.host}:22`), text);
      assert.equal(await page(driver, `return document.body.innerText.includes('Loading files...');`), false);
      assert.equal(await page(driver, `return document.querySelector('[data-status]').textContent;`), 'DISCONNECTED');
      screenshot(xvfb.display, 'workspace-failed-connect');

      fs.rmSync(knownHosts);
      await page(driver, `H.button('Try Again').click();`);
      await until(driver, 'the files after trying again', `return H.cards().includes('hello.txt');`);
      assert.equal(await page(driver, `return document.querySelector('[data-status]').textContent;`), 'CONNECTED');
    });
  }],

  ['workspace: cards without a sideways scroll bar, a kit dialog opaque, a desktop drop uploads, and the console\'s first prompt whole', async () => {
    const { env, home } = freshHome('screens-workspace');
    const user = server.users.plain;
    const remoteHome = server.homes[user];
    fs.writeFileSync(path.join(remoteHome, 'hello.txt'), 'hello\n');
    fs.rmSync(path.join(remoteHome, 'dropped file.txt'), { force: true });
    await withAppDriver(env, automation, async (driver) => {
      await openWorkspace(driver, server, user);
      // Everything the console's shell prints, from its first chunk on.
      await driver.exec(`
        window.__term = '';
        const map = window._appSocketListeners;
        if (!map.has('terminal-shell-output')) map.set('terminal-shell-output', new Set());
        map.get('terminal-shell-output').add((c) => { window.__term += c.raw || c.output || ''; });`);
      await until(driver, 'the home folder', `return H.cards().includes('hello.txt');`);

      const bar = await page(driver, `
        const grid = document.querySelector('[data-testid=file-manager] .optimized-scroll');
        return { bar: grid.offsetHeight - grid.clientHeight, page: document.documentElement.scrollWidth - innerWidth };`);
      assert.deepEqual(bar, { bar: 0, page: 0 }, 'a horizontal scroll bar under the cards');
      screenshot(xvfb.display, 'file-browser');

      await page(driver, `H.button('Add Folder').click();`);
      await until(driver, 'the name dialog', `return !!H.input('Name') && H.settled();`);
      const alpha = await page(driver, `return H.dialogAlpha();`);
      assert.ok(alpha >= MIN_ALPHA, `the name dialog lets the page through (alpha ${alpha})`);
      screenshot(xvfb.display, 'name-dialog-over-files');
      await page(driver, `H.button('Cancel', H.dialog()).click();`);
      await until(driver, 'the name dialog to close', `return !H.input('Name');`);

      // A real drag from another program onto the file area.
      const local = path.join(home.root, 'dropped file.txt');
      fs.writeFileSync(local, 'from the desktop\n');
      const source = startApp(dragSource, [local], env);
      try {
        const win = await waitFor('the drag source', () => findWindows(xvfb.display, 'drag-source')[0], T);
        const xdo = (...args) => spawnSync('xdotool', args.map(String), { env });
        xdo('windowmove', win.id, 1300, 100);
        await waitFor('the drag source beside the app', () => findWindows(xvfb.display, 'drag-source').some((w) => w.x === 1300), T);
        const target = await page(driver, `
          const r = document.querySelector('[data-testid=file-manager] .optimized-scroll').getBoundingClientRect();
          return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
        xdo('mousemove', 1400, 200);
        await sleep(100);
        xdo('mousedown', 1);
        // GTK starts a drag after a few pixels of motion; a person moves in many small steps.
        const steps = 30;
        for (let i = 1; i <= steps; i++) {
          xdo('mousemove', Math.round(1400 + ((target[0] - 1400) * i) / steps), Math.round(200 + ((target[1] - 200) * i) / steps));
          await sleep(30);
        }
        await until(driver, 'the drop tint', `
          const t = [...document.querySelectorAll('[data-testid=file-manager] span')].find((s) => s.textContent === 'Drop files to upload');
          return !!t && H.visible(t);`, [], 20000).catch((e) => {
          xdo('mouseup', 1);
          throw e;
        });
        screenshot(xvfb.display, 'file-browser-drop-tint');
        xdo('mouseup', 1);
        await waitFor('the dropped file on the server', () => {
          const f = path.join(remoteHome, 'dropped file.txt');
          return fs.existsSync(f) && fs.readFileSync(f, 'utf8') === 'from the desktop\n';
        }, T);
        await until(driver, 'the tint to go', `return !document.body.innerText.includes('Drop files to upload');`);
        await until(driver, 'the dropped file listed', `return H.cards().includes('dropped file.txt');`);
      } finally {
        source.kill();
      }

      await openTab(driver, 'Console', '[data-testid=console]');
      await waitFor('the first prompt', async () => (await driver.exec('return window.__term')).includes(`${user}@`), T);
      await driver.exec(`document.querySelector('.xterm-helper-textarea').focus();`);
      const keys = [...'echo marker-$((6*7))\n'].flatMap((ch) => {
        const value = ch === '\n' ? '\uE007' : ch;
        return [{ type: 'keyDown', value }, { type: 'keyUp', value }];
      });
      await driver.request('POST', driver.s('/actions'), { actions: [{ type: 'key', id: 'kb', actions: keys }] });
      const out = await waitFor('the echo', async () => {
        const t = await driver.exec('return window.__term');
        return /marker-42/.test(t) ? t : null;
      }, T);
      screenshot(xvfb.display, 'console-after-open');
      // Before the typed line: one prompt, not the broken pieces of redrawn ones.
      const before = shellText(out.slice(0, out.indexOf('echo marker')));
      const prompts = before.split(`${user}@`).length - 1;
      assert.equal(prompts, 1, `the console showed ${prompts} prompts before the first command: ${JSON.stringify(before.slice(-300))}`);
    });
  }],
]);
server.stop();
