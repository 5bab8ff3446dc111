// The backup tab's other start-ups in the real executable against a real
// sshd: a storage path the user cannot write (the creation fails with the
// folder's text and the form stays open), root mode through sudo (the jobs
// under /backup), a jobs file longer than a terminal line rewritten exactly,
// and a login whose PATH has no rclone (the install panel; the install fails
// without network and runs nothing).
//   node backup_modes.test.mjs <tessaron-automation>

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { runTests, startXvfb, waitFor } from '../lib/harness.mjs';
import { serverOrSkip } from '../workspace/session.mjs';
import { T, clickButton, clickRowButton, fill, managerText, seedJobs, serializeTags, waitNotice, withApp, writeAsUser } from './backup_lib.mjs';

const [automation] = process.argv.slice(2);
assert.ok(automation, 'usage: backup_modes.test.mjs <tessaron-automation>');
const server = await serverOrSkip(['/usr/bin/rclone']);
const xvfb = await startXvfb();

const modalText = (driver) => driver.exec(`return [...document.querySelectorAll('.backup-job-modal')].filter((m) => m.getClientRects().length).map((m) => m.innerText).join('\\n')`);

await runTests([
  ['an unwritable storage path fails the creation with the folder text and keeps the form; root mode lists /backup', async () => {
    const user = server.users.nopass;
    const home = server.homes[user];
    fs.chmodSync(home, 0o555);
    try {
      await withApp(xvfb, automation, server, user, async (driver) => {
        await waitFor('the storage path', async () => (await managerText(driver)).includes(`Storage Path: ${home}/backup`), T, 200);
        await clickButton(driver, '[data-testid=backup-manager]', 'Create Backup Job');
        for (const [f, v] of [['jobName', 'nowhere'], ['sourcePath', '/etc'], ['region', 'r'], ['accessKey', 'a'], ['secretKey', 's'], ['bucketName', 'b']]) await fill(driver, f, v);
        await clickButton(driver, '.backup-job-modal', 'Create');
        await waitNotice(driver, 'Failed to create backup job: Failed to ensure backup folder');
        assert.match(await modalText(driver), /Create Backup Job/);
        assert.ok(!fs.existsSync(path.join(home, 'backup')));
        await clickButton(driver, '.backup-job-modal', 'Cancel');

        await driver.exec(`document.querySelector('button[role=switch][aria-label="Root Access"]').click()`);
        await waitFor('the root storage path', async () => (await managerText(driver)).includes('Storage Path: /backup'), T, 200);
        await waitFor('the listing', async () => (await managerText(driver)).includes('No backup jobs found'), T, 200);
      });
    } finally {
      fs.chmodSync(home, 0o755);
    }
  }],

  ['a jobs file far longer than a terminal line is rewritten exactly when a job is deleted', async () => {
    const user = server.users.plain;
    const home = server.homes[user];
    const jobs = Array.from({ length: 30 }, (_, i) => ({
      id: String(1734000000100 + i), jobName: `job_${i}`, destinationType: 's3', sourcePath: `/srv/${"d".repeat(200)}/${i}`,
      transferType: 'copy', scheduleType: 'manual', schedule: 'manual', provider: 'AWS', region: 'eu-west-1',
      accessKey: `AK${i}`, secretKey: `it's $ecret ${i}`, bucketName: 'b', remotePath: `/p/${i}`,
    }));
    seedJobs(user, home, jobs);
    const file = path.join(home, 'backup', 'backup_jobs.xml');
    assert.ok(fs.statSync(file).size > 8192);
    await withApp(xvfb, automation, server, user, async (driver) => {
      await waitFor('the job list', async () => (await managerText(driver)).includes('job_29'), T, 200);
      await clickRowButton(driver, jobs[0].id, 'Delete Job');
      await clickButton(driver, '.ant-popover', 'Yes');
      await waitNotice(driver, 'Backup job deleted successfully!');
    });
    assert.equal(fs.readFileSync(file, 'utf8'), serializeTags(jobs.slice(1)) + '\n');
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    assert.deepEqual(fs.readdirSync(path.join(home, 'backup')).filter((f) => f.endsWith('.part')), []);
  }],

  ['a login without rclone on its PATH gets the install panel; the install fails without network', async () => {
    const user = server.users.plain;
    const home = server.homes[user];
    const bin = path.join(home, 'bin');
    fs.mkdirSync(bin, { recursive: true });
    for (const name of fs.readdirSync('/usr/bin')) if (name !== 'rclone') fs.symlinkSync(path.join('/usr/bin', name), path.join(bin, name));
    // /bin is /usr/bin on this system, so neither is on the PATH.
    writeAsUser(user, path.join(home, '.bash_profile'), `PATH=${bin}:/usr/sbin\n`, 0o644);
    try {
      await withApp(xvfb, automation, server, user, async (driver) => {
        await waitFor('the install panel', async () => (await managerText(driver)).includes('Rclone Not Installed'), T, 200);
        await waitNotice(driver, 'Rclone is not installed. Please install it to use backup features.');
        await clickButton(driver, '[data-testid=backup-manager]', 'Install Rclone');
        await waitNotice(driver, 'Failed to install Rclone: Failed to install Rclone', 120000);
        assert.ok((await managerText(driver)).includes('Rclone is required to use the backup features. Please install it to continue.'));
      });
    } finally {
      fs.rmSync(path.join(home, '.bash_profile'), { force: true });
      fs.rmSync(bin, { recursive: true, force: true });
    }
  }],
]);
server.stop();
