// The workspace page's folder state: start-up detection of the home folder and
// rights, folder listing through the FolderLoader, navigation, the reload on a
// root-mode switch, and closing every SSH session when the page goes away.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { commands, getActiveSFTPSessionId, toast, type WorkspaceContext } from "../../frame";
import { FolderLoader, type LoaderDeps, type RemoteFileEntry } from "./folderLoader";
import {
  DEFAULT_HOME,
  HOME_COMMAND,
  ROOT_CHECK_COMMAND,
  SUDO_CHECK_COMMAND,
  describeError,
  type ExecFn,
  type RootFlags,
} from "./remoteCommands";
import { resolveFolderPath } from "./remotePaths";
import type { FileItem } from "./types";

export const MAIN_SESSION = "main-connection";
export const FILE_MANAGER_SHELL = "file-manager";

/** ssh_execute_command on the command session; `stdin` only when given. */
export const execOnMain: ExecFn = (command, stdin) =>
  commands.ssh_execute_command({ sessionId: MAIN_SESSION, command, stdin });

export interface WorkspaceFiles {
  files: FileItem[];
  loading: boolean;
  fileLoading: boolean;
  setFileLoading: (on: boolean) => void;
  initialPath: string | null;
  currentPath: string | null;
  /** Live values for async work that outlives a render. */
  currentPathRef: React.MutableRefObject<string | null>;
  flags: () => RootFlags;
  loadFiles: (folder?: string | null, flags?: RootFlags) => Promise<boolean>;
  handleChangeFolder: (item: { name: string }) => Promise<void>;
}

export function useWorkspaceFiles(ctx: WorkspaceContext): WorkspaceFiles {
  const { id, connectionStatus, userDetails, setUserDetails, fileManagerShell, filesCache } = ctx;
  const [files, setFiles] = useState<FileItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [fileLoading, setFileLoading] = useState(false);
  const [initialPath, setInitialPath] = useState<string | null>(null);
  const [currentPath, setCurrentPath] = useState<string | null>(null);
  const started = useRef(false);
  // The root mode the folder was last listed in, once this connection's details are known.
  const listedAsRoot = useRef<boolean | undefined>(undefined);

  const idRef = useRef(id);
  const currentPathRef = useRef<string | null>(null);
  const initialPathRef = useRef<string | null>(null);
  const userDetailsRef = useRef(userDetails);
  idRef.current = id;
  userDetailsRef.current = userDetails;

  const flags = useCallback(
    (): RootFlags => ({ isRootUser: !!userDetailsRef.current?.isRootUser, password: userDetailsRef.current?.password }),
    [],
  );

  const deps = useRef<LoaderDeps | null>(null);
  deps.current = {
    sftpList: async (path) => {
      const reply = await commands.sftp_list({ sessionId: getActiveSFTPSessionId(), path });
      return (reply?.files ?? []) as RemoteFileEntry[];
    },
    exec: execOnMain,
    cache: filesCache.current as Map<string, FileItem[]>,
    id: () => idRef.current,
    currentPath: () => currentPathRef.current,
    initialPath: () => initialPathRef.current,
    flags,
    show: setFiles,
    setFileLoading,
    toastError: (text) => toast.error(text),
  };
  const loader = useRef(new FolderLoader(() => deps.current!));

  const loadFiles = useCallback((folder?: string | null, f?: RootFlags) => loader.current.load(folder, f), []);

  const setPaths = (home: string | null) => {
    initialPathRef.current = home;
    currentPathRef.current = home;
    setInitialPath(home);
    setCurrentPath(home);
  };

  // A new server: everything but `loading` and the listing guard starts over.
  useLayoutEffect(() => {
    setFiles([]);
    setFileLoading(false);
    setPaths(null);
    started.current = false;
    listedAsRoot.current = undefined;
  }, [id]);

  const openAllShells = useCallback(async () => {
    setLoading(true);
    try {
      let home = DEFAULT_HOME;
      try {
        const r = await execOnMain(HOME_COMMAND);
        home = (r.output ?? "").trim() || DEFAULT_HOME;
        console.log("[InstanceDetailsPage] Home path detected:", home);
      } catch (e) {
        console.warn("[InstanceDetailsPage] pwd failed, using default /root:", e);
      }
      let isRoot = false;
      let needsPassword = true;
      try {
        isRoot = (await execOnMain(ROOT_CHECK_COMMAND)).output.trim() === "ROOT";
        needsPassword = (await execOnMain(SUDO_CHECK_COMMAND)).output.trim() !== "NOPASS";
      } catch (e) {
        console.error("[InstanceDetailsPage] User details detection failed:", e);
      }
      setUserDetails({ isRootUser: isRoot, isPasswordRequire: needsPassword, initialUser: isRoot });
      setPaths(home);
      console.log("[InstanceDetailsPage] Loading files for:", home);
      // The context does not hold the new details yet, so the flags go along.
      void loader.current.load(home, { isRootUser: isRoot });
      fileManagerShell.openKeyShell({
        sessionKey: FILE_MANAGER_SHELL,
        onConnected: () => console.log("[InstanceDetailsPage] Interactive file-manager shell ready."),
        onError: (e: unknown) => console.warn("[InstanceDetailsPage] Interactive shell error (non-critical):", e),
      });
    } catch (e) {
      console.error("Error in openAllShells:", e);
      toast.error("Failed to initialize: " + describeError(e));
    } finally {
      setLoading(false);
    }
  }, [setUserDetails, fileManagerShell]);

  useEffect(() => {
    if (connectionStatus !== "connected") {
      started.current = false;
      return;
    }
    if (started.current) return;
    started.current = true;
    void openAllShells();
  }, [connectionStatus, id, openAllShells]);

  // Root Access switched on or off: show the folder as the new user sees it.
  // The first details of a connection come with the start-up's own listing; a
  // second one would drop a folder the user opens while it runs.
  const isRootUser = userDetails?.isRootUser;
  useEffect(() => {
    if (connectionStatus !== "connected" || isRootUser === undefined) {
      listedAsRoot.current = undefined;
      return;
    }
    const before = listedAsRoot.current;
    listedAsRoot.current = isRootUser;
    if (before === undefined || before === isRootUser) return;
    void loader.current.load();
  }, [isRootUser, connectionStatus]);

  useEffect(
    () => () => {
      console.log("[InstanceDetailsPage] Unmounting - Disconnecting All SSH Sessions...");
      commands.ssh_disconnect_all().catch((e) => console.error("[InstanceDetailsPage] Disconnect failed:", e));
    },
    [],
  );

  const handleChangeFolder = useCallback(async (item: { name: string }) => {
    const path = resolveFolderPath(currentPathRef.current, item.name);
    console.log(`[InstanceDetailsPage] handleChangeFolder: "${item.name}" -> resolved: "${path}"`);
    if (await loader.current.load(path)) {
      currentPathRef.current = path;
      setCurrentPath(path);
    }
  }, []);

  return {
    files, loading, fileLoading, setFileLoading, initialPath, currentPath, currentPathRef, flags, loadFiles,
    handleChangeFolder,
  };
}
