// The shell commands of the backup manager, each ending with the exit-status
// marker the manager waits for. Paths are quoted, job ids checked, and nothing
// can stop to ask a question.
import { q } from "../../shell/shellWord";
import {
  getBackupDir,
  getBackupJobsFile,
  getBackupLogsDir,
  getJobConfigFile,
  getTestConfigFile,
  isValidJobId,
  serializeTags,
  type BackupJob,
} from "./jobsFile";
import { addCronEntry, buildRunCommand, generateRcloneConfig, removeCronEntry } from "./rclone";
import { typedWriteCommands } from "./typedWrite";

export const EXIT_MARKER = '; echo "CMD_EXIT:$?"';

export const CHECK_RCLONE_COMMAND = `which rclone${EXIT_MARKER}`;

/** Downloaded into a file first and run only when the download succeeded; sudo never prompts. */
export const INSTALL_RCLONE_COMMAND =
  `rclone_installer="$(mktemp)" && curl -fsSL --proto '=https' --connect-timeout 20 --max-time 300 -o "$rclone_installer" https://rclone.org/install.sh` +
  ` && sudo -n bash "$rclone_installer"; s=$?; rm -f "$rclone_installer"; (exit $s)${EXIT_MARKER}`;

export const ensureBackupFolderCommand = (storagePath: string) => `mkdir -p ${q(getBackupDir(storagePath))}${EXIT_MARKER}`;
export const ensureLogsDirectoryCommand = (storagePath: string) => `mkdir -p ${q(getBackupLogsDir(storagePath))}${EXIT_MARKER}`;
/** A missing jobs file lists as "[]"; one that exists but cannot be read fails the listing. */
export const listJobsCommand = (storagePath: string) => {
  const file = q(getBackupJobsFile(storagePath));
  return `if [ -e ${file} ]; then cat ${file}; else echo '[]'; fi${EXIT_MARKER}`;
};

function checkedId(job: BackupJob): string {
  if (!isValidJobId(job.id)) throw new Error(`Invalid job id: ${job.id}`);
  return job.id;
}

/** Writes the job's rclone configuration, owner-only; the last line carries the marker. */
export function writeConfigCommands(storagePath: string, job: BackupJob, test = false): string[] {
  const path = test ? getTestConfigFile(storagePath) : getJobConfigFile(storagePath, checkedId(job));
  return withMarker(typedWriteCommands(path, generateRcloneConfig(job).text, "replace"));
}

/** A new record added to the end of the jobs file. */
export const appendJobCommands = (storagePath: string, job: BackupJob) =>
  withMarker(typedWriteCommands(getBackupJobsFile(storagePath), serializeTags([job]) + "\n", "append"));

/** The jobs file rewritten with `jobs`. */
export const rewriteJobsCommands = (storagePath: string, jobs: readonly BackupJob[]) =>
  withMarker(typedWriteCommands(getBackupJobsFile(storagePath), serializeTags(jobs) + "\n", "replace"));

function withMarker(lines: string[]): string[] {
  return [...lines.slice(0, -1), lines[lines.length - 1] + EXIT_MARKER];
}

/**
 * A manual run in the background, surviving the shell; prints rclone's pid
 * after "PID:" (an interactive shell also prints a job number, and the echoed
 * line holds the job id, so a bare number would be ambiguous).
 */
export function manualRunCommand(job: BackupJob, storagePath: string, logFileName: string): string {
  return `nohup ${buildRunCommand(job, storagePath, logFileName)} & echo "PID:$!"${EXIT_MARKER}`;
}

/** The pid printed by a manual run, or "" when none is found. */
export function readRunPid(output: string): string {
  return /PID:(\d+)/.exec(output)?.[1] ?? "";
}

/** Turns history off and makes every file the shell creates owner-only; the first line of every backup shell. */
export const PRIVATE_SHELL_COMMAND = ` set +o history; unset HISTFILE; umask 077${EXIT_MARKER}`;

export function scheduleCommand(job: BackupJob, storagePath: string, expression: string, logFileName: string): string {
  return addCronEntry(expression, buildRunCommand(job, storagePath, logFileName, true), job.jobName) + EXIT_MARKER;
}

/** After the jobs file was rewritten without the job: its logs, configuration and crontab lines go. */
export function removeJobFilesCommand(job: BackupJob, storagePath: string): string {
  const id = checkedId(job);
  return (
    `rm -f ${q(getBackupLogsDir(storagePath) + "/" + id + "_")}*.log 2>/dev/null` +
    ` && rm -f ${q(getJobConfigFile(storagePath, id))} 2>/dev/null && ${removeCronEntry(job.jobName)}${EXIT_MARKER}`
  );
}

/** Lists the destination's top folders with the test configuration, then removes it; rclone's status is reported. */
export function testConnectionCommand(job: BackupJob, storagePath: string): string {
  const conf = q(getTestConfigFile(storagePath));
  const { remote } = generateRcloneConfig(job);
  return `timeout 60 rclone lsd ${q(remote + ":")} --config ${conf}; s=$?; rm -f ${conf}; (exit $s)${EXIT_MARKER}`;
}
