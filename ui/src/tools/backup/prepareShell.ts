// A freshly opened backup shell is made private (no history, umask 077), and
// in root mode turned into a private root login shell first.

import { SLOW_SHELL_DEADLINE_MS, convertRootUserToSudo } from "../../shell/helpers";
import { PRIVATE_SHELL_COMMAND } from "./jobCommands";
import type { ShellQueue } from "./shellQueue";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Makes a freshly opened shell private, and in root mode a private root shell. */
export async function prepareShell(queue: ShellQueue, root: boolean): Promise<void> {
  const shell = queue.view;
  const check = async (timeoutMs: number) => {
    const r = await queue.run(PRIVATE_SHELL_COMMAND, timeoutMs);
    if (r.status !== 0) throw new Error("the shell did not take its settings");
  };
  // A fresh login answers once it has read its profile: on a busy server that
  // is slow, and failing here would leave the tab without its jobs.
  await check(SLOW_SHELL_DEADLINE_MS);
  if (!root) return;
  await queue.exclusive(async () => {
    await convertRootUserToSudo({ shell });
    await sleep(100);
  });
  // `exec bash -l` started a new shell: history on and the default umask
  // again. It answers once it has read root's profile, which may be as slow as
  // the switch itself.
  await check(SLOW_SHELL_DEADLINE_MS);
}
