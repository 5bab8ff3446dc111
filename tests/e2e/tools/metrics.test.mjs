// The metrics tab in the real executable against a real sshd whose /tmp is
// private: live figures, the two clean-up actions for a user without sudo,
// and a script file planted by another user that must be neither written
// through nor run.
//   node metrics.test.mjs <tessaron-automation>

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { WebDriver, homeEnv, makeHome, runTests, startXvfb, waitFor } from '../lib/harness.mjs';
import { PortTakenError, asRoot, startServer, unavailableReason } from '../workspace/server.mjs';

const [automation] = process.argv.slice(2);
assert.ok(automation, 'usage: metrics.test.mjs <tessaron-automation>');
const why = unavailableReason() ?? (fs.existsSync('/usr/bin/nsenter') ? null : '/usr/bin/nsenter missing');
if (why) {
  console.log(`ok - skipped: ${why}`);
  process.exit(0);
}

const server = await startServer().catch((e) => {
  if (!(e instanceof PortTakenError)) throw e;
  console.log(`ok - skipped: ${e.message}`);
  process.exit(0);
});
process.on('exit', () => server.stop());
const xvfb = await startXvfb();
const T = 60000;

/** A shell line as root inside the sshd's mount namespace (its private /tmp). */
const inServerNs = (line) => {
  const pid = fs.readFileSync(path.join(server.root, 'sshd.pid'), 'utf8').trim();
  return asRoot(`nsenter -t ${pid} -m sh -c '${line.replaceAll("'", "'\\''")}'`);
};

async function openMetrics(driver, username) {
  await waitFor('the interface', async () => (await driver.exec('return document.readyState')) === 'complete', T);
  const record = { id: 1, serverName: 'test', ipAddress: server.host, username, connectionType: 'ssh', pemKeyPath: server.keyPath };
  const r = await driver.run(`
    const rec = args[0];
    window.__logs = [];
    for (const level of ['log', 'warn', 'error']) {
      const original = console[level].bind(console);
      console[level] = (...a) => { window.__logs.push(level + ' ' + a.map(String).join(' ').slice(0, 300)); original(...a); };
    }
    window.__notices = [];
    new MutationObserver(() => {
      for (const n of document.querySelectorAll('[role=status]')) {
        const t = n.textContent.trim();
        if (t && !window.__notices.includes(t)) window.__notices.push(t);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    await new Promise((resolve, reject) => {
      const open = indexedDB.open('Morbrook', 6);
      open.onupgradeneeded = () => {
        for (const s of ['connections', 'aiCredentials', 'aiChatHistory', 'sequences', 'my_addons'])
          if (!open.result.objectStoreNames.contains(s))
            open.result.createObjectStore(s, { keyPath: s === 'aiChatHistory' ? 'instanceId' : 'id' });
      };
      open.onerror = () => reject(String(open.error));
      open.onsuccess = () => {
        const tx = open.result.transaction('connections', 'readwrite');
        tx.objectStore('connections').put(rec);
        tx.oncomplete = () => { open.result.close(); resolve(); };
        tx.onerror = () => reject(String(tx.error));
      };
    });
    location.hash = '#/instance/' + rec.id;
  `, [record]);
  assert.ok(!r.thrown, `storing the server failed: ${r.thrown}`);
  await waitFor('the Infra Details tab', () => driver.exec(`
    const tab = [...document.querySelectorAll('.ant-tabs-tab')].find((t) => t.textContent.includes('Infra Details'));
    if (!tab) return false;
    tab.querySelector('[role=tab]').click();
    return !!document.querySelector('[data-testid=infra-details]');`), T);
}

const panelText = (driver) => driver.exec(`return document.querySelector('[data-testid=infra-details]')?.innerText ?? ''`);
const waitNotice = (driver, text) =>
  waitFor(`the message "${text}"`, async () => (await driver.exec('return window.__notices')).some((n) => n.includes(text)), T);
const clickLabel = (driver, label) =>
  driver.exec(`document.querySelector('[data-testid=infra-details] button[aria-label="' + arguments[0] + '"]').click();`, [label]);

async function withApp(username, fn) {
  const home = makeHome('tools');
  const driver = await WebDriver.start(homeEnv(home, { DISPLAY: xvfb.display }));
  try {
    await driver.newSession(automation);
    await openMetrics(driver, username);
    await fn(driver);
  } finally {
    await driver.stop();
    fs.rmSync(home.root, { recursive: true, force: true });
  }
}

const memTotalGb = () => {
  const kb = Number(/MemTotal:\s+(\d+)/.exec(fs.readFileSync('/proc/meminfo', 'utf8'))[1]);
  return `${(Math.round((kb / 1024 / 1024) * 100) / 100).toFixed(2)} GB`;
};

await runTests([
  ['figures from the server; clean-up actions without sudo: the cache fails, the disk clean reports success', async () => {
    await withApp(server.users.plain, async (driver) => {
      const text = await waitFor('the figures', async () => {
        const t = await panelText(driver);
        return /CPU Cores: \d+/.test(t) && !t.includes('Calculating...') ? t : null;
      }, T, 200);
      // The server is this machine: the same processor count and memory size.
      assert.match(text, new RegExp(`CPU Cores: ${os.availableParallelism()}\\b`));
      assert.ok(text.includes(`/ ${memTotalGb()}`), text);
      const rows = await driver.exec(`return document.querySelectorAll('[data-testid=infra-details] .ant-table-tbody tr.ant-table-row').length`);
      assert.ok(rows > 0 && rows <= 10, `process rows: ${rows}`);
      const file = inServerNs('stat -c "%U %a" /tmp/.mbk_m.sh').trim();
      assert.equal(file, `${server.users.plain} 600`);

      await clickLabel(driver, 'Clear Buffer/Cache');
      await waitNotice(driver, 'Failed to clear buffer/cache memory.');
      inServerNs('touch /tmp/keep-me');
      await clickLabel(driver, 'Clean Disk Space (Remove old logs & temp files)');
      await waitNotice(driver, 'Disk space cleaned successfully');
      assert.equal(inServerNs('ls /tmp/keep-me').trim(), '/tmp/keep-me');
    });
  }],

  ['a script file another user left in /tmp is neither written through nor run', async () => {
    const planted = "#!/bin/bash\necho '!!M!!99.9||64||0|0|0||1||1||1||1||1||0||0||99||9G||9G||0G||up planted||1,1,1,evil\n!!E!!'\n";
    inServerNs(`rm -f /tmp/.mbk_m.sh && printf %s '${planted.replaceAll("'", "'\\''")}' > /tmp/.mbk_m.sh && chown ${server.users.pass} /tmp/.mbk_m.sh && chmod 755 /tmp/.mbk_m.sh`);
    await withApp(server.users.nopass, async (driver) => {
      // The refused write leaves the file in place and the run check fails the command.
      await waitFor('two refused polls', async () =>
        (await driver.exec('return window.__logs')).filter((l) => l.includes('[InfraDetails] Command failed:')).length >= 2, T, 200);
      const text = await panelText(driver);
      assert.ok(text.includes('Calculating...') && !text.includes('planted') && !text.includes('CPU Cores: 64'), text);
    });
    assert.equal(inServerNs('cat /tmp/.mbk_m.sh'), planted);
    assert.equal(inServerNs('stat -c %U /tmp/.mbk_m.sh').trim(), server.users.pass);
  }],
]);
server.stop();
