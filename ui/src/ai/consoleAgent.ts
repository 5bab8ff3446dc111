// The console's side of the assistant: server facts for the prompt, the
// command runner that shows each agent command in the terminal view, and the
// divider's width rule.

import { errorText, type RemoteCommandResult } from "../platform";
import { stripTerminalSequences } from "../shell/markers";
import { appendHistory } from "../terminal/consoleRules";
import { stripAnsi } from "./chatFormat";
import type { ServerContext } from "./types";

export type RemoteExec = (command: string) => Promise<RemoteCommandResult>;

const FACT_COMMANDS = ["uname -a", "whoami", "pwd", "df -h / | tail -1"] as const;
const HISTORY_LINES = 15;

/**
 * The last 15 non-blank lines of the terminal history, or undefined. The
 * history is the shell's raw output: its prompts carry mode switches and
 * window titles (bash's "ESC[?2004h", "ESC]0;...BEL") that are no text for
 * the model, so every CSI and OSC sequence goes.
 */
export function recentTerminalLines(history: string): string | undefined {
  const lines = stripTerminalSequences(history)
    .split("\n")
    .map((l) => l.replace(/\r/g, ""))
    .filter((l) => l.trim() !== "");
  const last = lines.slice(-HISTORY_LINES).join("\n");
  return last || undefined;
}

/** Runs the four fact commands at once; a failed one counts as empty. */
export async function gatherServerContext(exec: RemoteExec, history: string): Promise<ServerContext> {
  const [os, user, cwd, disk] = await Promise.all(
    FACT_COMMANDS.map((command) =>
      exec(command).then(
        (r) => (r?.output ?? "").trim(),
        (e) => {
          console.warn("Context gathering failed for", command, e);
          return "";
        },
      ),
    ),
  );
  const context: ServerContext = { os: os || "Unknown", user: user || "Unknown", cwd: cwd || "/", disk: disk || "Unknown" };
  const terminalHistory = recentTerminalLines(history);
  if (terminalHistory) context.terminalHistory = terminalHistory;
  return context;
}

export interface AgentCommandDeps {
  exec: RemoteExec;
  /** Writes to the terminal view only; nothing reaches the interactive shell. */
  write(data: string): void;
  getHistory(): string;
  setHistory(history: string): void;
}

/**
 * Runs one agent command as a separate remote command. Resolves with the
 * output without control sequences; rejects with the output and the remote
 * error text (so the model can tell why it failed), or "Command failed".
 */
export async function runAgentCommand(command: string, deps: AgentCommandDeps): Promise<string> {
  deps.write("\r\n\x1b[1;36m[AI Agent] Running: " + command + "\x1b[0m\r\n");
  let result: RemoteCommandResult;
  try {
    result = await deps.exec(command);
  } catch (e) {
    throw errorText(e, "Command failed");
  }
  const output = (result?.output ?? "").trim();
  if (output) deps.write(output.replace(/\n/g, "\r\n") + "\r\n");
  const cleaned = stripAnsi(output);
  deps.setHistory(appendHistory(deps.getHistory(), cleaned + "\n"));
  if (result?.success) return cleaned;
  const stderr = stripAnsi(result?.stderr ?? "").trim();
  throw [cleaned, stderr].filter(Boolean).join("\n") || "Command failed";
}

export const INITIAL_PANEL_WIDTH = 450;
const MIN_PANEL_PX = 350;
const MIN_TERMINAL_PX = 400;

/** The panel width while dragging: the pointer's distance from the right edge, when both sides keep room. */
export function nextPanelWidth(container: { right: number; width: number }, pointerX: number, current: number): number {
  const distance = container.right - pointerX;
  return distance > MIN_PANEL_PX && distance < container.width - MIN_TERMINAL_PX ? distance : current;
}
