// Answers a native dialog of the app under test on a private X display:
// waits for the window titled `title`, focuses it and sends keys to it with
// xdotool. A key is an xdotool key name ("Return", "ctrl+a") or
// { type: "text" } to type text.

import { spawnSync } from 'node:child_process';
import { findWindows, sleep, waitFor } from '../../lib/harness.mjs';

export async function answerDialog(display, title, ...keys) {
  const env = { ...process.env, DISPLAY: display };
  const [win] = await waitFor(`dialog "${title}"`, () => {
    const w = findWindows(display, title);
    return w.length ? w : null;
  }, 30000);
  const id = String(parseInt(win.id, 16));
  // The dialog maps before it takes keys.
  await sleep(300);
  spawnSync('xdotool', ['windowfocus', '--sync', id], { env });
  for (const k of keys) {
    if (k.type !== undefined) spawnSync('xdotool', ['type', '--delay', '5', k.type], { env });
    else spawnSync('xdotool', ['key', '--clearmodifiers', k], { env });
    await sleep(150);
  }
}
