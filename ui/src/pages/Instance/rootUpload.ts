// The root-mode upload: each file straight to the shown folder over SFTP, or,
// when that is refused, staged in the login user's home and moved into place
// through sudo. The first file that fails both ways stops the batch.

import { describeError, moveCommand, runRootCommand, stagingPath, type ExecFn, type RootFlags } from "./remoteCommands";
import { localBaseName } from "./remotePaths";
import { q } from "../../shell/shellWord";

export const UPLOAD_PAUSE_MS = 200;

export interface RootUploadDeps {
  /** sftp_upload on the given session. */
  upload: (sessionId: string, localPath: string, remotePath: string) => Promise<unknown>;
  exec: ExecFn;
  flags: RootFlags;
  sftpSession: string;
  mainSession: string;
  home: string;
  /** The shown folder with a trailing "/". */
  prefix: string;
  uploaded: (text: string) => void;
  sleep?: (ms: number) => Promise<void>;
}

const defaultSleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Uploads every path in order; rejects with "Fallback upload failed for {name}: {text}" and stops there. */
export async function uploadAsRoot(paths: string[], d: RootUploadDeps): Promise<void> {
  const sleep = d.sleep ?? defaultSleep;
  for (const localPath of paths) {
    const name = localBaseName(localPath);
    const target = d.prefix + name;
    try {
      await d.upload(d.sftpSession, localPath, target);
      d.uploaded(`Uploaded ${name}`);
    } catch (e) {
      console.warn(`Direct upload to ${target} failed, trying fallback. Error:`, e);
      await throughHome(localPath, name, target, d);
      d.uploaded(`Uploaded ${name} (via sudo)`);
    }
    await sleep(UPLOAD_PAUSE_MS);
  }
}

// Staged under a name of its own, so a file of the same name in the home
// folder is never overwritten; a staged copy left by a failed move is removed.
async function throughHome(localPath: string, name: string, target: string, d: RootUploadDeps): Promise<void> {
  const staging = stagingPath(d.home, name);
  let staged = false;
  try {
    await d.upload(d.mainSession, localPath, staging);
    staged = true;
    if (staging !== target) await runRootCommand(d.exec, moveCommand(staging, target), d.flags);
  } catch (err) {
    if (staged) d.exec(`rm -f ${q(staging)}`).catch(() => {});
    throw new Error(`Fallback upload failed for ${name}: ${describeError(err)}`);
  }
}
