import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import {
  appendJobCommands,
  ensureBackupFolderCommand,
  ensureLogsDirectoryCommand,
  listJobsCommand,
  manualRunCommand,
  readRunPid,
  removeJobFilesCommand,
  rewriteJobsCommands,
  testConnectionCommand,
  writeConfigCommands,
} from "./jobCommands";
import { parseBackupJobs, type BackupJob } from "./jobsFile";
import { CHILD_DEADLINE_MS } from "../../test/deadlines";

const root = mkdtempSync(join(tmpdir(), "jobs-"));
const bin = join(root, "bin");
mkdirSync(bin);
// crontab stand-in for this test only (the real one is exercised in rclone.test.ts).
// Like the real one it reads all of its input before replacing the table, so
// `crontab -l | … | crontab -` cannot truncate the table it is still reading.
writeFileSync(join(bin, "crontab"), `#!/bin/sh\nf="${root}/crontab.txt"\nif [ "$1" = -l ]; then cat "$f" 2>/dev/null || exit 1; else cat > "$f.new" && mv "$f.new" "$f"; fi\n`, { mode: 0o755 });
afterAll(() => rmSync(root, { recursive: true, force: true }));

/** Runs the lines in one bash, like a shell session, and answers the exit markers seen. */
function shell(lines: string[]): { out: string; markers: string[] } {
  const res = spawnSync("bash", ["--norc"], {
    input: lines.join("\n") + "\n",
    encoding: "utf8",
    env: { ...process.env, PATH: `${bin}:${process.env.PATH}` },
    timeout: CHILD_DEADLINE_MS,
  });
  return { out: res.stdout, markers: res.stdout.match(/CMD_EXIT:\d+/g) ?? [] };
}

describe("backup manager commands against real rclone", () => {
  const storage = join(root, "home it's");
  const source = join(root, "src $x");
  mkdirSync(join(source, "d"), { recursive: true });
  writeFileSync(join(source, "d", "f.txt"), "data");
  const job: BackupJob = { id: "1734567890123", jobName: "db", destinationType: "local", sourcePath: source, destinationPath: join(root, "dest"), secretKey: "x" };
  const other: BackupJob = { ...job, id: "1734567890124", jobName: "db_daily" };

  it("creates, lists, runs, tests and removes a local job; files holding keys are owner-only", async () => {
    expect(shell([ensureBackupFolderCommand(storage), ensureLogsDirectoryCommand(storage)]).markers).toEqual(["CMD_EXIT:0", "CMD_EXIT:0"]);
    expect(shell([...appendJobCommands(storage, job), ...appendJobCommands(storage, other)]).markers).toEqual(["CMD_EXIT:0", "CMD_EXIT:0"]);
    const listed = shell([listJobsCommand(storage)]);
    expect(parseBackupJobs([listed.out]).map((j) => j.jobName)).toEqual(["db", "db_daily"]);
    const jobsFile = join(storage, "backup", "backup_jobs.xml");
    expect(statSync(jobsFile).mode & 0o777).toBe(0o600);

    expect(shell(writeConfigCommands(storage, job)).markers).toEqual(["CMD_EXIT:0"]);
    expect(statSync(join(storage, "backup", `${job.id}.conf`)).mode & 0o777).toBe(0o600);
    const run = shell([manualRunCommand(job, storage, `${job.id}_2026-12-04_23-05-09.log`)]);
    expect(run.out).toMatch(/^PID:\d+\nCMD_EXIT:0/);
    expect(readRunPid(run.out)).toMatch(/^\d+$/);
    await expect.poll(() => existsSync(join(root, "dest", "d", "f.txt")), { timeout: 20000 }).toBe(true);

    expect(shell([...writeConfigCommands(storage, job, true), testConnectionCommand(job, storage)]).markers).toEqual(["CMD_EXIT:0", "CMD_EXIT:0"]);
    expect(existsSync(join(storage, "backup", "test.conf"))).toBe(false);
    const broken = { ...job, destinationType: "sftp", destinationHost: "127.0.0.1", destinationUser: "nobody", sshPort: 1 };
    expect(shell([...writeConfigCommands(storage, broken, true), testConnectionCommand(broken, storage)]).markers.at(-1)).not.toBe("CMD_EXIT:0");
    expect(existsSync(join(storage, "backup", "test.conf"))).toBe(false);

    // the other job's files, whose id shares all but the last digit, stay
    writeFileSync(join(storage, "backup", "backup_logs", `${other.id}_2026-12-04_23-05-09.log`), "");
    writeFileSync(join(root, "crontab.txt"), "0 1 * * * a # db\n0 2 * * * b # db_daily\n");
    const removed = shell([...rewriteJobsCommands(storage, [other]), removeJobFilesCommand(job, storage)]);
    expect(removed.markers).toEqual(["CMD_EXIT:0", "CMD_EXIT:0"]);
    expect(readFileSync(jobsFile, "utf8").trim().split("\n")).toHaveLength(1);
    expect(readdirSync(join(storage, "backup")).sort()).toEqual(["backup_jobs.xml", "backup_logs"]);
    expect(readdirSync(join(storage, "backup", "backup_logs"))).toEqual([`${other.id}_2026-12-04_23-05-09.log`]);
    expect(readFileSync(join(root, "crontab.txt"), "utf8")).toBe("0 2 * * * b # db_daily\n");
  });

  it("a missing jobs file lists as empty; one that cannot be read fails the listing", () => {
    const empty = join(root, "no jobs");
    const missing = shell([listJobsCommand(empty)]);
    expect(missing.markers).toEqual(["CMD_EXIT:0"]);
    expect(parseBackupJobs([missing.out])).toEqual([]);
    // Unreadable even to root: a folder where the file should be.
    const broken = join(root, "broken");
    mkdirSync(join(broken, "backup", "backup_jobs.xml"), { recursive: true });
    expect(shell([listJobsCommand(broken)]).markers).toEqual(["CMD_EXIT:1"]);
  });

  it("refuses a stored id that is not 13 digits before any path is built", () => {
    expect(() => removeJobFilesCommand({ ...job, id: "*" }, storage)).toThrow("Invalid job id");
    expect(() => writeConfigCommands(storage, { ...job, id: "../x" })).toThrow("Invalid job id");
  });
});
