// A stand-in for a bound interactive shell in unit tests: records what is
// written and answers each write with the chunks a script gives for it.
import type { ShellChunk } from "../../shell/markers";
import type { QueueShell } from "./shellQueue";

export type Answer = (written: string) => string[] | null;

export function fakeShell(answer: Answer = () => null) {
  const written: string[] = [];
  const emitted: Array<[string, unknown]> = [];
  let listener: ((chunk: ShellChunk) => void) | undefined;
  const push = (text: string) => listener?.({ output: text, raw: text, sessionKey: "backup" });
  const shell = {
    runRowCommand: ({ command, rowOutput }: { command: string; rowOutput?: (c: ShellChunk) => void }) => {
      written.push(command);
      listener = rowOutput;
      const chunks = answer(command);
      if (chunks) queueMicrotask(() => chunks.forEach(push));
    },
    socket: { emit: (name: string, payload: unknown) => emitted.push([name, payload]) },
    getSessionKey: () => "backup",
  } as unknown as QueueShell;
  return { shell, written, emitted, push };
}

/** Echoes the typed text, then prints `output` and the marker with `status`. */
export const reply = (written: string, output: string, status: number) => [written.replaceAll("\n", "\r\n"), `${output}CMD_EXIT:${status}\r\n$ `];
