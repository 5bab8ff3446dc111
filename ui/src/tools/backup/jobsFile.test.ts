import { describe, expect, it } from "vitest";
import {
  generateLogFilename,
  getBackupDir,
  getBackupJobsFile,
  getBackupLogsDir,
  isValidJobId,
  parseBackupJobs,
  serializeTags,
  type BackupJob,
} from "./jobsFile";

describe("server layout", () => {
  it.each([
    ["/home/ann", "/home/ann/backup", "/home/ann/backup/backup_logs", "/home/ann/backup/backup_jobs.xml"],
    ["/", "//backup", "//backup/backup_logs", "//backup/backup_jobs.xml"],
  ])("under %s", (s, dir, logs, jobs) => {
    expect([getBackupDir(s), getBackupLogsDir(s), getBackupJobsFile(s)]).toEqual([dir, logs, jobs]);
  });

  it("names a run log after the id and the local time, hours 00-23", () => {
    expect(generateLogFilename("1734567890123", new Date(2026, 11, 4, 23, 5, 9))).toBe("1734567890123_2026-12-04_23-05-09.log");
  });

  it.each([
    ["1734567890123", true],
    ["173456789012", false],
    ["17345678901234", false],
    ["1734567890123; rm -rf ~", false],
    ["../../etc/x123", false],
  ])("job id %s valid: %s", (id, ok) => expect(isValidJobId(id)).toBe(ok));
});

describe("jobs file", () => {
  const job = {
    id: "1734567890123",
    jobName: "Nightly_DB",
    destinationType: "s3",
    sourcePath: "/var/www",
    transfers: null,
    checkers: 8,
    bandwidthLimit: "",
    endpoint: "undefined",
    region: "null",
    scheduleTime: { hour: 2, minute: 5, label: undefined },
    customCronFields: { customCronMinute: "*", customCronHour: "" },
    useIAMRole: true,
  };

  it("writes fields in record order, objects as key__property tags, skipping empty values", () => {
    expect(serializeTags([job, { id: "2" }])).toBe(
      "<start><id>1734567890123</id><jobName>Nightly_DB</jobName><destinationType>s3</destinationType>" +
        "<sourcePath>/var/www</sourcePath><checkers>8</checkers><scheduleTime__hour>2</scheduleTime__hour>" +
        "<scheduleTime__minute>5</scheduleTime__minute><customCronFields__customCronMinute>*</customCronFields__customCronMinute>" +
        "<useIAMRole>true</useIAMRole><end><start><id>2</id><end>",
    );
  });

  it("reads back what it wrote, numbers as text, switches as booleans", () => {
    expect(parseBackupJobs([serializeTags([job])])).toEqual([
      {
        id: "1734567890123",
        jobName: "Nightly_DB",
        destinationType: "s3",
        sourcePath: "/var/www",
        checkers: "8",
        scheduleTime: { hour: "2", minute: "5" },
        customCronFields: { customCronMinute: "*" },
        useIAMRole: true,
      },
    ]);
  });

  it("a switch turned on, saved, then off and saved reads back false", () => {
    const on = parseBackupJobs([serializeTags([{ id: "1", useSSHAgent: true, dryRun: false }])])[0];
    const off = parseBackupJobs([serializeTags([{ ...on, useSSHAgent: false }])])[0];
    expect([on.useSSHAgent, off.useSSHAgent, off.dryRun]).toEqual([true, false, false]);
  });

  it("reads records across appended lines and chunk borders, ignoring the echoed command and partial records", () => {
    const chunks = [
      "cat '/home/a/backup/backup_jobs.xml' 2>/dev/null || echo '[]'\r\n<start><id>1</id><jobName>a</jo",
      "bName><end>\n<start><id>2</id><jobName>b</jobName><end>\r\n<start><id>3</id>",
      "\r\nCMD_EXIT:0\r\n",
    ];
    expect(parseBackupJobs(chunks).map((j: BackupJob) => [j.id, j.jobName])).toEqual([
      ["1", "a"],
      ["2", "b"],
    ]);
  });

  it.each([[[]], [["[]\n"]], [["<start><id>1</id>"]]])("no complete record gives no jobs: %j", (chunks) => {
    expect(parseBackupJobs(chunks)).toEqual([]);
  });

  it("matches a value shortest-first and up to the closing tag of its own key", () => {
    const [j] = parseBackupJobs(["<start><a>x</b>y</a><a>second</a><c>1<2</c><end>"]);
    expect(j).toEqual({ a: "second", c: "1<2" });
  });
});
