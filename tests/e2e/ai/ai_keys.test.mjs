// AI credentials in the real executable: saving keeps the key out of the
// page's database and puts it in the keyring; deleting removes both.
//   keyring_fixture.sh node ai_keys.test.mjs <tessaron-automation>

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { WebDriver, homeEnv, makeHome, runTests, startXvfb, waitFor } from '../lib/harness.mjs';
import { startFakeProvider } from './fake_provider.mjs';
import { chooseOption as chooseOption_, clickText as clickText_, readStore as readStore_, typeInto } from './lib/page.mjs';

const [automation] = process.argv.slice(2);
assert.ok(automation, 'usage: ai_keys.test.mjs <tessaron-automation>');
if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
  console.log('ok - skipped: no D-Bus session (run through keyring_fixture.sh)');
  process.exit(0);
}

const KEY = 'sk-e2e-' + Math.random().toString(36).slice(2);
const provider = await startFakeProvider({ models: ['fake-chat', 'text-embedding-3-small', 'fake-chat'] });
const xvfb = await startXvfb();
const home = makeHome('ai');
const env = homeEnv(home, { DISPLAY: xvfb.display, DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS });
const driver = await WebDriver.start(env);
await driver.newSession(automation);
await waitFor('the interface', async () => (await driver.exec('return document.readyState')) === 'complete');

const lookup = (id) => spawnSync('secret-tool', ['lookup', 'app', 'tessaron', 'credentialId', String(id)], { encoding: 'utf8' });
const pageText = () => driver.exec('return document.body.innerText');
const waitText = (text, ms = 30000) => waitFor(`"${text}"`, async () => (await pageText()).includes(text), ms);
const type = (el, text) => typeInto(driver, el, text);
const clickText = (css, text) => clickText_(driver, css, text);
const chooseOption = (css, title) => chooseOption_(driver, css, title);
const readStore = () => readStore_(driver, 'aiCredentials');

let savedId = null;

await runTests([
  ['saving a credential stores the key in the keyring and a record without it', async () => {
    await driver.exec("location.hash = '#/ai-keys'");
    await waitText('No AI credentials yet');
    await clickText('button', 'Add Credential');
    await waitText('Add AI Credential');
    await type(await driver.find('.ant-modal input[placeholder="e.g., Prod LLM, Personal Key"]'), 'Loopback');
    await chooseOption('.ant-modal #provider', 'OpenAI Compatible');
    await type(await driver.find('.ant-modal input[placeholder="https://api.example.com/v1"]'), provider.baseUrl);
    await type(await driver.find('.ant-modal input[placeholder="Paste your API key"]'), KEY);
    await waitFor('the model list', () => provider.requests.some((r) => r.url === '/v1/models' && r.auth === `Bearer ${KEY}`));
    await chooseOption('.ant-modal #model', 'fake-chat');
    await clickText('.ant-modal button', 'Save');
    await waitText('AI credential saved.');
    await waitText('OpenAI Compatible');

    const chats = provider.requests.filter((r) => r.url === '/v1/chat/completions');
    assert.equal(chats.length, 1, 'one test chat before saving');
    assert.equal(chats[0].body.model, 'fake-chat');

    const stored = await readStore();
    assert.equal(stored.length, 1);
    const [record] = stored;
    assert.equal(JSON.stringify(record).includes(KEY), false, 'key found in IndexedDB');
    assert.equal('apiKey' in record, false);
    assert.deepEqual({ name: record.name, provider: record.provider, model: record.model, baseUrl: record.baseUrl },
      { name: 'Loopback', provider: 'custom', model: 'fake-chat', baseUrl: provider.baseUrl });
    savedId = record.id;
    const secret = lookup(savedId);
    assert.equal(secret.status, 0, secret.stderr);
    assert.equal(secret.stdout.trim(), KEY);
  }],
  ['a chat turn through the page bridge reaches the provider and splits its reply', async () => {
    provider.push('Checking the kernel.\n```bash\nuname -a\n```');
    await driver.exec(`
      const s = window._appSocketProxy;
      const events = window.__aiEvents = [];
      for (const n of ['ai:status', 'ai:message', 'ai:require_command', 'ai:complete', 'ai:error']) s.on(n, (p) => events.push([n, p]));
      s.emit('ai:chat:start', { sessionId: 'ai-7', provider: 'custom', apiKey: arguments[0], baseUrl: arguments[1], model: 'fake-chat',
        messages: [{ role: 'system', content: 'rules' }, { role: 'user', content: 'which kernel?' }] });`, [KEY, provider.baseUrl]);
    const events = await waitFor('the end of the turn', async () => {
      const seen = await driver.exec('return window.__aiEvents');
      return seen.some((e) => e[0] === 'ai:complete' || e[0] === 'ai:error') && seen;
    });
    assert.deepEqual(events, [
      ['ai:status', { sessionId: 'ai-7', status: 'Thinking' }],
      ['ai:message', { sessionId: 'ai-7', role: 'assistant', content: 'Checking the kernel.' }],
      ['ai:require_command', { sessionId: 'ai-7', command: 'uname -a' }],
      ['ai:complete', { sessionId: 'ai-7', hasCommands: true }],
    ]);
    const last = provider.requests[provider.requests.length - 1];
    assert.equal(last.auth, `Bearer ${KEY}`);
    assert.deepEqual(last.body.messages, [{ role: 'system', content: 'rules' }, { role: 'user', content: 'which kernel?' }]);
  }],
  ['deleting the credential removes the secret too', async () => {
    assert.ok(savedId, 'needs the saved credential');
    await clickText('button', 'Delete');
    await clickText('.ant-popover button', 'OK');
    await waitText('No AI credentials yet');
    await waitFor('the secret to go', () => lookup(savedId).status !== 0);
    assert.deepEqual(await readStore(), []);
  }],
]);
await driver.stop();
await provider.stop();
process.exit(process.exitCode ?? 0);
