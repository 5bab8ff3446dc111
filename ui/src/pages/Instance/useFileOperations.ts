// File operations of the workspace page: over SFTP as the login user, or as
// shell commands through sudo in root mode.

import { useCallback } from "react";
import { App } from "antd";
import { commands, getActiveSFTPSessionId, openDialog, toast } from "../../frame";
import { errorText } from "../../platform";
import {
  describeError,
  mkdirCommand,
  moveCommand,
  removeCommand,
  runRootCommand,
  unzipCommand,
  FALLBACK_HOME,
  HOME_ENV_COMMAND,
} from "./remoteCommands";
import { folderPrefix } from "./remotePaths";
import { uploadAsRoot } from "./rootUpload";
import { q } from "../../shell/shellWord";
import type { FileItem } from "./types";
import { MAIN_SESSION, execOnMain, type WorkspaceFiles } from "./useWorkspaceFiles";

const EXPAND_SETTLE_MS = 500;
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** The login user's home folder ($HOME); "/home/ubuntu" when it cannot be read. */
export async function getHomeDirectory(): Promise<string> {
  try {
    const r = await execOnMain(HOME_ENV_COMMAND);
    const home = r.success ? r.output.trim() : "";
    if (home) return home;
  } catch (e) {
    console.error("Failed to get HOME:", e);
  }
  return FALLBACK_HOME;
}

export interface FileOperations {
  addFolder: (name: string, close?: () => void) => Promise<void>;
  editFolder: (oldName: string, newName: string, close?: () => void) => Promise<void>;
  deleteFolder: (item: FileItem) => Promise<void>;
  onUpload: () => Promise<void>;
  onExpand: (item: FileItem) => Promise<void>;
}

export function useFileOperations(ws: WorkspaceFiles): FileOperations {
  const { message } = App.useApp();
  const { flags, loadFiles, setFileLoading, currentPathRef } = ws;

  const prefix = useCallback(() => folderPrefix(currentPathRef.current ?? ""), [currentPathRef]);

  // One operation: SFTP outside root mode, a sudo command inside; reports and reloads.
  const operate = useCallback(
    async (
      viaSudo: () => string,
      viaSftp: (sessionId: string) => Promise<unknown>,
      done: [string, string],
      notify: (text: string) => void,
      close?: () => void,
    ) => {
      const f = flags();
      setFileLoading(true);
      try {
        if (f.isRootUser) {
          try {
            await runRootCommand(execOnMain, viaSudo(), f);
          } catch (e) {
            message.error("Error: " + describeError(e));
            return;
          }
          notify(done[0]);
        } else {
          try {
            await viaSftp(getActiveSFTPSessionId());
          } catch (e) {
            message.error("Failed: " + errorText(e));
            return;
          }
          notify(done[1]);
        }
        close?.();
        await loadFiles();
      } finally {
        setFileLoading(false);
      }
    },
    [flags, setFileLoading, loadFiles, message],
  );

  const addFolder = useCallback(
    (name: string, close?: () => void) => {
      const path = prefix() + name;
      return operate(
        () => mkdirCommand(path),
        (sessionId) => commands.sftp_create_directory({ sessionId, path }),
        ["Folder created (sudo)", "Folder created"],
        (t) => message.success(t),
        close,
      );
    },
    [operate, prefix, message],
  );

  const editFolder = useCallback(
    (oldName: string, newName: string, close?: () => void) => {
      const oldPath = prefix() + oldName;
      const newPath = prefix() + newName;
      return operate(
        () => moveCommand(oldPath, newPath),
        (sessionId) => commands.sftp_rename({ sessionId, oldPath, newPath }),
        ["Renamed successfully (sudo)", "Renamed successfully"],
        (t) => message.success(t),
        close,
      );
    },
    [operate, prefix, message],
  );

  const deleteFolder = useCallback(
    (item: FileItem) => {
      const path = prefix() + item.name;
      return operate(
        () => removeCommand(path),
        (sessionId) =>
          item.isDirectory
            ? commands.sftp_delete_directory({ sessionId, path })
            : commands.sftp_delete_file({ sessionId, path }),
        ["Item deleted (sudo)", "Item deleted"],
        (t) => toast.success(t),
      );
    },
    [operate, prefix],
  );

  const onUpload = useCallback(async () => {
    const chosen = await openDialog({ multiple: true, directory: false, title: "Select files to upload" });
    const paths = Array.isArray(chosen) ? chosen : chosen ? [chosen] : [];
    if (paths.length === 0) return;
    setFileLoading(true);
    const hide = message.loading("Uploading...");
    try {
      await uploadAsRoot(paths, {
        upload: (sessionId, localPath, remotePath) => commands.sftp_upload({ sessionId, localPath, remotePath }),
        exec: execOnMain,
        flags: flags(),
        sftpSession: getActiveSFTPSessionId(),
        mainSession: MAIN_SESSION,
        home: await getHomeDirectory(),
        prefix: prefix(),
        uploaded: (text) => toast.success(text),
      });
    } catch (e) {
      toast.error("Root Upload Failed: " + describeError(e));
    } finally {
      hide();
      await loadFiles();
      setFileLoading(false);
    }
  }, [flags, loadFiles, message, prefix, setFileLoading]);

  const onExpand = useCallback(
    async (item: FileItem) => {
      const command = unzipCommand(currentPathRef.current ?? "/", item.name);
      const f = flags();
      setFileLoading(true);
      try {
        if (f.isRootUser) {
          await runRootCommand(execOnMain, command, f);
        } else {
          const r = await execOnMain(`bash -c ${q(command)}`);
          if (r.exitCode !== 0) throw r.stderr || "Command failed";
        }
        message.success("Expanded " + item.name);
        await sleep(EXPAND_SETTLE_MS);
        await loadFiles();
      } catch (e) {
        message.error("Unzip failed: " + describeError(e));
        await loadFiles();
      } finally {
        setFileLoading(false);
      }
    },
    [currentPathRef, flags, loadFiles, message, setFileLoading],
  );

  return { addFolder, editFolder, deleteFolder, onUpload, onExpand };
}
