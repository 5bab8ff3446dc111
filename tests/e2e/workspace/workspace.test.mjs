// The workspace page in the real executable against a real sshd: the file
// browser as the login user and as root through sudo, transfers of a folder
// tree, and the console terminal.
//   node workspace.test.mjs <tessaron-automation>

import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { runTests, startXvfb, waitFor } from '../lib/harness.mjs';
import { asRoot } from './server.mjs';
import { T, serverOrSkip, waitNotice, withWorkspace } from './session.mjs';

const [automation] = process.argv.slice(2);
assert.ok(automation, 'usage: workspace.test.mjs <tessaron-automation>');
const server = await serverOrSkip();
const xvfb = await startXvfb();

// Helpers evaluated in the page before each script.
const PAGE = `
const H = {
  visible: (el) => !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length),
  cardEls: () => [...document.querySelectorAll('[data-testid=file-card]')].filter(H.visible),
  cards: () => H.cardEls().map((c) => c.getAttribute('data-name')),
  card: (name) => H.cardEls().find((c) => c.getAttribute('data-name') === name),
  button: (text, scope = document) => [...scope.querySelectorAll('button')].filter(H.visible).find((b) => b.textContent.trim() === text),
  label: (label, scope = document) => [...scope.querySelectorAll('button[aria-label]')].filter(H.visible).find((b) => b.getAttribute('aria-label') === label),
  setInput: (input, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  },
  dialogInput: () => [...document.querySelectorAll('.ant-modal input')].filter(H.visible)[0],
};
`;

const cards = (driver) => driver.exec(`${PAGE} return H.cards();`);
const waitCards = (driver, what, fn, ms = T) =>
  waitFor(what, async () => { const c = await cards(driver); return fn(c) ? c : null; }, ms);

async function clickCard(driver, name) {
  await waitFor(`the card "${name}"`, () =>
    driver.exec(`${PAGE} const c = H.card(arguments[0]); if (!c) return false; c.click(); return true;`, [name]), T);
}

/** Clicks a card's footer button, once the card is on screen. */
const clickOnCard = (driver, name, label) =>
  waitFor(`"${label}" on "${name}"`, () =>
    driver.exec(`${PAGE} const c = H.card(arguments[0]); const b = c && H.label(arguments[1], c); if (!b) return false; b.click(); return true;`,
      [name, label]), T);

async function nameDialog(driver, openWith, value) {
  await openWith();
  const input = await waitFor('the name dialog', () => driver.exec(`${PAGE} return !!H.dialogInput();`), T);
  assert.ok(input);
  await waitFor('the typed name', () =>
    driver.exec(`${PAGE} const i = H.dialogInput(); if (i.value !== arguments[0]) H.setInput(i, arguments[0]); return i.value === arguments[0];`, [value]), T);
  await driver.exec(`${PAGE} H.button('OK', document.querySelector('.ant-modal-wrap:not([style*="display: none"]) .ant-modal')).click();`);
}

const addFolder = (driver, name) => nameDialog(driver, () => driver.exec(`${PAGE} H.button('Add Folder').click();`), name);
const renameItem = (driver, oldName, name) => nameDialog(driver, () => clickOnCard(driver, oldName, 'Rename'), name);

async function deleteItem(driver, name) {
  await clickOnCard(driver, name, 'Delete');
  await waitFor('the delete confirmation', () =>
    driver.exec(`${PAGE} const p = [...document.querySelectorAll('.ant-popconfirm')].filter(H.visible)[0]; if (!p) return false; H.button('Delete', p).click(); return true;`), T);
}

/**
 * Switches Root Access and waits until the folder that the switch reloads is shown again. A folder
 * click while a listing runs is dropped (one listing at a time), and the reload of a folder seen
 * before keeps its list on screen with no spinner; so a file is put into the folder first, and its
 * card tells that the reload is over.
 */
async function switchRootAccess(driver, folder, password) {
  const mark = `reloaded-${crypto.randomBytes(4).toString('hex')}`;
  fs.writeFileSync(path.join(folder, mark), '');
  await driver.exec(`${PAGE} [...document.querySelectorAll('button[role=switch]')].filter(H.visible)[0].click();`);
  if (password !== undefined) {
    await waitFor('the password prompt', () => driver.exec(`${PAGE} return !!H.dialogInput();`), T);
    await driver.exec(`${PAGE} H.setInput(H.dialogInput(), arguments[0]); H.button('Confirm').click();`, [password]);
  }
  await waitCards(driver, 'the folder reloaded after switching Root Access', (c) => c.includes(mark));
}

const withApp = (username, fn) => withWorkspace({ xvfb, automation, server, username }, fn);

function seedHome(user) {
  const home = server.homes[user];
  fs.writeFileSync(path.join(home, 'hello.txt'), 'hello\n');
  fs.writeFileSync(path.join(home, "it's.txt"), 'quote\n');
  fs.mkdirSync(path.join(home, 'my dir'), { recursive: true });
  fs.mkdirSync(path.join(home, 'locked'), { recursive: true });
  fs.writeFileSync(path.join(home, 'locked', 'secret.txt'), 'root only\n');
  asRoot(`chown -R ${user}:${user} '${home}' && chown -R root:root '${home}/locked' && chmod 700 '${home}/locked'`);
  return home;
}

const HOME_CARDS = ['locked', 'my dir', 'hello.txt', "it's.txt"];

const only = process.env.TESSARON_E2E_ONLY;
const tests = [
  ['login user: browse, create, rename, delete and copy names with quotes; a root-only folder fails to load', async () => {
    const user = server.users.plain;
    const home = seedHome(user);
    await withApp(user, async (driver) => {
      await waitCards(driver, 'the home folder', (c) => HOME_CARDS.every((n) => c.includes(n)));
      assert.deepEqual(await cards(driver), HOME_CARDS);

      await addFolder(driver, "new 'one'");
      await waitCards(driver, 'the new folder', (c) => c.includes("new 'one'"));
      assert.ok(fs.statSync(path.join(home, "new 'one'")).isDirectory());
      await waitNotice(driver, 'Folder created');

      await renameItem(driver, "new 'one'", 'renamed $(id)');
      await waitCards(driver, 'the renamed folder', (c) => c.includes('renamed $(id)') && !c.includes("new 'one'"));
      assert.ok(fs.existsSync(path.join(home, 'renamed $(id)')));

      await deleteItem(driver, 'renamed $(id)');
      await waitCards(driver, 'the folder gone', (c) => !c.includes('renamed $(id)'));
      assert.ok(!fs.existsSync(path.join(home, 'renamed $(id)')));

      fs.writeFileSync(path.join(home, 'my dir', "it's inside"), 'copied\n');
      await clickOnCard(driver, 'my dir', 'Copy');
      await waitNotice(driver, 'my dir copied successfully');
      await waitCards(driver, 'the copy', (c) => c.includes('my dir_copy'));
      assert.equal(fs.readFileSync(path.join(home, 'my dir_copy', "it's inside"), 'utf8'), 'copied\n');

      await clickCard(driver, 'locked');
      await waitNotice(driver, `Failed to load "${home}/locked"`);
      assert.deepEqual(await cards(driver), ['locked', 'my dir', 'my dir_copy', 'hello.txt', "it's.txt"]);
    });
  }],

  ['copy: names holding each control byte are copied exactly, and a name with Ctrl-U runs nothing', async () => {
    const user = server.users.plain;
    const home = seedHome(user);
    const folder = path.join(home, 'ctl');
    fs.rmSync(folder, { recursive: true, force: true });
    fs.mkdirSync(folder);
    // Ctrl-U erases the typed line so far: typed raw, the rest of the name is a
    // command (a name cannot hold "/", so the marker is made in the home folder).
    const injection = 'report\x15cd;touch PWNED; #.pdf';
    const bytes = [...Array.from({ length: 31 }, (_, i) => i + 1), 0x7f];
    const names = [injection, ...bytes.map((b) => `c${b.toString(16).padStart(2, '0')}-${String.fromCharCode(b)}-'x.txt`)];
    names.forEach((name, i) => fs.writeFileSync(path.join(folder, name), `content ${i}\n`));
    asRoot(`chown -R ${user}:${user} '${folder}'`);
    const marker = path.join(home, 'PWNED');
    fs.rmSync(marker, { force: true });
    await withApp(user, async (driver) => {
      await clickCard(driver, 'ctl');
      await waitCards(driver, 'the control-byte names', (c) => names.every((n) => c.includes(n)));
      for (const [i, name] of names.entries()) {
        await clickOnCard(driver, name, 'Copy');
        const copy = path.join(folder, `${name}_copy`);
        await waitFor(`the copy of ${JSON.stringify(name)}`, () => {
          assert.ok(!fs.existsSync(marker), `copying ${JSON.stringify(name)} ran a command`);
          return fs.existsSync(copy) && fs.readFileSync(copy, 'utf8') === `content ${i}\n`;
        }, T);
      }
      await waitCards(driver, 'the copies listed', (c) => names.every((n) => c.includes(`${n}_copy`)));
    });
    assert.ok(!fs.existsSync(marker), 'a name made the shell run a command');
    assert.deepEqual(fs.readdirSync(folder).sort(), [...names, ...names.map((n) => `${n}_copy`)].sort());
  }],

  ['sudo with a password: a wrong then the right password; the password never reaches a command text', async () => {
    const user = server.users.pass;
    const home = seedHome(user);
    await withApp(user, async (driver) => {
      await waitCards(driver, 'the home folder', (c) => HOME_CARDS.every((n) => c.includes(n)));
      await switchRootAccess(driver, home, 'not-the-password');
      await clickCard(driver, 'locked');
      await waitNotice(driver, "Root listing failed: Directory listing failed (Incompatible 'ls' version)");

      await switchRootAccess(driver, home); // off
      await switchRootAccess(driver, home, server.sudoPassword);
      await clickCard(driver, 'locked');
      await waitCards(driver, 'the sudo listing', (c) => c.length === 1 && c[0] === 'secret.txt');

      await addFolder(driver, "made by 'root'");
      await waitNotice(driver, 'Folder created (sudo)');
      const made = fs.statSync(path.join(home, 'locked', "made by 'root'"));
      assert.equal(made.uid, 0);
    });
    const log = fs.readFileSync(server.log, 'utf8');
    // The server logs every command it runs; the sudo commands must be among them.
    assert.ok(log.includes("sudo -S -k -p ''"), 'the server log shows no command texts');
    assert.ok(!log.includes(server.sudoPassword), 'the sudo password appears in the server log');
    assert.ok(!log.includes('not-the-password'), 'the wrong password appears in the server log');
  }],

  ['passwordless sudo: unzip an upper-case .ZIP with a quote in its name', async () => {
    const user = server.users.nopass;
    const home = seedHome(user);
    const hasZip = asRoot('command -v zip >/dev/null && command -v unzip >/dev/null && echo yes || echo no').trim() === 'yes';
    if (!hasZip) return;
    asRoot(`cd '${home}' && echo inner > inner.txt && zip -q "it's.ZIP" inner.txt && rm inner.txt && chown ${user} "it's.ZIP"`);
    await withApp(user, async (driver) => {
      await waitCards(driver, 'the archive', (c) => c.includes("it's.ZIP"));
      await clickOnCard(driver, "it's.ZIP", 'Expand ZIP');
      await waitCards(driver, 'the unpacked folder', (c) => c.includes('it\'s'));
      assert.equal(fs.readFileSync(path.join(home, "it's", 'inner.txt'), 'utf8'), 'inner\n');
    });
  }],

  ['a folder tree goes up and comes back byte for byte', async () => {
    const user = server.users.plain;
    const home = seedHome(user);
    await withApp(user, async (driver, local) => {
      const src = path.join(local.root, 'tree');
      fs.mkdirSync(path.join(src, 'sub dir', 'deeper'), { recursive: true });
      const files = { 'a.bin': crypto.randomBytes(300 * 1024), 'sub dir/b.txt': Buffer.from("it's\n"),
        'sub dir/deeper/c.bin': crypto.randomBytes(70000), 'empty': Buffer.alloc(0) };
      for (const [rel, data] of Object.entries(files)) fs.writeFileSync(path.join(src, rel), data);
      await waitCards(driver, 'the home folder', (c) => c.includes('hello.txt'));
      const transfer = (event, payload) => driver.run(`
        const socket = window._appSocketProxy;
        return await new Promise((resolve) => {
          const done = (kind) => (p) => { socket.off('deployment-complete'); socket.off('deployment-error'); resolve(kind + ':' + p); };
          socket.on('deployment-complete', done('ok'));
          socket.on('deployment-error', done('error'));
          socket.emit(args[0], args[1]);
        });`, [event, payload]);
      const up = await transfer('upload-file', { localPath: src, currentPath: home, serviceName: 'Upload' });
      assert.equal(up.ok, 'ok:Upload success');
      const back = path.join(local.root, 'back');
      const down = await transfer('download-file', { remotePath: `${home}/tree`, localPath: back, serviceName: 'Download' });
      assert.equal(down.ok, 'ok:Download success');
      for (const [rel, data] of Object.entries(files)) {
        assert.ok(fs.readFileSync(path.join(home, 'tree', rel)).equals(data), `remote ${rel}`);
        assert.ok(fs.readFileSync(path.join(back, rel)).equals(data), `local ${rel}`);
      }
    });
  }],

  ['console: echo, Ctrl+F search, exit and Reconnect, a resize, and cat of 20 MiB while the page keeps answering', async () => {
    const user = server.users.plain;
    const home = seedHome(user);
    const line = 'x'.repeat(99) + '\n';
    fs.writeFileSync(path.join(home, 'big.txt'), line.repeat((20 * 1024 * 1024) / line.length));
    await withApp(user, async (driver) => {
      await waitFor('the Console tab', () => driver.exec(`${PAGE}
        const tab = [...document.querySelectorAll('.ant-tabs-tab-btn')].find((t) => t.textContent.includes('Console'));
        if (!tab) return false;
        tab.click();
        return true;`), T);
      // The bridge's window-wide listener map: opening a shell replaces the
      // emitter listeners of its key, never these.
      await driver.exec(`
        window.__term = '';
        const map = window._appSocketListeners;
        if (!map.has('terminal-shell-output')) map.set('terminal-shell-output', new Set());
        map.get('terminal-shell-output').add((c) => { window.__term = (window.__term + c.output).slice(-8192); });`);
      const screenText = () => driver.exec(`return window.__term;`);
      const type = async (text) => {
        await driver.exec(`document.querySelector('.xterm-helper-textarea').focus();`);
        const keys = [...text].flatMap((ch) => [{ type: 'keyDown', value: ch === '\n' ? '\uE007' : ch }, { type: 'keyUp', value: ch === '\n' ? '\uE007' : ch }]);
        await driver.request('POST', driver.s('/actions'), { actions: [{ type: 'key', id: 'kb', actions: keys }] });
      };
      // Keys typed before the shell is open are lost: type until the answer shows.
      await waitFor('the echo output', async () => {
        await type('echo hi-$((6*7))\n');
        return waitFor('hi-42', async () => /hi-42/.test(await screenText()), 3000).catch(() => false);
      }, 2 * T, 0).catch(async (e) => {
        const state = await driver.exec(`return { term: window.__term, focus: document.activeElement && document.activeElement.className, notices: window.__notices, logs: window.__logs };`);
        throw new Error(`${e.message}: ${JSON.stringify(state)}`);
      });
      // With the DOM renderer (no WebGL under Xvfb) the rows are text: the output reaches the screen
      // once the terminal has parsed it and drawn its next frame.
      await waitFor('hi-42 in the terminal rows', () => driver.exec(
        `const r = document.querySelector('.xterm-rows'); return !r || /hi-42/.test(r.textContent);`), T);

      const searchShown = () => driver.exec(`const i = document.querySelector('[data-testid=terminal-panel] input[placeholder="Search..."]'); return !!i && !!(i.offsetWidth || i.offsetHeight);`);
      const ctrlF = () => driver.request('POST', driver.s('/actions'), { actions: [{ type: 'key', id: 'kb', actions: [
        { type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'f' }, { type: 'keyUp', value: 'f' }, { type: 'keyUp', value: '\uE009' }] }] });
      await driver.exec(`document.querySelector('.xterm-helper-textarea').focus();`);
      await ctrlF();
      await waitFor('the search box', searchShown, T);
      await driver.exec(`document.querySelector('.xterm-helper-textarea').focus();`);
      await ctrlF();
      await waitFor('the search box to hide', async () => !(await searchShown()), T);

      await driver.exec(`window.__term = '';`);
      await type('exit\n');
      await waitFor('the Disconnected banner', () => driver.exec(`${PAGE} return !!H.button('Reconnect');`), T);
      await driver.exec(`${PAGE} H.button('Reconnect').click();`);
      await waitFor('the echo after reconnecting', async () => {
        await type('echo back-$((2*3))\n');
        return waitFor('back-6', async () => /back-6/.test(await screenText()), 3000).catch(() => false);
      }, 2 * T, 0);
      assert.equal(await driver.exec(`${PAGE} return !!H.button('Reconnect');`), false);

      await type('stty size\n');
      const before = await waitFor('stty size', async () => { return /(?:^|[\r\n])(\d+) (\d+)\r?\n/.exec(await screenText()); }, T);
      await driver.request('POST', driver.s('/window/rect'), { width: 900, height: 700 });
      // The new size travels window -> page -> core -> server with no sign on the page when it has
      // arrived: ask the shell again until it answers with the new size.
      let after = null;
      await waitFor('stty size after the resize', async () => {
        await driver.exec(`window.__term = '';`);
        await type('stty size\n');
        after = await waitFor('stty size', async () => /(?:^|[\r\n])(\d+) (\d+)\r?\n/.exec(await screenText()), T);
        return Number(after[2]) < Number(before[2]);
      }, T, 200).catch((e) => {
        throw new Error(`${e.message}: columns ${before[2]} -> ${after && after[2]}`);
      });
      assert.ok(Number(after[2]) < Number(before[2]), `columns ${before[2]} -> ${after[2]}`);

      await driver.exec(`window.__term = '';`);
      await type('cat big.txt; echo END-$((40+2))\n');
      let slowest = 0;
      await waitFor('the end of the flood', async () => {
        const t0 = Date.now();
        const text = await screenText();
        slowest = Math.max(slowest, Date.now() - t0);
        return /END-42/.test(text);
      }, 240000, 200);
      assert.ok(slowest < 10000, `the page did not answer for ${slowest} ms`);
      const shown = await driver.exec(`return !!document.querySelector('.xterm') && document.querySelector('[data-testid=console]') !== null;`);
      assert.ok(shown);
    });
  }],
];
await runTests(only ? tests.filter(([name]) => name.includes(only)) : tests);
server.stop();
