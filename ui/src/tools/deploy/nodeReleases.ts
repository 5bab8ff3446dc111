// The Node.js long-term-support releases offered by the application form, and
// their marking by what nvm reports installed on the server.
import { parseNvmList } from "./nvmList";

export interface NodeRelease {
  version: string;
  lts: string;
  security: boolean;
  isInstalled?: boolean;
  current?: boolean;
  index?: number;
}

export const NODE_RELEASE_INDEX = "https://nodejs.org/dist/index.json";

const VERSION = /^v(\d+)\.(\d+)\.(\d+)$/;

function versionParts(v: string): number[] {
  const m = VERSION.exec(v);
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : [0, 0, 0];
}

/** The releases of the index whose `lts` is a code name (or otherwise true), newest first. */
export function toNodeReleases(index: unknown): NodeRelease[] {
  if (!Array.isArray(index)) return [];
  const releases: NodeRelease[] = [];
  for (const entry of index as Record<string, unknown>[]) {
    if (!entry || !entry.lts || typeof entry.version !== "string" || !VERSION.test(entry.version)) continue;
    releases.push({
      version: entry.version,
      lts: typeof entry.lts === "string" ? entry.lts : "LTS",
      security: entry.security === true,
    });
  }
  return releases.sort((a, b) => {
    const [x, y] = [versionParts(a.version), versionParts(b.version)];
    return y[0] - x[0] || y[1] - x[1] || y[2] - x[2];
  });
}

/** Marks the releases from the probe's output; installed first, the default release before them. */
export function markInstalled(releases: readonly NodeRelease[], probeOutput: string): NodeRelease[] {
  const { versions, active } = parseNvmList(probeOutput);
  const installed = new Set(versions.map((v) => v.version));
  const marked = releases.map((r) => {
    if (active && r.version === active.version) return { ...r, isInstalled: true, current: true, index: 2 };
    const has = installed.has(r.version);
    return { ...r, isInstalled: has, current: false, index: has ? 1 : 0 };
  });
  // Array.prototype.sort is stable: equal weights keep their order.
  return marked.sort((a, b) => b.index - a.index);
}

/** The option label: "v22.12.0 (Jod)", with a shield for security releases. */
export function releaseLabel(r: NodeRelease): string {
  return `${r.version} (${r.lts}${r.security ? " 🛡️" : ""})`;
}
