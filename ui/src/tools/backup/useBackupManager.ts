// State and actions of the backup manager: its three shells, the start-up
// chain (root shell, storage path, rclone check, job list), and the page's
// actions. Every shell first turns its history off and its umask to 077.

import { useCallback, useEffect, useRef, useState } from "react";
import { App } from "antd";
import { SLOW_SHELL_DEADLINE_MS, exitShell, getCurrentPath, goToRoot } from "../../shell/helpers";
import { ShellSessionKeys } from "../../shell/keys";
import { useShell } from "../../shell/useShell";
import type { UserDetails } from "../../layouts/workspaceContext";
import { errorText } from "../../platform";
import type { BackupJob } from "./jobsFile";
import {
  checkRcloneInstallation,
  createBackupJob,
  getAllJobs,
  installRclone,
  killBackupJob,
  removeJob,
  runBackupJob,
  updateJobConfig,
  type JobValues,
} from "./operations";
import { prepareShell } from "./prepareShell";
import { ShellQueue } from "./shellQueue";
import { useRunTracking } from "./useRunTracking";

interface Queues {
  backup: ShellQueue;
  allJobs: ShellQueue;
  progress: ShellQueue;
}

export function useBackupManager(userDetails: UserDetails | null) {
  const { message } = App.useApp();
  const shells = { backup: useShell(), allJobs: useShell(), progress: useShell() };
  const shellRef = useRef(shells);
  shellRef.current = shells;
  const makeQueues = (): Queues => ({
    backup: new ShellQueue(() => shellRef.current.backup),
    allJobs: new ShellQueue(() => shellRef.current.allJobs),
    progress: new ShellQueue(() => shellRef.current.progress),
  });
  const [queues, setQueues] = useState<Queues>(makeQueues);
  // The queues of the current mode; a new mode retires them (see ShellQueue).
  const queuesRef = useRef(queues);
  const retire = (q: Queues) => {
    q.backup.retire();
    q.allJobs.retire();
    q.progress.retire();
  };
  useEffect(() => () => retire(queuesRef.current), []);

  const [loading, setLoading] = useState(true);
  const [rcloneInstalled, setRcloneInstalled] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [listing, setListing] = useState(false);
  const [storagePath, setStoragePath] = useState<string | null>(null);
  const [jobs, setJobs] = useState<BackupJob[]>([]);
  const [initialRun, setInitialRun] = useState<Record<string, boolean>>({});
  const [tracking, setTracking] = useState({ allJobs: false, progress: false });
  const generation = useRef(0);

  const track = useRunTracking({
    progressQueue: queues.progress,
    allJobsQueue: queues.allJobs,
    progressConnected: tracking.progress,
    allJobsConnected: tracking.allJobs,
    storagePath,
    jobs,
  });

  const loadJobs = useCallback(
    async (queue: ShellQueue, path: string) => {
      setListing(true);
      try {
        setJobs(await getAllJobs(queue, path));
      } catch (e) {
        console.error("Error loading backup jobs:", errorText(e));
        message.error("Failed to load backup jobs");
      } finally {
        setListing(false);
      }
    },
    [message],
  );

  useEffect(() => {
    if (!userDetails) return;
    const gen = ++generation.current;
    const current = () => gen === generation.current;
    const root = userDetails.isRootUser;
    const s = shellRef.current;
    setLoading(true);
    setRcloneInstalled(false);
    setStoragePath(null);
    setTracking({ allJobs: false, progress: false });
    // What the old mode still runs or has queued fails now and types nothing
    // into the shells of the new mode.
    retire(queuesRef.current);
    if (!root) for (const shell of [s.backup, s.allJobs, s.progress]) if (shell.isConnected) void exitShell({ shell });
    const q = makeQueues();
    queuesRef.current = q;
    setQueues(q);

    s.backup.openKeyShell({
      sessionKey: ShellSessionKeys.BACKUP,
      onConnected: () => {
        void (async () => {
          try {
            await prepareShell(q.backup, root);
            const path = await q.backup.exclusive(async () => {
              // The folder decides where the jobs live: a slow answer is waited
              // for rather than taken as "/".
              if (root) await goToRoot({ shell: q.backup.view, deadlineMs: SLOW_SHELL_DEADLINE_MS });
              return getCurrentPath({ shell: q.backup.view, deadlineMs: SLOW_SHELL_DEADLINE_MS });
            });
            if (path === null) throw new Error("the shell did not report its folder");
            if (!current()) return;
            setStoragePath(path);
            const installed = await checkRcloneInstallation(q.backup);
            if (!current()) return;
            setRcloneInstalled(installed);
            if (!installed) message.warning("Rclone is not installed. Please install it to use backup features.");
            setLoading(false);
            await loadJobs(q.backup, path);
          } catch (e) {
            console.error("[BackupManager] Backup shell init error:", errorText(e));
            if (current()) setLoading(false);
          }
        })();
      },
      onError: (e: unknown) => {
        console.error("[BackupManager] Backup shell error:", e);
        if (current()) setLoading(false);
      },
    });

    const openTracking = (which: "allJobs" | "progress", key: string, label: string) =>
      s[which].openKeyShell({
        sessionKey: key,
        onConnected: () => {
          prepareShell(q[which], root)
            .then(() => current() && setTracking((t) => ({ ...t, [which]: true })))
            .catch((e) => console.error(`[BackupManager] ${label} init error:`, errorText(e)));
        },
        onError: (e: unknown) => console.error(`[BackupManager] ${label} shell error:`, e),
      });
    openTracking("allJobs", ShellSessionKeys.ALL_JOBS_TERMINAL, "allJobsTerminal");
    openTracking("progress", ShellSessionKeys.RUNNING_TERMINAL_PROGRESS, "progressTerminal");
    // Only a new `userDetails` starts over; the bindings and queues are reached through refs.
  }, [userDetails]);

  const runJob = useCallback(
    async (job: BackupJob) => {
      if (storagePath === null) return;
      setInitialRun((r) => ({ ...r, [job.id]: true }));
      try {
        const result = await runBackupJob(queues.backup, job, undefined, storagePath);
        if (result.success) {
          track.dropEntry(job.id);
          message.success(`Backup job "${job.jobName}" started successfully!`);
        } else {
          message.error(`Backup job "${job.jobName}" failed: ${result.error}`);
        }
      } catch (e) {
        message.error(`Failed to run backup job: ${errorText(e)}`);
      } finally {
        setTimeout(() => setInitialRun((r) => ({ ...r, [job.id]: false })), 3000);
      }
    },
    [queues, storagePath, track, message],
  );

  /** Creates (no id) or updates a job; throws with the page's message text so the form stays open. */
  const saveJob = useCallback(
    async (id: string | null, values: JobValues) => {
      if (storagePath === null) throw new Error("The storage path is not known yet");
      if (id === null) {
        try {
          const record = await createBackupJob(queues.backup, values, storagePath);
          setJobs((list) => [...list, record]);
          message.success("Backup job created successfully!");
        } catch (e) {
          message.error(`Failed to create backup job: ${errorText(e)}`);
          throw e;
        }
        return;
      }
      try {
        const merged = await updateJobConfig(queues.backup, id, values, storagePath);
        setJobs((list) => list.map((j) => (j.id === id ? merged : j)));
        message.success("Backup job updated successfully!");
      } catch (e) {
        message.error(`Failed to update backup job: ${errorText(e)}`);
        throw e;
      }
    },
    [queues, storagePath, message],
  );

  const deleteJob = useCallback(
    async (job: BackupJob) => {
      if (storagePath === null) return;
      try {
        await removeJob(queues.backup, job, storagePath);
        setJobs((list) => list.filter((j) => j.id !== job.id));
        message.success("Backup job deleted successfully!");
      } catch (e) {
        message.error(`Failed to delete backup job: ${errorText(e)}`);
      }
    },
    [queues, storagePath, message],
  );

  const killJob = useCallback(
    async (job: BackupJob) => {
      if (storagePath === null) return;
      try {
        await killBackupJob(queues.backup, job, storagePath);
        message.success("Process killed successfully");
      } catch {
        message.error("Failed to kill process");
      }
    },
    [queues, storagePath, message],
  );

  const refresh = useCallback(() => {
    if (storagePath === null) return;
    track.reset();
    void loadJobs(queues.backup, storagePath);
  }, [queues, storagePath, track, loadJobs]);

  const install = useCallback(async () => {
    setInstalling(true);
    try {
      await installRclone(queues.backup);
      setRcloneInstalled(true);
      message.success("Rclone installed successfully!");
    } catch (e) {
      message.error(`Failed to install Rclone: ${errorText(e)}`);
    } finally {
      setInstalling(false);
    }
  }, [queues, message]);

  return {
    loading, rcloneInstalled, installing, listing, storagePath, jobs, initialRun,
    runningNames: track.runningNames, jobProgressDetails: track.jobProgressDetails,
    backupQueue: queues.backup, runJob, saveJob, deleteJob, killJob, refresh, install,
  };
}
