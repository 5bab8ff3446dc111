/// <reference types="node" />
// A real interactive bash with its line editor on a pseudo-terminal
// (script(1) gives it one), bound the way the shell helpers expect a shell
// binding: typed text goes in as it would through ssh_write, and every read of
// the terminal comes back as one output chunk to the binding's one listener.
import { spawn } from "node:child_process";
import type { ShellChunk } from "../shell/markers";
import type { ShellBinding } from "../shell/useShell";

export interface PtyBash extends Pick<ShellBinding, "runRowCommand" | "socket" | "getSessionKey"> {  /** Everything typed so far. */
  typed: string[];
  /** Waits until the terminal has printed `pattern` (after `since` characters of output). */
  waitFor: (pattern: RegExp, since?: number, ms?: number) => Promise<void>;
  outputLength: () => number;
  close: () => void;
}

export function startPtyBash(env: Record<string, string> = {}): PtyBash {
  const child = spawn("script", ["-qfec", "bash --norc --noprofile -i", "/dev/null"], {
    env: { ...process.env, HISTFILE: "/dev/null", PS1: "$ ", TERM: "xterm-256color", ...env },
    stdio: ["pipe", "pipe", "ignore"],
  });
  let listener: ((chunk: ShellChunk) => void) | undefined;
  let output = "";
  const typed: string[] = [];
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (text: string) => {
    output += text;
    listener?.({ output: text, raw: text, sessionKey: "pty" });
  });
  const type = (text: string) => {
    typed.push(text);
    child.stdin.write(text);
  };
  const binding = {
    runRowCommand: ({ command, rowOutput }: { command: string; rowOutput?: (chunk: ShellChunk) => void }) => {
      listener = rowOutput;
      type(command);
    },
    socket: { emit: (_name: string, payload: { command: string }) => type(payload.command) },
  } as unknown as Pick<ShellBinding, "runRowCommand" | "socket">;
  return {
    typed,
    ...binding,
    getSessionKey: () => "pty",
    outputLength: () => output.length,
    waitFor: async (pattern, since = 0, ms = 15000) => {
      const deadline = Date.now() + ms;
      while (!pattern.test(output.slice(since))) {
        if (Date.now() > deadline) throw new Error(`the terminal never printed ${pattern}: ${JSON.stringify(output.slice(-400))}`);
        await new Promise((r) => setTimeout(r, 20));
      }
    },
    close: () => {
      child.stdin.end("exit\n");
      setTimeout(() => child.kill("SIGKILL"), 2000).unref();
    },
  };
}
