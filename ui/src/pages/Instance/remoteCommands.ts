// Every command text the workspace runs on "main-connection", and the rules
// that turn a RemoteCommandResult into an answer or an error.
//
// Commands whose output or error text is parsed run with LC_ALL=C so that the
// matching holds whatever language the server speaks. A sudo password never
// appears in a command text: it goes to sudo on standard input, and `-k`
// makes sudo read it even when a cached ticket would let it skip the prompt,
// so the line can never flow on into the command itself.

import type { RemoteCommandResult } from "./types";
import { folderPrefix } from "./remotePaths";
import { operand, q } from "../../shell/shellWord";

/** Runs one command on the command session; `stdin` is written, then end-of-input. */
export type ExecFn = (command: string, stdin?: string) => Promise<RemoteCommandResult>;

export interface RootFlags {
  isRootUser: boolean;
  /** The sudo password from the header's prompt, if one was given. */
  password?: string;
}

export const HOME_COMMAND = "pwd";
export const ROOT_CHECK_COMMAND = `[ "$(id -u)" -eq 0 ] && echo "ROOT" || echo "USER"`;
export const SUDO_CHECK_COMMAND = `sudo -n true 2>/dev/null && echo "NOPASS" || echo "NEEDPASS"`;
export const HOME_ENV_COMMAND = "echo $HOME";
export const DEFAULT_HOME = "/root";
export const FALLBACK_HOME = "/home/" + "ubuntu";

export const INCORRECT_SUDO_PASSWORD = "Incorrect sudo password";
export const ROOT_PASSWORD_REQUIRED = "Root password required (sudo asks for password)";
export const LISTING_FAILED = "Directory listing failed (Incompatible 'ls' version)";

export class RemoteCommandError extends Error {}

function exitedCleanly(r: RemoteCommandResult): boolean {
  return r.success && (r.exitCode === 0 || r.exitCode === undefined || r.exitCode === null);
}

/** The command text that runs `command` as root through sudo. */
export function sudoCommand(command: string, withPassword: boolean): string {
  return withPassword
    ? `LC_ALL=C sudo -S -k -p '' bash -c ${q(command)}`
    : `LC_ALL=C sudo -n bash -c ${q(command)}`;
}

/**
 * Runs a command as the login user, or as root through sudo in root mode.
 * Resolves with its output; rejects with a RemoteCommandError whose message is
 * the one the page shows. A call the core rejects fails with the core's text.
 */
export async function runRootCommand(exec: ExecFn, command: string, flags: RootFlags): Promise<string> {
  if (!flags.isRootUser) {
    const r = await exec(command);
    if (exitedCleanly(r)) return r.output;
    throw new RemoteCommandError(r.stderr || "Command failed");
  }
  if (flags.password) {
    const r = await exec(sudoCommand(command, true), flags.password + "\n");
    if (/incorrect password/i.test(r.stderr ?? "")) throw new RemoteCommandError(INCORRECT_SUDO_PASSWORD);
    if (!r.success || r.exitCode !== 0) throw new RemoteCommandError(r.stderr || "Sudo command failed");
    return r.output;
  }
  const r = await exec(sudoCommand(command, false));
  if (r.exitCode !== 0) {
    if ((r.stderr ?? "").includes("password is required")) throw new RemoteCommandError(ROOT_PASSWORD_REQUIRED);
    throw new RemoteCommandError(r.stderr || "Sudo command failed");
  }
  return r.output;
}

export const listingCommands = (folder: string): [string, string] => [
  `LC_ALL=C ls -lA --time-style=+%Y-%m-%dT%H:%M:%S ${q(folder)}`,
  `LC_ALL=C ls -la ${q(folder)}`,
];

export const mkdirCommand = (path: string) => `mkdir -p ${q(path)}`;
export const moveCommand = (from: string, to: string) => `mv ${q(from)} ${q(to)}`;
export const removeCommand = (path: string) => `rm -rf ${q(path)}`;

/** The archive's name without its ".zip" ending, in any case. */
export function zipStem(name: string): string {
  return name.replace(/\.zip$/i, "");
}

/** Unpacks `name` (in `folder`) into a folder named after it, overwriting without asking. */
export function unzipCommand(folder: string, name: string): string {
  return `cd ${q(folderPrefix(folder))} && unzip -o ${q("./" + name)} -d ${q(operand(zipStem(name)))}`;
}

/** Where a root-mode upload is staged: the home folder, under a name no file has yet. */
export function stagingPath(home: string, name: string, random: string = randomToken()): string {
  return `${home.replace(/\/+$/, "")}/.tessaron-upload-${random}-${name}`;
}

function randomToken(): string {
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** The text of an error as the page messages show it: message, error, the text, else JSON. */
export function describeError(e: unknown): string {
  if (typeof e === "string") return e;
  if (e && typeof e === "object") {
    const o = e as { message?: unknown; error?: unknown };
    if (typeof o.message === "string" && o.message) return o.message;
    if (typeof o.error === "string" && o.error) return o.error;
  }
  try {
    return JSON.stringify(e) ?? String(e);
  } catch {
    return String(e);
  }
}
