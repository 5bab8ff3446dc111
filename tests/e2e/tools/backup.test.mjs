// The backup tab in the real executable against a real sshd (port 22 on a
// loopback address, private /tmp), real rclone and the real crontab: a local
// and an SFTP job run and their files arrive; custom and daily schedules
// install the exact crontab line, which stays when the job goes back to
// manual and goes with
// the job; a slow run is seen running and killed; a job created in the form
// backs up to an S3 server (s3rver from npm) on loopback.
//   node backup.test.mjs <tessaron-automation>

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { freePort, killTree, runTests, startXvfb, waitFor } from '../lib/harness.mjs';
import { asRoot } from '../workspace/server.mjs';
import { serverOrSkip } from '../workspace/session.mjs';
import {
  STAMP, T, clickButton, clickRowButton, crontabOf, escapeRe, fill, managerText, mkdirAsUser, rowText, seedJobs,
  pageLogs, stallState, waitNotice, withApp, withPageLogs, writeAsUser,
} from './backup_lib.mjs';

const [automation] = process.argv.slice(2);
assert.ok(automation, 'usage: backup.test.mjs <tessaron-automation>');
const server = await serverOrSkip(['/usr/bin/rclone', '/usr/bin/crontab']);
const user = server.users.plain;
const home = server.homes[user];
const removeCrontab = () => spawnSync('crontab', ['-r', '-u', user], { stdio: 'ignore' });
// Before the server's own clean-up removes the user.
process.prependListener('exit', removeCrontab);
const xvfb = await startXvfb();
const backupDir = path.join(home, 'backup');

/** A source tree of `count` files of `size` bytes, owned by the user. */
function makeSource(name, count, size) {
  const dir = path.join(home, name);
  mkdirAsUser(user, dir);
  for (let i = 0; i < count; i++) writeAsUser(user, path.join(dir, i % 2 ? `sub dir/f'${i}.bin` : `f${i}.bin`), Buffer.alloc(size, i).toString('latin1'), 0o644);
  return dir;
}

const dialogClosed = (driver) => waitFor('the job dialog to close', () => driver.exec(
  `return ![...document.querySelectorAll('.backup-job-modal')].some((m) => m.getClientRects().length)`), T, 100);
const files = (dir) => (fs.existsSync(dir) ? spawnSync('find', [dir, '-type', 'f', '-printf', '%P\n'], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean).sort() : []);
const base = (id, name, extra) => ({ id, jobName: name, destinationType: 'local', transferType: 'sync', scheduleType: 'manual', schedule: 'manual', ...extra });

// The SFTP destination is this same sshd; the user's own copy of the client key.
const userKey = path.join(home, '.ssh', 'backup_key');
writeAsUser(user, userKey, fs.readFileSync(server.keyPath, 'utf8'));
const sftp = (dest, extra = {}) => ({ destinationType: 'sftp', destinationHost: server.host, destinationUser: user, destinationPath: dest, sshPort: 22, sshKeyFilePath: userKey, ...extra });

await runTests([
  ['local and SFTP jobs run and their files arrive; a schedule writes its crontab line, kept on manual, removed with the job', async () => {
    const src = makeSource('src', 4, 2048);
    const localDest = path.join(home, 'dest local');
    const sftpDest = path.join(home, 'dest-sftp');
    const L = base('1734000000001', 'local_job', { sourcePath: src, destinationPath: localDest });
    const F = base('1734000000002', 'sftp_job', { sourcePath: src, ...sftp(sftpDest) });
    seedJobs(user, home, [L, F]);
    asRoot(`printf '%s\\n' '0 1 * * * true # local_job_daily' | crontab -u ${user} -`);

    await withApp(xvfb, automation, server, user, async (driver) => {
      await waitFor('the job list', async () => (await managerText(driver)).includes('sftp_job'), T, 200);
      assert.ok((await managerText(driver)).includes(`Storage Path: ${backupDir}`));
      assert.match(await rowText(driver, F.id), new RegExp(escapeRe(`${user}@${server.host}:${sftpDest}`)));

      await clickRowButton(driver, L.id, 'Run');
      await waitNotice(driver, 'Backup job "local_job" started successfully!');
      await clickRowButton(driver, F.id, 'Run');
      await waitNotice(driver, 'Backup job "sftp_job" started successfully!');
      const expected = files(src);
      await waitFor('the local copy', () => JSON.stringify(files(localDest)) === JSON.stringify(expected), T, 200);
      await waitFor('the SFTP copy', () => JSON.stringify(files(sftpDest)) === JSON.stringify(expected), T, 200);
      // rclone's final stats block arrives when the run ends: 100%, the log date as the last run.
      for (const id of [L.id, F.id]) {
        let seen = '';
        await waitFor(`job ${id} finished`, async () => /Idle\s*\n?[\s\S]*\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}/.test(seen = await rowText(driver, id)), T, 300)
          .catch((e) => { throw new Error(`${e.message}; the row shows: ${JSON.stringify(seen)}`); });
      }
      // The counter follows each job's progress, which a poll reads after the running list it
      // shows the "Idle" badge from.
      let successful = '';
      await waitFor('2 successful', async () => (successful = await driver.exec(
        `return document.querySelector('[data-testid="backup-count-Successful"]').textContent.trim()`)) === '2', T, 300)
        .catch((e) => { throw new Error(`${e.message}; the counter shows ${JSON.stringify(successful)}`); });
      assert.equal(fs.statSync(path.join(backupDir, `${L.id}.conf`)).mode & 0o777, 0o600);

      // Edit the local job: a custom schedule.
      await clickRowButton(driver, L.id, 'Edit Job');
      await waitFor('the edit form', () => driver.exec(`return !!document.querySelector('input[value=custom]')`), T, 100);
      await driver.exec(`document.querySelector('input[value=custom]').click()`);
      for (const [f, v] of [['customCronMinute', '30'], ['customCronHour', '2'], ['customCronWeekday', '1']]) await fill(driver, f, v);
      await waitFor('the summary', async () => (await driver.exec(`return document.querySelector('[data-testid=schedule-summary]')?.textContent ?? ''`))
        .includes('It will run a backup every Monday at 2:30 AM'), T, 100);
      await clickButton(driver, '.backup-job-modal', 'Update');
      await waitNotice(driver, 'Backup job updated successfully!');
      await dialogClosed(driver);
      const line = `30 2 * * 1 rclone sync '${src}' '${localDest}' --transfers 4 --checkers 8 --progress --stats=10s --log-level=ERROR  --copy-links  ` +
        `--config '${backupDir}/${L.id}.conf' > '${backupDir}/backup_logs/${L.id}_`;
      const cronRe = new RegExp(`^${escapeRe(line)}${STAMP}\\.log' 2>&1 # local_job$`, 'm');
      await waitFor('the crontab line', () => cronRe.test(crontabOf(user)), T, 200);
      assert.match(crontabOf(user), /^0 1 \* \* \* true # local_job_daily$/m);
      assert.match(await rowText(driver, L.id), /30 2 \* \* 1/);

      // Daily at midnight replaces the job's line.
      await clickRowButton(driver, L.id, 'Edit Job');
      await waitFor('the edit form', () => driver.exec(`return !!document.querySelector('input[value=interval]')`), T, 100);
      await driver.exec(`document.querySelector('input[value=interval]').click()`);
      await fill(driver, 'scheduleTime', '00:00');
      await waitFor('the daily summary', async () => (await driver.exec(`return document.querySelector('[data-testid=schedule-summary]')?.textContent ?? ''`))
        .includes('It will run a backup every day at 12:00 AM'), T, 100);
      await clickButton(driver, '.backup-job-modal', 'Update');
      await dialogClosed(driver);
      const dailyRe = new RegExp(`^${escapeRe(line.replace('30 2 * * 1', '0 0 * * *'))}${STAMP}\\.log' 2>&1 # local_job$`, 'm');
      await waitFor('the daily crontab line', () => dailyRe.test(crontabOf(user)), T, 200);
      assert.ok(!cronRe.test(crontabOf(user)), 'the custom line was replaced');
      const daily = crontabOf(user);

      // Back to manual: the line stays.
      await clickRowButton(driver, L.id, 'Edit Job');
      await waitFor('the edit form', () => driver.exec(`return !!document.querySelector('input[value=manual]')`), T, 100);
      await driver.exec(`document.querySelector('input[value=manual]').click()`);
      await clickButton(driver, '.backup-job-modal', 'Update');
      await dialogClosed(driver);
      await waitFor('the update to manual', async () => /Manual/.test(await rowText(driver, L.id)), T, 200);
      assert.equal(crontabOf(user), daily);

      // Delete: its configuration, logs and crontab line go; the other job's stay.
      await clickRowButton(driver, L.id, 'Delete Job');
      await clickButton(driver, '.ant-popover', 'Yes');
      await waitNotice(driver, 'Backup job deleted successfully!');
      assert.ok(!fs.existsSync(path.join(backupDir, `${L.id}.conf`)));
      assert.deepEqual(fs.readdirSync(path.join(backupDir, 'backup_logs')).filter((f) => f.startsWith(L.id)), []);
      assert.equal(crontabOf(user), '0 1 * * * true # local_job_daily\n');
      const stored = fs.readFileSync(path.join(backupDir, 'backup_jobs.xml'), 'utf8');
      assert.ok(!stored.includes(L.id) && stored.includes(F.id), stored);
      assert.equal(fs.statSync(path.join(backupDir, 'backup_jobs.xml')).mode & 0o777, 0o600);
    });
  }],

  ['a slow SFTP run is shown running, killed, and then shown terminated', async () => {
    const src = makeSource('slow-src', 60, 100 * 1024);
    const S = base('1734000000003', 'slow_job', { sourcePath: src, transfers: 1, bandwidthLimit: '100k', ...sftp(path.join(home, 'slow-dest')) });
    seedJobs(user, home, [S]);
    await withApp(xvfb, automation, server, user, async (driver) => {
      // Every text the row showed while it was watched, with the seconds since the click on Run.
      const seen = [];
      let clicked = 0;
      const row = async () => {
        const text = await rowText(driver, S.id);
        const status = text.split('\n').find((l) => /\t(Running|Idle|Loading)/.test(l)) ?? text;
        if (seen.at(-1)?.status !== status) seen.push({ at: ((Date.now() - clicked) / 1000).toFixed(1), status });
        return text;
      };
      const history = () => `after ${new Date(clicked).toISOString().slice(11, 23)}: ${seen.map((x) => `${x.at} s ${JSON.stringify(x.status)}`).join(', ')}`;
      // What the row, rclone's log and the page's console held, so a failed wait can be read.
      const explain = async (e) => {
        const logs = path.join(backupDir, 'backup_logs');
        const newest = fs.existsSync(logs) ? fs.readdirSync(logs).filter((f) => f.startsWith(S.id)).sort().pop() : undefined;
        const log = newest ? fs.readFileSync(path.join(logs, newest), 'utf8').slice(-1500) : '(no log)';
        const state = stallState(server, driver);
        throw new Error(await withPageLogs(driver,
          `${e.message}; the row read ${JSON.stringify(await rowText(driver, S.id))}; before that it read, ${history()}; ` +
          `the log ended ${JSON.stringify(log)}; ${state}`));
      };
      await waitFor('the job list', async () => (await managerText(driver)).includes('slow_job'), T, 200);
      await clickRowButton(driver, S.id, 'Run');
      clicked = Date.now();
      await waitFor('the Running badge', async () => (await row()).includes('Running'), T, 200).catch(explain);
      assert.equal(await driver.exec(`return document.querySelector('[data-testid="backup-count-Running"]').textContent.trim()`), '1');
      // The first stats block comes after 10 s; then the row opens on the progress and its kill button.
      await waitFor('a partial percentage', async () => /\((\d+)%\)/.test(await row()), T, 300)
        .catch(explain);
      await driver.exec(`document.querySelector('tr[data-row-key="${S.id}"] .ant-table-row-expand-icon').click()`);
      await clickButton(driver, '[data-testid=backup-progress]', 'Kill this process');
      await clickButton(driver, '.ant-popover', 'Yes');
      await waitNotice(driver, 'Process killed successfully');
      // SIGKILL is sent when the notice shows; the kernel ends the process (all
      // of rclone's threads) a moment later, which a busy machine can stretch.
      const left = () => spawnSync('pgrep', ['-f', `${S.id}.conf`], { encoding: 'utf8' }).stdout.trim();
      await waitFor('the rclone process to be gone', () => left() === '', T, 100);
      await waitFor('the terminated state', async () => {
        const t = await row();
        return t.includes('Idle') && t.includes('(Terminated)');
      }, T, 300).catch(explain);
      assert.ok((await managerText(driver)).includes('This Job is terminated'));
      // How near the waits' limits this run came, and any tracking command without an answer (not a
      // failure by itself), for the test's output.
      console.log(`# the row, ${history()}`);
      for (const line of (await pageLogs(driver, 500)).filter((l) => l.includes('[BackupManager]'))) console.log(`# the page said: ${line}`);
    });
  }],

  ['an S3 job made in the form tests its connection, is stored owner-only, keeps its keys out of history, and backs up to s3rver', async () => {
    const s3bin = path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'node_modules', '.bin', 's3rver');
    if (!fs.existsSync(s3bin)) {
      console.log('# s3rver is not installed (npm ci in tests/e2e): S3 case skipped');
      return;
    }
    const port = await freePort();
    const data = fs.mkdtempSync('/var/tmp/tessaron-s3-');
    const s3 = spawn(s3bin, ['-d', data, '-a', '127.0.0.1', '-p', String(port), '--configure-bucket', 'bk', '--silent'], { stdio: 'ignore' });
    try {
      await waitFor('s3rver', async () => { try { await fetch(`http://127.0.0.1:${port}/`); return true; } catch { return false; } }, 60000, 100);
      const src = makeSource('s3-src', 3, 1000);
      seedJobs(user, home, []);
      const secret = 'sEcReT-key-1234567890';
      await withApp(xvfb, automation, server, user, async (driver) => {
        await waitFor('the empty list', async () => (await managerText(driver)).includes('No backup jobs found'), T, 200);
        await clickButton(driver, '[data-testid=backup-manager]', 'Create Backup Job');
        // An empty form: only the fields' messages.
        await clickButton(driver, '.backup-job-modal', 'Test Connection');
        await waitFor('the field messages', async () => (await driver.exec(`return document.querySelector('.backup-job-modal')?.innerText ?? ''`)).includes('Please enter job name'), T, 100);
        for (const [f, v] of [['jobName', 's3_job'], ['sourcePath', src], ['region', 'us-east-1'], ['accessKey', 'S3RVER'],
          ['secretKey', secret], ['bucketName', 'bk'], ['remotePath', '/nightly'], ['endpoint', `http://127.0.0.1:${port}`]]) await fill(driver, f, v);
        await clickButton(driver, '.backup-job-modal', 'Test Connection');
        await waitNotice(driver, 'Connection test successful!', 120000);
        assert.deepEqual((await driver.exec('return window.__notices')).filter((n) => n.startsWith('Connection test failed')), []);
        await clickButton(driver, '.backup-job-modal', 'Create');
        await waitNotice(driver, 'Backup job created successfully!');
        assert.ok(!fs.existsSync(path.join(backupDir, 'test.conf')));
        const stored = fs.readFileSync(path.join(backupDir, 'backup_jobs.xml'), 'utf8');
        assert.match(stored, /<jobName>s3_job<\/jobName>/);
        assert.equal(fs.statSync(path.join(backupDir, 'backup_jobs.xml')).mode & 0o777, 0o600);
        const id = /<id>(\d{13})<\/id>/.exec(stored)[1];

        await clickRowButton(driver, id, 'Run');
        await waitNotice(driver, 'Backup job "s3_job" started successfully!');
        assert.equal(fs.statSync(path.join(backupDir, `${id}.conf`)).mode & 0o777, 0o600);
        const arrived = () => spawnSync('find', [path.join(data, 'bk'), '-name', '*._S3rver_object'], { encoding: 'utf8' }).stdout;
        await waitFor('the objects in the bucket', () => arrived().split('\n').filter(Boolean).length === 3, T, 200);
        assert.match(arrived(), new RegExp(`/bk/nightly_${STAMP}/`));
        const logs = (await driver.exec('return window.__logs')).join('\n');
        assert.ok(!logs.includes(secret), 'the secret key reached the console');
      });
      // The shells have ended with the app: nothing of the key in the user's history.
      const history = path.join(home, '.bash_history');
      assert.ok(!fs.existsSync(history) || !fs.readFileSync(history, 'utf8').includes(secret), 'the secret key is in ~/.bash_history');
    } finally {
      killTree(s3.pid);
      fs.rmSync(data, { recursive: true, force: true });
    }
  }],
]);
removeCrontab();
server.stop();
