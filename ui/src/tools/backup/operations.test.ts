import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeShell, reply } from "./fakeShell";
import { serializeTags, type BackupJob } from "./jobsFile";
import {
  connectionTestFailure,
  createBackupJob,
  removeJob,
  runBackupJob,
  testBackupConnection,
  updateJobConfig,
  type JobValues,
} from "./operations";
import { ShellQueue } from "./shellQueue";

const S = "/home/u";
const job: BackupJob = { id: "1734000000001", jobName: "db", destinationType: "local", sourcePath: "/src", destinationPath: "/dst", schedule: "manual" };

const isListing = (written: string) => written.startsWith("if [ -e ") && written.includes("backup_jobs.xml' ]; then cat ");

/** A server whose answers depend on what was typed; `status` picks each command's exit status. */
function server(status: (written: string) => number, jobsFile = "", output: (w: string) => string = () => "") {
  const f = fakeShell((w) => {
    if (isListing(w)) return reply(w, jobsFile, 0);
    return reply(w, output(w), status(w));
  });
  return { ...f, queue: new ShellQueue(() => f.shell) };
}

const kinds = (written: string[]) =>
  written.map((w) =>
    w.startsWith("mkdir") ? "mkdir" : w.includes("crontab") ? "crontab" : w.includes("nohup") ? "run" : w.includes("backup_jobs.xml") ? "jobs" : w.includes(".conf") ? "conf" : w.slice(0, 10),
  );

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("creating and updating jobs", () => {
  const values: JobValues = { ...job, schedule: "30 2 * * 1", secretKey: "k'ey" };
  delete values.id;

  it("a scheduled job installs its crontab line before it is saved, and is saved even when that fails", async () => {
    const s = server((w) => (w.includes("crontab") ? 1 : 0));
    const record = await createBackupJob(s.queue, values, S);
    expect(record.id).toMatch(/^\d{13}$/);
    expect(record.createdAt).toBe(record.updatedAt);
    expect(kinds(s.written)).toEqual(["mkdir", "mkdir", "mkdir", "conf", "crontab", "jobs"]);
    // appended through a private part file, typed as one line ($'...' with the
    // line feed escaped), the quote inside the key kept literal
    expect(s.written.at(-1)).toContain("<secretKey>k\\'ey</secretKey>");
    expect(s.written.at(-1)).not.toMatch(/[\x00-\x09\x0b-\x1f\x7f]/);
    expect(s.written.at(-1)!.split("\n").find((l) => l.includes("<secretKey>"))).toMatch(/^printf '%s' \$'<start>.*<end>\\x0a' >> /);
    expect(s.written.at(-1)).toContain("cat '/home/u/backup/backup_jobs.xml.part' >> '/home/u/backup/backup_jobs.xml'");
  });

  it.each<[string, (w: string) => number, string]>([
    ["the backup folder", (w) => (w.startsWith("mkdir") ? 1 : 0), "Failed to ensure backup folder"],
    ["the jobs file", (w) => (w.includes("backup_jobs.xml") ? 1 : 0), "Failed to save backup job"],
  ])("a failure to write %s fails the creation with its text", async (_what, status, text) => {
    await expect(createBackupJob(server(status).queue, { ...values, schedule: "manual" }, S)).rejects.toThrow(text);
  });

  it("an update merges the form over the stored job and rewrites the file; an unknown id is refused", async () => {
    const stored = { ...job, useIAMRole: true, bucketName: "b" };
    const s = server(() => 0, serializeTags([stored, { ...job, id: "1734000000002", jobName: "other" }]) + "\n");
    const merged = await updateJobConfig(s.queue, job.id, { jobName: "db", useIAMRole: false, schedule: "manual" }, S);
    expect(merged).toMatchObject({ id: job.id, bucketName: "b", useIAMRole: false, sourcePath: "/src" });
    expect(s.written).toHaveLength(2); // the listing, then the rewrite: manual means no crontab work
    expect(isListing(s.written[0])).toBe(true);
    expect(s.written[1]).toContain("<useIAMRole>false</useIAMRole>");
    expect(s.written[1]).toContain("<jobName>other</jobName>");
    await expect(updateJobConfig(s.queue, "1734000000009", { jobName: "x" }, S)).rejects.toThrow("Backup job not found");
  });

  it("removal refuses a stored id that is not 13 digits before anything is written", async () => {
    const s = server(() => 0, serializeTags([{ ...job, id: "1*" }]));
    await expect(removeJob(s.queue, { ...job, id: "1*" }, S)).rejects.toThrow("Failed to remove backup job");
    expect(s.written.every(isListing)).toBe(true);
  });
});

describe("a listing that fails or times out never rewrites the jobs file", () => {
  const stored = serializeTags([job, { ...job, id: "1734000000002", jobName: "other" }]) + "\n";

  it.each<[string, (w: string) => string[] | null]>([
    ["no answer within 8 s", (w) => (isListing(w) ? [w] : reply(w, "", 0))],
    ["a failed listing", (w) => (isListing(w) ? reply(w, "cat: backup_jobs.xml: Permission denied\r\n", 1) : reply(w, "", 0))],
  ])("removal after %s fails with the page's text and writes nothing", async (_what, answer) => {
    vi.useFakeTimers();
    try {
      const f = fakeShell(answer);
      const removal = removeJob(new ShellQueue(() => f.shell), job, S);
      const failed = expect(removal).rejects.toThrow(/^Failed to remove backup job$/);
      await vi.advanceTimersByTimeAsync(8000);
      await failed;
      expect(f.written.filter((w) => !isListing(w))).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("removal after a listing that answered rewrites the file with the other jobs", async () => {
    const s = server(() => 0, stored);
    await removeJob(s.queue, job, S);
    const rewrite = s.written.find((w) => w.includes("backup_jobs.xml.part"))!;
    expect(rewrite).toContain("<jobName>other</jobName>");
    expect(rewrite).not.toContain("<jobName>db</jobName>");
  });
});

describe("a configuration that cannot be written fails creating and updating a scheduled job", () => {
  const values: JobValues = { ...job, schedule: "30 2 * * 1" };
  delete values.id;
  const configFails = (w: string) => (w.includes(".conf") && !w.includes("crontab") ? 1 : 0);

  it("creating: nothing is added to the jobs file", async () => {
    const s = server(configFails);
    await expect(createBackupJob(s.queue, values, S)).rejects.toThrow("Failed to write Rclone configuration");
    expect(s.written.some((w) => w.includes("backup_jobs.xml"))).toBe(false);
  });

  it("updating: the jobs file is not rewritten", async () => {
    const s = server(configFails, serializeTags([job]) + "\n");
    await expect(updateJobConfig(s.queue, job.id, values, S)).rejects.toThrow("Failed to write Rclone configuration");
    expect(s.written.filter((w) => w.includes("backup_jobs.xml.part"))).toEqual([]);
  });
});

describe("runs", () => {
  it("a manual run reports rclone's pid, not the shell's job number or the job id", async () => {
    const s = server(() => 0, "", (w) => (w.includes("nohup") ? "[1] 4242\r\nPID:4243\r\n" : ""));
    const started = vi.fn();
    const r = await runBackupJob(s.queue, job, started, S);
    expect(r).toMatchObject({ success: true, pid: "4243", exitCode: 0, message: "Backup job started successfully in background" });
    expect(r.logFilePath).toMatch(new RegExp(`^${S}/backup/backup_logs/${job.id}_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.log$`));
    expect(started).toHaveBeenCalledTimes(1);
  });

  it.each<[string, (w: string) => number, string | null]>([
    ["configuration write", (w) => (w.includes(".conf") && !w.includes("nohup") ? 1 : 0), "Failed to write Rclone configuration"],
    ["start", (w) => (w.includes("nohup") ? 127 : 0), null],
  ])("a failed %s", async (_what, status, thrown) => {
    const run = runBackupJob(server(status).queue, job, undefined, S);
    if (thrown) await expect(run).rejects.toThrow(thrown);
    else await expect(run).resolves.toMatchObject({ success: false, error: "Failed to start backup job with exit code 127" });
  });
});

describe("connection test", () => {
  it.each([
    ["ERROR : InvalidAccessKeyId: The AWS Access Key Id you provided does not exist in our records.", "The provided Key Id is invalid."],
    ["Failed to create file system: didn't find section in config file (couldn't find remote)", "The specified remote could not be found."],
    ["ssh: handshake failed: permission denied (publickey)", "You do not have permission to access this resource."],
    ["SignatureDoesNotMatch: The request signature we calculated does not match the signature you provided", "The provided signature does not match."],
    ["dial tcp: lookup s3.nowhere: no such host", "The specified host could not be found. Make sure provided region is correct."],
    ["something else", "Connection test failed"],
  ])("%s", (output, text) => {
    expect(connectionTestFailure(output)).toBe(text);
  });

  it("only rclone's answer is searched, never the echo of the written keys", async () => {
    const values = { ...job, destinationType: "s3", secretKey: "no such host", accessKey: "a" } as JobValues;
    const s = server((w) => (w.includes("rclone lsd") ? 1 : 0), "", (w) => (w.includes("rclone lsd") ? "Failed: bucket missing\r\n" : ""));
    await expect(testBackupConnection(s.queue, values, S)).rejects.toThrow(/^Connection test failed$/);
    const ok = server(() => 0);
    await expect(testBackupConnection(ok.queue, values, S)).resolves.toBe("Connection test successful");
    expect(ok.written.at(-1)).toMatch(/^timeout 60 rclone lsd 'backup_db:' --config '\/home\/u\/backup\/test\.conf'; s=\$\?; rm -f/);
  });
});
