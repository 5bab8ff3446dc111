import type { Dispatch, MutableRefObject, SetStateAction } from "react";
import { useOutletContext } from "react-router-dom";
import type { SavedConnection } from "../store/schema";
import type { ShellBinding } from "../shell/useShell";

/**
 * "connecting" until the bridge reports the connection; "error" after a failed
 * connect (the header shows any other value as disconnected).
 */
export type ConnectionStatus = "connecting" | "connected" | "error";

export interface UserDetails {
  isRootUser: boolean;
  isPasswordRequire: boolean;
  initialUser: boolean;
  /** The sudo password, kept in memory only. Never log it. */
  password?: string;
}

/** One entry of the file browser. */
export interface FileItem {
  name: string;
  [key: string]: unknown;
}

/** What the workspace layout hands to the pages under it. */
export interface WorkspaceContext {
  id: string;
  connection: SavedConnection | null;
  connectionStatus: ConnectionStatus;
  /** The failed connect's text while the status is "error", else null. */
  connectionError: string | null;
  /** Connects the shown server again (status back to "connecting"). */
  retryConnection: () => void;
  fileManagerShell: ShellBinding;
  userDetails: UserDetails | null;
  setUserDetails: Dispatch<SetStateAction<UserDetails | null>>;
  filesCache: MutableRefObject<Map<string, FileItem[]>>;
}

export function useWorkspaceContext(): WorkspaceContext {
  return useOutletContext<WorkspaceContext>();
}
