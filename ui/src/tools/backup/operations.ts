// The backup manager's server operations, each a command (or a few lines)
// written to one of its shells through that shell's queue and judged by the
// exit marker. Nothing here logs a chunk of output or a field value: the
// terminal echoes typed lines, keys included.

import { errorText } from "../../platform";
import {
  appendJobCommands,
  CHECK_RCLONE_COMMAND,
  ensureBackupFolderCommand,
  ensureLogsDirectoryCommand,
  EXIT_MARKER,
  INSTALL_RCLONE_COMMAND,
  listJobsCommand,
  manualRunCommand,
  readRunPid,
  removeJobFilesCommand,
  rewriteJobsCommands,
  scheduleCommand,
  testConnectionCommand,
  writeConfigCommands,
} from "./jobCommands";
import { generateLogFilename, getBackupLogsDir, parseBackupJobs, type BackupJob } from "./jobsFile";
import { killJobCommand, parseBackupNames, parseRunningConfigIds, progressProbeCommand, readProgressProbe, RUNNING_JOBS_COMMAND, type JobProgressDetails } from "./progress";
import type { ShellQueue, ShellResult } from "./shellQueue";

export interface BackupRunResult {
  success: boolean;
  duration: number;
  pid?: string;
  logFilePath: string;
  exitCode: number | null;
  message?: string;
  error?: string;
}

export type JobValues = Omit<BackupJob, "id"> & { id?: string };

async function step(queue: ShellQueue, lines: string | string[], failure: string, timeoutMs?: number): Promise<void> {
  const r = await queue.run(lines, timeoutMs);
  if (r.status !== 0) throw new Error(failure);
}

export const CHECK_TIMEOUT_MS = 8000;
export const INSTALL_TIMEOUT_MS = 400_000;
/** rclone retries a failing destination for minutes; the test command stops it at 60 s. */
export const TEST_TIMEOUT_MS = 90_000;

export async function checkRcloneInstallation(queue: ShellQueue): Promise<boolean> {
  const r = await queue.run(CHECK_RCLONE_COMMAND, CHECK_TIMEOUT_MS);
  if (r.timedOut) console.warn("[checkRcloneInstallation] Timed out after 8s, assuming not installed");
  return r.status === 0;
}

export const installRclone = (queue: ShellQueue) => step(queue, INSTALL_RCLONE_COMMAND, "Failed to install Rclone", INSTALL_TIMEOUT_MS);

export const ensureBackupFolder = (queue: ShellQueue, storagePath: string) =>
  step(queue, ensureBackupFolderCommand(storagePath), "Failed to ensure backup folder");

export const ensureLogsDirectory = (queue: ShellQueue, storagePath: string) =>
  step(queue, ensureLogsDirectoryCommand(storagePath), "Failed to create logs directory");

/** The chunks of the jobs-file listing; none after 8 s without an answer. */
export async function listAllJobs(queue: ShellQueue, storagePath: string): Promise<string[]> {
  const r = await queue.run(listJobsCommand(storagePath), CHECK_TIMEOUT_MS);
  if (r.timedOut) {
    console.warn("[listAllJobs] Timed out after 8s, returning empty");
    return [];
  }
  if (r.status !== 0) throw new Error("Failed to list backup jobs");
  return r.chunks;
}

/**
 * The jobs as the file holds them, for an operation that rewrites the file:
 * a listing that fails or gets no answer in time fails with `failure`, since
 * an empty list would rewrite the file without its records.
 */
async function jobsToRewrite(queue: ShellQueue, storagePath: string, failure: string): Promise<BackupJob[]> {
  const r = await queue.run(listJobsCommand(storagePath), CHECK_TIMEOUT_MS);
  if (r.timedOut) console.warn("[listAllJobs] Timed out after 8s");
  if (r.status !== 0) throw new Error(failure);
  return parseBackupJobs(r.chunks);
}

export async function getAllJobs(queue: ShellQueue, storagePath: string): Promise<BackupJob[]> {
  return parseBackupJobs(await listAllJobs(queue, storagePath));
}

/** Starts the job in the background, or installs its crontab line when `cron` is given. */
export async function runBackupJob(
  queue: ShellQueue,
  job: BackupJob,
  onStarted: (() => void) | undefined,
  storagePath: string,
  cron?: string,
): Promise<BackupRunResult> {
  const started = Date.now();
  const logName = generateLogFilename(job.id);
  const logFilePath = `${getBackupLogsDir(storagePath)}/${logName}`;
  let line: string;
  try {
    await ensureBackupFolder(queue, storagePath);
    await ensureLogsDirectory(queue, storagePath);
    await step(queue, writeConfigCommands(storagePath, job), "Failed to write Rclone configuration");
    line = cron ? scheduleCommand(job, storagePath, cron, logName) : manualRunCommand(job, storagePath, logName);
  } catch (e) {
    console.error("runBackupJob Error", errorText(e, String(e)));
    throw e;
  }
  const r = await queue.run(line);
  const duration = Math.round((Date.now() - started) / 1000);
  if (r.status === 0) {
    onStarted?.();
    const pid = readRunPid(r.chunks.join("").split(EXIT_MARKER).at(-1) ?? "");
    return { success: true, message: "Backup job started successfully in background", pid, logFilePath, duration, exitCode: 0 };
  }
  return { success: false, error: `Failed to start backup job with exit code ${r.status}`, logFilePath, duration, exitCode: r.status };
}

const scheduled = (job: BackupJob) => !!job.schedule && job.schedule !== "manual";

export async function createBackupJob(queue: ShellQueue, values: JobValues, storagePath: string): Promise<BackupJob> {
  try {
    const now = new Date();
    const fields: Record<string, unknown> = { ...values };
    delete fields.id;
    const record: BackupJob = { id: String(now.getTime()), ...fields, createdAt: now.toISOString(), updatedAt: now.toISOString() } as BackupJob;
    await ensureBackupFolder(queue, storagePath);
    // A crontab line that cannot be installed (a failure result) does not keep
    // the job from being saved; a configuration that cannot be written (thrown) does.
    if (scheduled(record)) await runBackupJob(queue, record, undefined, storagePath, record.schedule);
    await step(queue, appendJobCommands(storagePath, record), "Failed to save backup job");
    return record;
  } catch (e) {
    console.error("Error creating backup job:", errorText(e, String(e)));
    throw e;
  }
}

export async function updateJobConfig(queue: ShellQueue, id: string, values: JobValues, storagePath: string): Promise<BackupJob> {
  const jobs = await getAllJobs(queue, storagePath);
  const at = jobs.findIndex((j) => String(j.id) === String(id));
  if (at < 0) throw new Error("Backup job not found");
  const merged: BackupJob = { ...jobs[at], ...values, id: String(id), updatedAt: new Date().toISOString() } as BackupJob;
  if (scheduled(merged)) await runBackupJob(queue, merged, undefined, storagePath, merged.schedule);
  const all = jobs.map((j, i) => (i === at ? merged : j));
  await step(queue, rewriteJobsCommands(storagePath, all), "Failed to update backup job");
  return merged;
}

export async function removeJob(queue: ShellQueue, job: BackupJob, storagePath: string): Promise<void> {
  const failure = "Failed to remove backup job";
  const jobs = await jobsToRewrite(queue, storagePath, failure);
  const remaining = jobs.filter((j) => String(j.id) !== String(job.id));
  let removeFiles: string;
  try {
    removeFiles = removeJobFilesCommand(job, storagePath);
  } catch {
    throw new Error(failure);
  }
  await step(queue, rewriteJobsCommands(storagePath, remaining), failure);
  await step(queue, removeFiles, failure);
}

const TEST_FAILURES: [string, string][] = [
  ["Key Id you provided does not exist", "The provided Key Id is invalid."],
  ["Couldn't find remote", "The specified remote could not be found."],
  ["Permission denied", "You do not have permission to access this resource."],
  ["not match the signature you provided", "The provided signature does not match."],
  ["no such host", "The specified host could not be found. Make sure provided region is correct."],
];

/** The failure text for a connection test's output. */
export function connectionTestFailure(output: string): string {
  const text = output.toLowerCase();
  return TEST_FAILURES.find(([phrase]) => text.includes(phrase.toLowerCase()))?.[1] ?? "Connection test failed";
}

export async function testBackupConnection(queue: ShellQueue, values: JobValues, storagePath: string): Promise<string> {
  await ensureBackupFolder(queue, storagePath);
  const job = { ...values, id: values.id ?? "" } as BackupJob;
  const write = await queue.run(writeConfigCommands(storagePath, job, true));
  const r = write.status === 0 ? await queue.run(testConnectionCommand(job, storagePath), TEST_TIMEOUT_MS) : write;
  if (r.status === 0) return "Connection test successful";
  // Only the answer after the echoed test line is searched: the write's echo holds the keys.
  const output = write.status === 0 ? r.chunks.join("") : "";
  console.error("Connection test failed", `(status ${r.status ?? "none"})`);
  throw new Error(connectionTestFailure(output));
}

/** How long a tracking command (process list, progress probe) and a kill may wait for their marker. */
export const TRACKING_TIMEOUT_MS = 30_000;

// Why a tracking command got no answer, never what the shell printed. How much
// came back tells a shell that never echoed the line from a command that never ended.
function noAnswer(r: ShellResult): string {
  if (r.stopped) return "the shell was reopened";
  const bytes = new TextEncoder().encode(r.chunks.join("")).length;
  return `no answer within ${TRACKING_TIMEOUT_MS / 1000}s (${bytes} bytes came back after the write)`;
}

/**
 * The remote names of the rclone processes running on the server, followed by
 * the ids whose configuration file a process names; [] when none runs (grep
 * found no line), null when the list got no answer: that says nothing about
 * which jobs run.
 */
export async function getRunningJobs(queue: ShellQueue): Promise<string[] | null> {
  const r = await queue.run(RUNNING_JOBS_COMMAND, TRACKING_TIMEOUT_MS);
  if (r.status === null) {
    console.warn(`[BackupManager] Process list failed: ${noAnswer(r)}`);
    return null;
  }
  if (r.status !== 0) return [];
  const text = r.chunks.join("");
  return [...parseBackupNames(text), ...parseRunningConfigIds(text)];
}

/** The job's newest log as a record; null when the probe got no answer (no marker in time, a failing status). */
export async function getProgressOgLogFile(queue: ShellQueue, jobId: string, storagePath: string): Promise<JobProgressDetails | null> {
  let command: string;
  try {
    command = progressProbeCommand(storagePath, jobId);
  } catch {
    return {};
  }
  const r = await queue.run(command, TRACKING_TIMEOUT_MS);
  if (r.status === 0) return readProgressProbe(r.chunks);
  // A slow or stuck tracking shell shows up here.
  const why = r.status === null ? noAnswer(r) : `status ${r.status}`;
  console.warn(`[BackupManager] Progress probe for job ${jobId} failed: ${why}`);
  return null;
}

export async function killBackupJob(queue: ShellQueue, job: BackupJob, storagePath: string): Promise<void> {
  let command: string;
  try {
    command = killJobCommand(storagePath, job.id) + EXIT_MARKER;
  } catch {
    throw new Error("Failed to kill process");
  }
  await step(queue, command, "Failed to kill process", TRACKING_TIMEOUT_MS);
}
