// The deployment wizard in the real executable against a loopback sshd: a
// static site ("Build Folder") and a Node.js app with the server's installed
// release and an environment variable are deployed to the end through the
// file browser's "file-manager" shell, with stand-ins for nvm, pm2 and serve,
// git pointed at local repositories and the release index served over HTTPS
// from loopback.
//   node deploy.test.mjs <tessaron-automation>

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { runTests, startXvfb, waitFor } from '../lib/harness.mjs';
import { T, serverOrSkip, withPageLogs, withWorkspace } from '../workspace/session.mjs';
import { stallState } from '../workspace/stall.mjs';
import { REPO_TOKEN, prepareDeployUser, startReleaseIndex } from './deploy_fixture.mjs';

const [automation] = process.argv.slice(2);
assert.ok(automation, 'usage: deploy.test.mjs <tessaron-automation>');
const server = await serverOrSkip(['/usr/bin/openssl']);
const user = server.users.nopass;
const account = prepareDeployUser(server, user);
const nodeVersion = process.version;
const index = await startReleaseIndex(server.root, [
  { version: 'v23.4.0', lts: false },
  { version: 'v22.12.0', lts: 'Jod', security: false },
  { version: nodeVersion, lts: 'Iron', security: true },
  { version: 'v18.20.5', lts: 'Hydrogen' },
]);
process.on('exit', () => index.stop());
const xvfb = await startXvfb();

async function waitForHomeListing(driver) {
  await waitFor('the listing of the home folder', () => driver.exec(`
    const fm = document.querySelector('[data-testid=file-manager]');
    return !!fm && [...fm.querySelectorAll('[data-testid=file-card]')].some((c) => c.textContent.includes('bin'));`), T, 200)
    .catch(async (e) => { throw new Error(await withPageLogs(driver, `${e.message}; ${stallState(server, driver)}`)); });
}

// Page helpers: the kit's inputs are React-controlled, so values go in through
// the native setter and an input event.
const setInput = (driver, placeholder, value) => driver.exec(`
  const el = [...document.querySelectorAll('.ant-modal input, .ant-modal textarea')].find((e) => e.placeholder === arguments[0]);
  if (!el) throw new Error('no input ' + arguments[0]);
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, arguments[1]);
  el.dispatchEvent(new Event('input', { bubbles: true }));`, [placeholder, value]);
const clickButton = (driver, text, scope = 'body') => driver.exec(`
  const b = [...document.querySelectorAll(arguments[1] + ' button')].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
  if (!b) return false;
  b.click();
  return true;`, [text, scope]);
/** Opens the select of the form item labelled `label` and answers the option texts in order. */
const openSelect = (driver, label) => driver.exec(`
  const item = [...document.querySelectorAll('.ant-modal .ant-form-item')].find((i) => i.querySelector('label')?.textContent.trim() === arguments[0]);
  item.querySelector('.ant-select-selector').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));`, [label]);
const optionTexts = (driver) => driver.exec(`
  return [...document.querySelectorAll('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option')].map((o) => o.textContent.trim());`);
const chooseOption = (driver, text) => driver.exec(`
  const o = [...document.querySelectorAll('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option')]
    .find((x) => x.textContent.trim().startsWith(arguments[0]));
  if (!o) return false;
  o.click();
  return true;`, [text]);

// The form stays in the page between openings; an opening resets it and then
// gives the name field the focus, so values typed after that stay.
const formOpened = (driver) => waitFor('the form opened', () => driver.exec(`
  const f = document.querySelector('[data-testid=application-form]');
  return !!f && f.checkVisibility() && document.activeElement?.placeholder === 'e.g., My Node.js App'`), T, 100);

async function deploy(driver, fill, { open = true } = {}) {
  if (open) {
    assert.ok(await waitFor('Add Application enabled', () => clickButton(driver, 'Add Application'), T));
    await formOpened(driver);
  }
  await fill();
  assert.ok(await clickButton(driver, 'Create', '.ant-modal-footer'));
  return waitForOutcome(driver);
}

/** The text of the "Deployment Logs" pane (the DOM renderer draws rows as text). */
const logText = (driver) => driver.exec(`return [...document.querySelectorAll('.ant-modal .xterm-rows > div')].map((r) => r.textContent).join('\\n')`);

async function waitForOutcome(driver) {
  const stepList = () => driver.exec(`return [...document.querySelectorAll('[data-step-id]')].map((s) => s.dataset.stepId + ':' + s.dataset.stepStatus)`);
  try {
    const outcome = await waitFor('the end of the run', () =>
      driver.exec(`return document.querySelector('[data-testid=deployment-outcome]')?.textContent ?? null`), 180000, 250);
    return { outcome, steps: await stepList() };
  } catch (e) {
    throw new Error(`${e.message}; steps: ${(await stepList()).join(' ')}; log:\n${await logText(driver)}`);
  }
}

const withApp = (fn) => withWorkspace({
  xvfb, automation, server, username: user, homeName: 'deploy',
  env: { TESSARON_NODE_RELEASE_INDEX_URL: index.url, TESSARON_NODE_RELEASE_INDEX_CA: index.ca },
}, async (driver) => {
  await waitForHomeListing(driver);
  await fn(driver);
});

const cardNames = (driver) => driver.exec(`
  return [...document.querySelectorAll('[data-testid=file-manager] [data-testid=file-card]')].map((c) => c.textContent)`);

await runTests([
  ['a static site without a release from an address with a token: every step ends, serve is found, pm2 starts it, ' +
   'the listing reloads; the token never reaches the shell history', async () => {
    fs.rmSync(`${account.home}/.bash_history`, { force: true });
    await withApp(async (driver) => {
      const { outcome, steps } = await deploy(driver, async () => {
        await setInput(driver, 'e.g., My Node.js App', 'Site');
        await setInput(driver, 'https://github.com/username/repository', `https://deploy:${REPO_TOKEN}@github.com/acme/site.git`);
        await openSelect(driver, 'Application Type');
        assert.ok(await waitFor('the type option', () => chooseOption(driver, 'Build Folder'), T));
        await setInput(driver, 'npm start', 'serve -s . -l 3000');
      });
      assert.equal(outcome, 'Deployment Completed Successfully ✅', steps.join(' '));
      assert.deepEqual(steps, ['check-git', 'check-nvm', 'check-serve-version', 'clone', 'check-target-folder', 'check-PM2', 'pm2-start', 'pm2-save']
        .map((id) => `${id}:finished`));
      assert.equal(account.read('development-site/index.html'), '<h1>site</h1>\n');
      const calls = account.read('pm2.calls').trim().split('\n');
      assert.deepEqual(calls, [
        `${user} start|serve -s . -l 3000|--name|development-site|`,
        `${user} save|`,
        `root startup|systemd|-u|${user}|--hp|${account.home}|`,
      ]);
      // Only the form's probe of installed releases: no release chosen, no nvm use.
      assert.equal(account.read('nvm.calls'), 'nvm ls\n');
      assert.ok(await clickButton(driver, 'Close', '.ant-modal-footer'));
      await waitFor('the form closed and the new folder listed', async () =>
        (await driver.exec(`return !document.querySelector('[data-testid=application-form]')?.checkVisibility?.()`)) &&
        (await cardNames(driver)).some((n) => n.includes('development-site')), T, 200);
    });
    // The shells ended with the app; bash writes its history as it exits.
    await waitFor('the shells of the run to end', () => spawnSync('pgrep', ['-u', user, 'bash']).status === 1, T, 200);
    assert.ok(!account.read('.bash_history').includes(REPO_TOKEN), 'the token is in ~/.bash_history');
  }],

  ['a Node.js app on the installed release: releases from the index, the installed one first, .env private and exact', async () => {
    for (const f of ['pm2.calls', 'nvm.calls']) fs.rmSync(`${account.home}/${f}`, { force: true });
    await withApp(async (driver) => {
      const { outcome, steps } = await deploy(driver, async () => {
        await setInput(driver, 'e.g., My Node.js App', 'My API');
        await setInput(driver, 'https://github.com/username/repository', 'https://github.com/acme/api');
        await openSelect(driver, 'Environment');
        assert.ok(await waitFor('the environment option', () => chooseOption(driver, 'Production'), T));
        // The release choice is enabled as soon as the shell echoes the nvm
        // probe; the installed releases are marked (and moved first) when its
        // answer comes, which a busy server can make a while later.
        await waitFor('the release list', () => driver.exec(`
          return !document.querySelector('.ant-modal .ant-select-disabled')`), T, 200);
        await openSelect(driver, 'Node.js Version');
        const options = await waitFor('the options, the installed release marked', async () => {
          const o = await optionTexts(driver);
          return o.length === 3 && o.some((t) => t.includes('Default')) ? o : null;
        }, T, 200);
        assert.deepEqual(options.map((o) => o.replace(/\s+/g, ' ')), [
          `${nodeVersion} (Iron 🛡️)Default`, 'v22.12.0 (Jod)', 'v18.20.5 (Hydrogen)',
        ]);
        assert.ok(await chooseOption(driver, nodeVersion));
        assert.ok(await clickButton(driver, 'Add Environment Variable', '.ant-modal'));
        await setInput(driver, 'KEY', 'API_TOKEN');
        await setInput(driver, 'value', `t0k"en $HOME 'x'`);
      });
      assert.equal(outcome, 'Deployment Completed Successfully ✅', steps.join(' '));
      assert.deepEqual(steps.map((s) => s.split(':')[0]), ['check-git', 'check-nvm', 'check-node-version', 'select-node-version',
        'clone', 'check-target-folder', 'env', 'install', 'check-PM2', 'pm2-start', 'pm2-save']);
      assert.ok(index.requests.includes('/dist/index.json'));
      const folder = 'production-my-api';
      assert.equal(account.read(`${folder}/.env`), `API_TOKEN=t0k'en $HOME 'x'\n`);
      assert.equal(account.stat(`${folder}/.env`).mode & 0o777, 0o600);
      assert.ok(account.read(`${folder}/package-lock.json`).includes('"name": "api"'), 'npm install ran in the clone');
      assert.match(account.read('nvm.calls'), new RegExp(`nvm use ${nodeVersion.replaceAll('.', '\\.')}\\n`));
      assert.equal(account.read('pm2.calls').split('\n')[0], `${user} start|npm start|--name|${folder}|`);
    });
  }],

  ['a step that never ends is aborted with Ctrl-C; a failing clone stops the run; after a failure the form stays open', async () => {
    fs.rmSync(`${account.home}/pm2.calls`, { force: true });
    await withApp(async (driver) => {
      assert.ok(await waitFor('Add Application enabled', () => clickButton(driver, 'Add Application'), T));
      await formOpened(driver);
      await setInput(driver, 'e.g., My Node.js App', 'Hang');
      await setInput(driver, 'https://github.com/username/repository', 'https://github.com/acme/api');
      await setInput(driver, 'npm install', 'sleep infinity');
      assert.ok(await clickButton(driver, 'Create', '.ant-modal-footer'));
      await waitFor('the hanging step', () => driver.exec(`return !!document.querySelector('[data-step-id=install][data-step-status=processing]')`), T, 200);
      // The step shows as running once its line is typed; Ctrl-C can only interrupt it once the
      // shell has started it, which a busy server can make a while later.
      await waitFor('the sleep running', () => spawnSync('pgrep', ['-u', user, '-f', 'sleep infinity']).status === 0, T, 200);
      assert.equal(await clickButton(driver, 'Close', '.ant-modal-footer'), false, 'no Close while a step runs');
      assert.ok(await clickButton(driver, 'Abort', '.ant-modal-footer'));
      const aborted = await waitForOutcome(driver);
      assert.equal(aborted.outcome, 'Deployment Failed with Errors ❌');
      assert.ok(aborted.steps.includes('install:error') && aborted.steps.includes('pm2-start:pending'), aborted.steps.join(' '));
      await waitFor('the interrupted sleep gone', () => spawnSync('pgrep', ['-u', user, '-f', 'sleep infinity']).status === 1, T, 200);
      assert.ok(await clickButton(driver, 'Close', '.ant-modal-footer'));
      await waitFor('the progress closed', () => driver.exec(`return !document.querySelector('[data-testid=deployment-outcome]')`), T);

      // The form is still open with its values; another repository that does not exist.
      const failed = await deploy(driver, () => setInput(driver, 'https://github.com/username/repository', 'https://github.com/acme/missing'), { open: false });
      assert.equal(failed.outcome, 'Deployment Failed with Errors ❌');
      assert.ok(failed.steps.includes('clone:error') && failed.steps.includes('check-target-folder:pending'), failed.steps.join(' '));
      assert.ok(await clickButton(driver, 'Close', '.ant-modal-footer'));
      await waitFor('the form still open', () => driver.exec(`
        const f = document.querySelector('[data-testid=application-form]');
        return !!f && f.checkVisibility() && !document.querySelector('[data-testid=deployment-outcome]')`), T);
      assert.equal(account.read('pm2.calls'), '', 'nothing was started');
    });
  }],
]);
server.stop();
index.stop();
