// Loading one folder into the browser: SFTP first, the sudo shell listing as a
// fall-back in root mode, a per-server cache shown at once, and one listing at
// a time (a request made while one runs is dropped, not queued; only a reload
// of the folder being listed runs once more when it ends, since that listing
// may have been read before the change that asked for the reload).

import type { FileItem } from "./types";
import { parseLsOutput } from "./lsListing";
import { LISTING_FAILED, listingCommands, runRootCommand, type ExecFn, type RootFlags } from "./remoteCommands";

/** One entry of an SFTP listing as the core sends it. */
export interface RemoteFileEntry {
  name: string;
  path?: string;
  isDir?: boolean;
  isDirectory?: boolean;
  size?: number;
  modified?: number;
}

export function fromRemoteEntry(entry: RemoteFileEntry): FileItem {
  const isDirectory = entry.isDirectory ?? entry.isDir ?? false;
  return { ...entry, isDirectory, type: isDirectory ? "folder" : "file" };
}

/** Lists a folder through the shell (as root in root mode), with the plain `ls -la` as second try. */
export async function listDirectoryViaShell(exec: ExecFn, folder: string, flags: RootFlags): Promise<FileItem[]> {
  const [iso, plain] = listingCommands(folder);
  try {
    return parseLsOutput(await runRootCommand(exec, iso, flags));
  } catch {
    try {
      return parseLsOutput(await runRootCommand(exec, plain, flags));
    } catch (e) {
      console.error("Fallback listing failed:", e);
      throw new Error(LISTING_FAILED);
    }
  }
}

export interface LoaderDeps {
  sftpList: (path: string) => Promise<RemoteFileEntry[]>;
  exec: ExecFn;
  cache: Map<string, FileItem[]>;
  /** The page's current server id; read again after every await. */
  id: () => string;
  currentPath: () => string | null;
  initialPath: () => string | null;
  flags: () => RootFlags;
  show: (files: FileItem[]) => void;
  setFileLoading: (on: boolean) => void;
  toastError: (text: string) => void;
}

function errorTextOf(e: unknown): string {
  if (typeof e === "string") return e;
  if (e === undefined || e === null) return "";
  if (e instanceof Error) return e.message;
  return String(e);
}

export class FolderLoader {
  private running: string | null = null; // the folder being listed
  private again = false; // a reload of it came in meanwhile

  constructor(private deps: () => LoaderDeps) {}

  /** Whether the folder is now shown. `flags` overrides the context's root flags. */
  async load(folder?: string | null, flags?: RootFlags): Promise<boolean> {
    const d = this.deps();
    const target = folder || d.currentPath() || d.initialPath();
    if (this.running !== null) {
      if (target === this.running) this.again = true;
      return false;
    }
    if (!target) return false;
    const id = d.id();
    const key = `${id}:${target}`;
    this.running = target;
    try {
      const cached = d.cache.get(key);
      if (cached) d.show(cached);
      else d.setFileLoading(true);

      let entries: RemoteFileEntry[] | null = null;
      let failure: unknown = null;
      try {
        entries = await d.sftpList(target);
      } catch (e) {
        failure = e;
      }
      const now = this.deps();
      if (now.id() !== id) return false;

      if (entries) {
        const files = entries.map(fromRemoteEntry);
        now.show(files);
        now.cache.set(key, files);
        return true;
      }

      const text = errorTextOf(failure);
      const rootFlags = flags ?? now.flags();
      if (rootFlags.isRootUser && (/permission denied/i.test(text) || text.includes("Session not found"))) {
        console.warn(`SFTP failed (${text}), falling back to sudo shell listing...`);
        try {
          const files = await listDirectoryViaShell(now.exec, target, rootFlags);
          if (this.deps().id() !== id) return false;
          this.deps().show(files);
          this.deps().cache.set(key, files);
          return true;
        } catch (e) {
          console.error("Sudo Fallback failed:", e);
          this.deps().toastError("Root listing failed: " + errorTextOf(e));
          return false;
        }
      }

      console.error(`SFTP List failed for path "${target}":`, failure);
      const shown =
        typeof failure === "string" ? failure || "Unknown SFTP error"
        : failure === null || failure === undefined ? "Unknown SFTP error"
        : JSON.stringify(failure);
      now.toastError(`Failed to load "${target}": ${shown}`);
      return false;
    } catch (e) {
      console.error("SFTP Error:", e);
      this.deps().toastError("File loading error");
      return false;
    } finally {
      this.running = null;
      this.deps().setFileLoading(false);
      if (this.again) {
        this.again = false;
        if (this.deps().id() === id) void this.load(target, flags);
      }
    }
  }
}
