// Reads the output of `nvm ls` followed by "Node_Version: $(node -v)".

export interface NvmVersion {
  name: string;
  version: string;
}

/** The long-term-support aliases that point at an installed release, and the release `node` runs. */
export function parseNvmList(text: string): { versions: NvmVersion[]; active?: NvmVersion } {
  const clean = text
    .replace(/\x1b\[[0-9;]*m/g, "")
    .replaceAll("\x1b", "")
    .replaceAll("\r", "")
    .replace("Node_Version", "\nNode_Version");
  const versions: NvmVersion[] = [];
  let active: NvmVersion | undefined;
  for (const line of clean.split("\n")) {
    if (line.trim() === "" || line.includes("(-> N/A)")) continue;
    const a = /Node_Version:\s*(v\d+\.\d+\.\d+)/.exec(line);
    if (a) active = { name: "Node_Version", version: a[1] };
    const l = /^lts\/(\w+)\s*->\s*(v\d+\.\d+\.\d+)/.exec(line);
    if (l) versions.push({ name: `lts/${l[1]}`, version: l[2] });
  }
  return { versions, active };
}
