// The assistant beside the console in the real executable, with a private
// keyring holding the credential's key, a loopback stand-in as the provider
// and a loopback sshd as the server:
// - a confirmed command runs on the server and its real output, with the
//   server's facts, goes back to the model; a cancelled one never runs;
// - a reply's link opens outside the app and its images are never fetched;
// - the conversation survives a restart; New clears it; a command cut off by
//   closing the app comes back as interrupted;
// - under Auto-Run every command of a reply runs and all outputs go back in
//   one request; after Stop a late reply is ignored; Export saves the
//   conversation through the save dialog.
//   keyring_fixture.sh node agent_panel.test.mjs <tessaron-automation>

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { WebDriver, homeEnv, makeHome, openedLinks, runTests, sleep, startXvfb, waitFor } from '../lib/harness.mjs';
import { serverOrSkip } from '../workspace/session.mjs';
import { answerDialog } from './lib/native_dialog.mjs';
import { startFakeProvider } from './fake_provider.mjs';
import { invoke, putRecords, readStore, typeInto } from './lib/page.mjs';

const [automation] = process.argv.slice(2);
assert.ok(automation, 'usage: agent_panel.test.mjs <tessaron-automation>');
if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
  console.log('ok - skipped: no D-Bus session (run through keyring_fixture.sh)');
  process.exit(0);
}
const server = await serverOrSkip();
const provider = await startFakeProvider();
const xvfb = await startXvfb();
// One home for both runs of the app: its web data (the page's database) and
// its known hosts survive the restart.
const home = makeHome('ai-agent');
const env = homeEnv(home, { DISPLAY: xvfb.display, TESSARON_TEST_HOME: home.HOME, DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS });

// Deadlines are generous: CI machines run these with two cores under load.
const T = 60000;
const USER = server.users.plain;
const SERVER_ID = 1;
const CREDENTIAL_ID = 1700000000123;
const KEY = 'sk-agent-' + Math.random().toString(36).slice(2);
// The server is this machine in another mount namespace: the same kernel and host name.
const UNAME = spawnSync('uname', ['-a'], { encoding: 'utf8' }).stdout.trim();
const TASK1 = 'Which kernel does this server run?';
const TASK2 = 'Copy the host name file into my home folder.';
const TASK3 = 'Look for the agent folder and tell me who I am.';
// The final answer also carries what a prompt-injected reply could use: a
// link, a Markdown image and raw HTML, all aimed at the stand-in.
const ORIGIN = new URL(provider.baseUrl).origin;
const NOTES = `${ORIGIN}/notes?kernel=1`;
const FINAL = 'The server runs **Linux**; nothing else to check.\n\n' +
  `See [kernel notes](${NOTES}). ![chart](${ORIGIN}/leak-md.png?d=secret)\n\n` +
  `<img src="${ORIGIN}/leak-html.png" onerror="window.__pwned = 1">`;
const PROPOSAL2 = 'I will copy the file first.';
const CANCELLED = '⏹️ Command execution cancelled by user.';
const PROMPT_START = 'You are an expert DevOps Autonomous Agent embedded inside Tessaron — a professional server management tool.';
const ANALYZE = 'Analyze this output. If the task is complete, provide a final summary. If more steps are needed, continue with the next command.';

const chats = () => provider.requests.filter((r) => r.method === 'POST' && r.url === '/v1/chat/completions');
const strip = (messages) => messages.map(({ role, content }) => ({ role, content }));

let driver = null;

async function startApp() {
  driver = await WebDriver.start(env);
  await driver.newSession(automation);
  await waitFor('the interface', async () => (await driver.exec('return document.readyState')) === 'complete', T);
  // Page log lines are kept for diagnosis; any line holding the API key is counted.
  await driver.exec(`
    window.__logs = [];
    window.__keyLogged = [];
    for (const level of ['log', 'info', 'debug', 'warn', 'error']) {
      const original = console[level].bind(console);
      console[level] = (...a) => {
        const line = a.map((x) => { try { return typeof x === 'string' ? x : JSON.stringify(x); } catch { return String(x); } }).join(' ');
        if (line.includes(arguments[0])) window.__keyLogged.push(level);
        window.__logs.push(level + ' ' + line.slice(0, 300));
        if (window.__logs.length > 200) window.__logs.shift();
        original(...a);
      };
    }`, [KEY]);
}
const keyLogged = () => driver.exec('return window.__keyLogged');

const panelText = () => driver.exec(`return document.querySelector('[data-testid=ai-agent-panel]')?.innerText ?? ''`);
const status = () => driver.exec(`return document.querySelector('[data-testid=ai-agent-panel] [data-testid=agent-status]')?.textContent.trim() ?? ''`);

/** Waits for `fn`; on a time-out the error carries what the panel showed and logged. */
async function expect(what, fn, ms = T) {
  try {
    return await waitFor(what, fn, ms, 100);
  } catch (e) {
    const state = await driver.exec(`const s = document.querySelector('[data-testid=ai-agent-panel] [data-virtuoso-scroller]');
      return { list: s && [s.scrollTop, s.scrollHeight, s.clientHeight], logs: (window.__logs || []).slice(-40) };`).catch(() => ({}));
    throw new Error(`${e.message}\npanel: ${JSON.stringify(await panelText().catch(() => ''))}\n${JSON.stringify(state)}`);
  }
}
const expectText = (text) => expect(`the panel to show ${JSON.stringify(text)}`, async () => (await panelText()).includes(text));
const expectStatus = (word) => expect(`the status "${word}"`, async () => (await status()) === word);

/** Types into the console's terminal until `expected` shows in its output. */
async function typeInTerminal(line, expected) {
  await driver.exec(`
    window.__term = '';
    const map = window._appSocketListeners;
    if (!map.has('terminal-shell-output')) map.set('terminal-shell-output', new Set());
    map.get('terminal-shell-output').add((c) => { window.__term = (window.__term + c.output).slice(-8192); });`);
  const keys = [...line, '\uE007'].flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]);
  // Keys typed before the shell reads them may be lost: type until the answer shows.
  await expect(`${JSON.stringify(expected)} in the terminal`, async () => {
    await driver.exec(`document.querySelector('[data-testid=console] .xterm-helper-textarea').focus();`);
    await driver.request('POST', driver.s('/actions'), { actions: [{ type: 'key', id: 'kb', actions: keys }] });
    return waitFor('the output', async () => (await driver.exec('return window.__term')).includes(expected), 3000).catch(() => false);
  });
}

/** Opens the server's workspace, its Console tab and the assistant beside it. */
async function openPanel(inTerminal = async () => {}) {
  await driver.exec(`location.hash = '#/instance/' + arguments[0]`, [SERVER_ID]);
  await expect('the Console tab', () => driver.exec(`
    const tab = [...document.querySelectorAll('.ant-tabs-tab-btn')].find((t) => t.textContent.includes('Console'));
    if (!tab) return false;
    tab.click();
    return true;`));
  await expect('the console shell', () => driver.exec(`return window.__logs.some((l) => l.includes('[Console] Interactive shell connected.'))`));
  await inTerminal();
  await expect('the AI Assistant button', () => driver.exec(`
    const b = document.querySelector('[data-testid=console] button[title="Open AI"]');
    if (!b || b.disabled) return false;
    b.click();
    return true;`));
  await expect('the agent panel', () => driver.exec(`return !!document.querySelector('[data-testid=ai-agent-panel]')`));
  // The first stored credential is chosen.
  await expect('the credential', () => driver.exec(
    `return document.querySelector('[data-testid=ai-agent-panel] .ant-select-selection-item')?.textContent === 'Loopback'`));
}

/** Puts `text` into the input and sends it with the Send button, or with Enter. */
async function send(text, { enter = false } = {}) {
  // The value is set the way React reads typing: the terminal takes the focus
  // when its shell connects, and keys typed meanwhile would land there.
  await driver.exec(`
    const area = document.querySelector('[data-testid=ai-agent-panel] textarea');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, arguments[0]);
    area.dispatchEvent(new Event('input', { bubbles: true }));`, [text]);
  await expect('the Send button', () => driver.exec(`
    const b = document.querySelector('[data-testid=ai-agent-panel] button[aria-label=Send]');
    if (!b || b.disabled) return false;
    if (!arguments[0]) b.click();
    return true;`, [enter]));
  if (enter) await typeInto(driver, await driver.find('[data-testid=ai-agent-panel] textarea'), '\uE007');
}

/** The pending confirmation card's text, once there is one. */
const card = () => expect('a confirmation card', () => driver.exec(
  `const c = document.querySelector('[data-testid=ai-agent-panel] [data-testid=confirmation-card]'); return c ? c.innerText : null;`));

const clickCardButton = (label) => expect(`"${label}" on the card`, () => driver.exec(`
  const c = document.querySelector('[data-testid=ai-agent-panel] [data-testid=confirmation-card]');
  const b = c && [...c.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0]);
  if (!b) return false;
  b.click();
  return true;`, [label]));

await startApp();
// The saved server, and a "custom" credential pointing at the stand-in; its
// key goes to the keyring the way the key pages store it.
await putRecords(driver, 'connections', [
  { id: SERVER_ID, serverName: 'agent-test', ipAddress: server.host, username: USER, connectionType: 'ssh', pemKeyPath: server.keyPath },
]);
await invoke(driver, 'ai_store_key', { credentialId: String(CREDENTIAL_ID), key: KEY });
await putRecords(driver, 'aiCredentials', [
  { id: CREDENTIAL_ID, name: 'Loopback', provider: 'custom', baseUrl: provider.baseUrl, model: 'fake-chat', createdAt: new Date(CREDENTIAL_ID).toISOString() },
]);

await runTests([
  ['a confirmed command runs on the server and its real output goes back to the model', async () => {
    provider.push('```bash\nuname -a\n```');
    provider.push(FINAL);
    await openPanel(() => typeInTerminal('echo agent-marker-$((6*7))', 'agent-marker-42'));
    await expectText("Ask me anything about your server.");
    await send(TASK1);

    const text = await card();
    for (const part of ['Action Required', 'Safe', '✅', 'The AI wants to run:', 'uname -a']) assert.ok(text.includes(part), `card lacks ${part}: ${text}`);
    // The first card of a reply waits under "Thinking", and nothing has run yet.
    assert.equal(await status(), 'Thinking');
    const [first] = chats();
    assert.equal(chats().length, 1);
    assert.equal(first.auth, `Bearer ${KEY}`, 'the key read from the keyring at send time');
    assert.equal(first.body.model, 'fake-chat');
    assert.equal(first.body.messages[0].role, 'system');
    assert.ok(first.body.messages[0].content.startsWith(PROMPT_START));
    assert.deepEqual(first.body.messages.slice(1), [{ role: 'user', content: TASK1 }]);

    await clickCardButton('Run Command');
    await expect('the second request', () => chats().length === 2);
    const second = chats()[1].body.messages;
    assert.equal(second[0].role, 'system');
    // A fresh system prompt with the facts gathered on the server.
    assert.ok(second[0].content.startsWith(PROMPT_START));
    assert.ok(second[0].content.includes(
      `DO NOT open a text editor.\n\n## SERVER CONTEXT (Live Data)\nOS: ${UNAME}\n\nUser: ${USER}\n\nWorking Dir: ${server.homes[USER]}\n\nDisk:\n`),
    second[0].content.slice(-800));
    // With the terminal's recent lines, the command typed there among them.
    const recent = second[0].content.split('\n\nRecent Terminal (last 15 lines):\n')[1];
    assert.ok(recent !== undefined && recent.includes('agent-marker-42'), second[0].content.slice(-800));
    assert.ok(recent.split('\n').length <= 15 && recent.split('\n').every((l) => l.trim() !== ''), recent);
    // The shell's prompt switches and titles are not text for the model.
    assert.ok(!recent.includes('\x1b'), JSON.stringify(recent));
    assert.deepEqual(strip(second.slice(1)), [
      { role: 'user', content: TASK1 },
      { role: 'assistant', content: '```bash\nuname -a\n```' },
      { role: 'user', content: `Command Output:\n\`\`\`\n${UNAME}\n\`\`\`\n\n${ANALYZE}` },
    ]);

    // The reply without a command ends the run and shows in the conversation.
    await expectStatus('Done');
    await expectText('The server runs Linux; nothing else to check.');
    assert.equal(await driver.exec(`return [...document.querySelectorAll('[data-testid=ai-agent-panel] strong')].some((s) => s.textContent === 'Linux')`), true);
    const cmdCard = await driver.exec(`const c = document.querySelector('[data-testid=ai-agent-panel] [data-testid=command-card]'); return c && { status: c.dataset.status, text: c.innerText };`);
    assert.equal(cmdCard?.status, 'success', JSON.stringify(cmdCard));
    // The summary is a line of text, so the page shows a run of blanks as one
    // (uname pads a day of one digit: "Jan  1").
    const oneBlank = (t) => t.replace(/[ \t]+/g, ' ');
    assert.ok(cmdCard.text.includes('Completed') && cmdCard.text.includes('uname -a') &&
      oneBlank(cmdCard.text).includes(oneBlank(UNAME.slice(0, 60))), cmdCard.text);
    assert.equal(chats().length, 2, 'no request after the final answer');
    // The terminal view shows what the agent ran (rows are text with the DOM renderer).
    const rows = await driver.exec(`const r = document.querySelector('[data-testid=console] .xterm-rows'); return r ? r.textContent : null;`);
    if (rows !== null) assert.ok(rows.includes('[AI Agent] Running: uname -a'), rows.slice(-500));
    assert.deepEqual(await keyLogged(), [], 'the API key in a page log line');
  }],

  ['a link in a reply opens in the system browser; its images are never fetched', async () => {
    assert.equal(await driver.exec(`return document.querySelectorAll('[data-testid=ai-agent-panel] img').length`), 0);
    assert.equal(await driver.exec('return window.__pwned'), null);
    const pageUrl = await driver.url();
    await expect('the link', () => driver.exec(`
      const a = [...document.querySelectorAll('[data-testid=ai-agent-panel] a')].find((x) => x.textContent === 'kernel notes');
      if (!a) return false;
      a.click();
      return true;`));
    await expect('the URL handler', () => openedLinks(home).includes(NOTES));
    assert.equal(await driver.url(), pageUrl, 'the web view navigated');
    assert.deepEqual(provider.requests.filter((r) => r.url.startsWith('/leak') || r.url.startsWith('/notes')), []);
  }],

  ['a cancelled command never runs and nothing more is sent', async () => {
    const target = path.join(server.homes[USER], 'copied-by-agent');
    provider.push(`${PROPOSAL2}\n\`\`\`bash\ncp /etc/hostname ~/copied-by-agent\n\`\`\``);
    await send(TASK2);
    const text = await card();
    for (const part of ['Medium Risk', '⚡', 'cp /etc/hostname ~/copied-by-agent']) assert.ok(text.includes(part), `card lacks ${part}: ${text}`);
    await expectText(PROPOSAL2);

    // A later prompt sends the whole conversation once, after a fresh system
    // prompt, without cards or context lines.
    assert.equal(chats().length, 3);
    const third = chats()[2].body.messages;
    assert.ok(third[0].role === 'system' && third[0].content.startsWith(PROMPT_START));
    assert.deepEqual(strip(third.slice(1)), [
      { role: 'user', content: TASK1 },
      { role: 'assistant', content: '```bash\nuname -a\n```' },
      { role: 'user', content: `Command Output:\n\`\`\`\n${UNAME}\n\`\`\`\n\n${ANALYZE}` },
      { role: 'assistant', content: FINAL },
      { role: 'user', content: TASK2 },
    ]);

    await clickCardButton('Cancel');
    await expectText(CANCELLED);
    await expectStatus('Idle');
    assert.equal(await driver.exec(`return !!document.querySelector('[data-testid=ai-agent-panel] [data-testid=confirmation-card]')`), false);
    // Commands on one session run one at a time: once this one is back, a
    // command the Cancel had wrongly started has ended too.
    await invoke(driver, 'ssh_execute_command', { sessionId: 'main-connection', command: 'true' });
    assert.equal(fs.existsSync(target), false, 'the cancelled command ran');
    assert.equal(chats().length, 3, 'a request after Cancel');
    const rows = await driver.exec(`const r = document.querySelector('[data-testid=console] .xterm-rows'); return r ? r.textContent : null;`);
    if (rows !== null) assert.ok(!rows.includes('Running: cp'), rows.slice(-500));
  }],

  ['the conversation is still there after the app restarts', async () => {
    // The history is written after 2 s of quiet.
    const saved = await expect('the stored history', async () => {
      const rows = await readStore(driver, 'aiChatHistory');
      const rec = rows.find((r) => String(r.instanceId) === String(SERVER_ID));
      return rec && rec.messages.some((m) => m.content === CANCELLED) ? rec : null;
    });
    const shape = saved.messages.filter((m) => m.type !== 'context_info').map((m) => [m.role, m.type ?? '', m.content ?? m.command]);
    assert.deepEqual(shape, [
      ['user', '', TASK1],
      ['assistant', 'command_execution', 'uname -a'],
      ['user', '', `Command Output:\n\`\`\`\n${UNAME}\n\`\`\`\n\n${ANALYZE}`],
      ['assistant', '', FINAL],
      ['user', '', TASK2],
      ['assistant', '', PROPOSAL2],
      ['assistant', '', CANCELLED],
    ]);
    // The facts were gathered long before the second prompt: its context line is there.
    const task2At = saved.messages.findIndex((m) => m.content === TASK2);
    assert.deepEqual(saved.messages[task2At + 1] && [saved.messages[task2At + 1].type, saved.messages[task2At + 1].content],
      ['context_info', `OS: ${UNAME.split('\n')[0]} • User: ${USER} • Dir: ${server.homes[USER]}`]);

    await driver.stop();
    await startApp();
    await openPanel();
    await expectText(CANCELLED);
    await expectText(PROPOSAL2);
    await expectStatus('Idle');
    // The list is virtualised: scroll to its top for the first entries.
    await expect('the first entries', async () => {
      await driver.exec(`const s = document.querySelector('[data-testid=ai-agent-panel] [data-virtuoso-scroller]'); if (s) s.scrollTop = 0;`);
      const t = await panelText();
      return t.includes(TASK1) && t.includes('Completed') && t.includes('uname -a');
    });
    assert.equal(await driver.exec(`return !!document.querySelector('[data-testid=ai-agent-panel] [data-testid=confirmation-card]')`), false);
    assert.equal(chats().length, 3, 'reopening sends nothing');
  }],

  ['New starts afresh; a prompt sent with Enter under Auto-Run runs every command of the reply, a failure with its error text, and all go back in one request', async () => {
    await expect('the New button', () => driver.exec(`
      const b = [...document.querySelectorAll('[data-testid=ai-agent-panel] button')].find((x) => x.textContent.trim() === 'New');
      if (!b || b.disabled) return false;
      b.click();
      return true;`));
    await expectText('Ask me anything about your server.');
    await expect('the stored history to go', async () =>
      !(await readStore(driver, 'aiChatHistory')).some((r) => String(r.instanceId) === String(SERVER_ID)));

    await driver.exec(`document.querySelector('[data-testid=ai-agent-panel] button[role=switch]').click()`);
    await expect('Auto-Run on', () => driver.exec(
      `return document.querySelector('[data-testid=ai-agent-panel] button[role=switch]').getAttribute('aria-checked') === 'true'`));
    const before = chats().length;
    provider.push('Two checks.\n```bash\nls /no-such-dir-agent\n```\n```sh\nwhoami\n```');
    provider.push('Checked.');
    await send(TASK3, { enter: true });
    await expectStatus('Done');
    await expectText('Checked.');

    assert.equal(chats().length, before + 2, 'one request for the prompt, one for both outputs');
    const next = chats()[before + 1].body.messages;
    assert.equal(next[0].role, 'system');
    const failed = next[4];
    assert.equal(failed.role, 'user');
    // The remote error text reaches the model, framed as a failure.
    assert.match(failed.content, /^Command Failed\. Error:\n```\nls: cannot access '\/no-such-dir-agent': No such file or directory\n```\n\nAnalyze this error\. Try to fix it or use an alternative approach\.$/);
    assert.deepEqual(strip(next.slice(1)), [
      { role: 'user', content: TASK3 },
      { role: 'assistant', content: 'Two checks.' },
      { role: 'assistant', content: '```bash\nls /no-such-dir-agent\n```' },
      { role: 'user', content: failed.content },
      { role: 'assistant', content: '```bash\nwhoami\n```' },
      { role: 'user', content: `Command Output:\n\`\`\`\n${USER}\n\`\`\`\n\n${ANALYZE}` },
    ]);
    // The cards as stored (the list shows only what is in view).
    const saved = await expect('the stored history', async () => {
      const rec = (await readStore(driver, 'aiChatHistory')).find((r) => String(r.instanceId) === String(SERVER_ID));
      return rec && rec.messages.some((m) => m.content === 'Checked.') ? rec : null;
    });
    assert.ok(!saved.messages.some((m) => m.type === 'command_confirmation'), 'a confirmation card under Auto-Run');
    assert.deepEqual(await keyLogged(), [], 'the API key in a page log line');
    assert.deepEqual(saved.messages.filter((m) => m.type === 'command_execution').map((m) => [m.command, m.status, m.summary]), [
      ['ls /no-such-dir-agent', 'error', "ls: cannot access '/no-such-dir-agent': No such file or directory"],
      ['whoami', 'success', USER],
    ]);
  }],

  ['Export saves the conversation where the user chooses, however long the dialog stays open', async () => {
    const target = path.join(home.root, 'chat-export.json');
    const shown = (await readStore(driver, 'aiChatHistory')).find((r) => String(r.instanceId) === String(SERVER_ID)).messages;
    await expect('the Export button', () => driver.exec(`
      const b = [...document.querySelectorAll('[data-testid=ai-agent-panel] button')].find((x) => x.textContent.trim() === 'Export');
      if (!b || b.disabled) return false;
      b.click();
      return true;`));
    // The user takes a moment to choose a place.
    await answerDialog(xvfb.display, 'Save File');
    await sleep(1500);
    await answerDialog(xvfb.display, 'Save File', 'ctrl+a', { type: target }, 'Return');
    const text = await expect('the exported file', () => {
      const t = fs.existsSync(target) ? fs.readFileSync(target, 'utf8') : '';
      return t.endsWith('}') ? t : null;
    });
    const saved = JSON.parse(text);
    assert.equal(text, JSON.stringify(saved, null, 2));
    assert.match(saved.meta.ts, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.deepEqual({ ...saved.meta, ts: 'x' },
      { ts: 'x', provider: 'custom', model: 'fake-chat', maxIterations: 25, iterationsUsed: 1, status: 'Completed' });
    assert.deepEqual(saved.messages, shown);
  }],

  ['a command still running when the app closes comes back as interrupted', async () => {
    // Auto-Run is still on: the command starts at once. It never ends by itself, so it is still running
    // when the app closes however slow the close is; closing ends it on the server.
    provider.push('Waiting a while.\n```bash\nsleep infinity\n```');
    await send('Wait for a while.');
    await expect('the running card to be stored', async () => {
      const rec = (await readStore(driver, 'aiChatHistory')).find((r) => String(r.instanceId) === String(SERVER_ID));
      return rec && rec.messages.some((m) => m.type === 'command_execution' && m.command === 'sleep infinity' && m.status === 'running');
    });
    const requests = chats().length;
    await driver.stop();
    await startApp();
    await openPanel();
    await expectText('Execution Interrupted');
    await expectStatus('Idle');
    // The stored conversation mounts in a virtual list that lays its rows out over a few frames.
    let last = null;
    await expect('the interrupted command card', async () => {
      last = await driver.exec(`
        const cards = [...document.querySelectorAll('[data-testid=ai-agent-panel] [data-testid=command-card]')];
        const c = cards[cards.length - 1];
        return c && { status: c.dataset.status, text: c.innerText };`);
      return last?.text?.includes('sleep infinity');  // the card names the interrupted command
    });
    assert.equal(last.status, 'error', JSON.stringify(last));
    assert.ok(last.text.includes('Failed'), last.text);
    assert.equal(chats().length, requests, 'reopening sends nothing');
  }],

  ['Stop while a request is out: the late reply adds nothing and runs nothing', async () => {
    const target = path.join(server.homes[USER], 'made-after-stop');
    await driver.exec(`document.querySelector('[data-testid=ai-agent-panel] button[role=switch]').click()`);
    await expect('Auto-Run on', () => driver.exec(
      `return document.querySelector('[data-testid=ai-agent-panel] button[role=switch]').getAttribute('aria-checked') === 'true'`));
    const before = chats().length;
    provider.push({ content: 'Too late.\n```bash\ntouch ~/made-after-stop\n```', delayMs: 2000 });
    const answeredBefore = provider.answered();
    await send('Make a file.');
    await expect('the request', () => chats().length === before + 1);
    await expect('the Stop button', () => driver.exec(`
      const b = document.querySelector('[data-testid=ai-agent-panel] button[aria-label=Stop]');
      if (!b) return false;
      b.click();
      return true;`));
    await expectStatus('Idle');
    // The assistant toggle is free again once the run is over (the panel
    // tells the console in an effect after the status has rendered).
    await expect('the "Close AI" toggle enabled', () => driver.exec(
      `return document.querySelector('[data-testid=console] button[title="Close AI"]').disabled === false`));
    // The reply comes 2 s after the request: once it is out, give it time to be (wrongly) acted on.
    await expect('the late reply sent', () => provider.answered() > answeredBefore);
    await sleep(1500);
    const text = await panelText();
    assert.ok(!text.includes('Too late.'), text.slice(-500));
    assert.equal(await status(), 'Idle');
    assert.equal(fs.existsSync(target), false, 'the late reply\'s command ran');
    assert.equal(chats().length, before + 1);
  }],
]);
await driver?.stop();
await provider.stop();
server.stop();
process.exit(process.exitCode ?? 0);
