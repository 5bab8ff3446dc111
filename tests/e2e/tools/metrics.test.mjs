// The metrics tab in the real executable against a real sshd whose /tmp is
// private: live figures, the two clean-up actions for a user without sudo,
// and a script file planted by another user that must be neither written
// through nor run.
//   node metrics.test.mjs <tessaron-automation>

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { runTests, startXvfb, waitFor } from '../lib/harness.mjs';
import { asRoot } from '../workspace/server.mjs';
import { T, serverOrSkip, waitNotice, withWorkspace } from '../workspace/session.mjs';

const [automation] = process.argv.slice(2);
assert.ok(automation, 'usage: metrics.test.mjs <tessaron-automation>');
const server = await serverOrSkip(['/usr/bin/nsenter']);
const xvfb = await startXvfb();

/** A shell line as root inside the sshd's mount namespace (its private /tmp). */
const inServerNs = (line) => {
  const pid = fs.readFileSync(path.join(server.root, 'sshd.pid'), 'utf8').trim();
  return asRoot(`nsenter -t ${pid} -m sh -c '${line.replaceAll("'", "'\\''")}'`);
};

const panelText = (driver) => driver.exec(`return document.querySelector('[data-testid=infra-details]')?.innerText ?? ''`);
const clickLabel = (driver, label) =>
  driver.exec(`document.querySelector('[data-testid=infra-details] button[aria-label="' + arguments[0] + '"]').click();`, [label]);

const withApp = (username, fn) =>
  withWorkspace({ xvfb, automation, server, username, homeName: 'tools', tab: ['Infra Details', '[data-testid=infra-details]'] }, fn);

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
