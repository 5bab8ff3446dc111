// Loading the form's Node.js release list: the public index (fetched by the
// core) and the probe that marks what nvm has installed on the server.
import { commands, stripAnsiColors, type ShellBinding, type ShellChunk } from "../../frame";
import { markInstalled, toNodeReleases, type NodeRelease } from "./nodeReleases";

/** The LTS releases of the public index, newest first; an empty list on any failure. */
export async function fetchNodeReleases(): Promise<NodeRelease[]> {
  try {
    return toNodeReleases(await commands.node_release_index());
  } catch (e) {
    console.error("Error fetching Node.js versions:", e);
    return [];
  }
}

export const NVM_PROBE =
  `command -v nvm >/dev/null 2>&1 && nvm ls && echo "Node_Version: $(node -v)" || echo 'NVM_NOT_INSTALLED'; echo "CMD_END:"$?;\n`;

/**
 * Reads the probe's output. Loading ends at the first chunk holding
 * "CMD_END" (the shell's echo of the probe line already does); at
 * "CMD_END:0" the collected text is parsed once. The buffer is searched, not
 * the chunk alone, so a status split across two chunks still counts.
 */
export class NvmProbeReader {
  private buffer = "";
  private loadingEnded = false;
  private parsed = false;

  /** Answers whether loading ends with this chunk, and the marked list once the probe succeeded. */
  feed(chunk: Partial<ShellChunk>, releases: readonly NodeRelease[]): { endLoading: boolean; marked?: NodeRelease[] } {
    const text = stripAnsiColors(chunk.output || chunk.raw || "");
    this.buffer += text;
    const endLoading = !this.loadingEnded && text.includes("CMD_END");
    if (endLoading) this.loadingEnded = true;
    if (this.parsed || !/CMD_END:0/.test(stripAnsiColors(this.buffer))) return { endLoading };
    this.parsed = true;
    return { endLoading, marked: markInstalled(releases, this.buffer) };
  }
}

/**
 * Writes the probe to the "file-manager" shell. `getReleases` answers the
 * list as it is when the result arrives; `onLoaded` is called once loading
 * ends, `onMarked` with the re-ordered list.
 */
export function detectInstalledNodeVersions(
  shell: Pick<ShellBinding, "runRowCommand">,
  getReleases: () => readonly NodeRelease[],
  onLoaded: () => void,
  onMarked: (releases: NodeRelease[]) => void,
): void {
  const reader = new NvmProbeReader();
  shell.runRowCommand({
    command: NVM_PROBE,
    rowOutput: (chunk: ShellChunk) => {
      const { endLoading, marked } = reader.feed(chunk, getReleases());
      if (endLoading) onLoaded();
      if (marked) onMarked(marked);
    },
  });
}
