import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeChannel } from "../../test/fakeChannel";
import { setPageChannel } from "../../platform";
import { NVM_PROBE, NvmProbeReader, detectInstalledNodeVersions, fetchNodeReleases } from "./releases";
import { releaseLabel, type NodeRelease } from "./nodeReleases";

const RELEASES: NodeRelease[] = [
  { version: "v22.12.0", lts: "Jod", security: false },
  { version: "v20.18.1", lts: "Iron", security: true },
  { version: "v20.9.0", lts: "Iron", security: false },
];

describe("release index", () => {
  afterEach(() => vi.restoreAllMocks());

  it("asks the core for the index and keeps LTS releases, newest first by number", async () => {
    const channel = new FakeChannel().on("node_release_index", () => [
      { version: "v20.9.0", lts: "Iron" },
      { version: "v23.0.0", lts: false },
      { version: "v22.12.0", lts: "Jod" },
      { version: "v20.18.1", lts: "Iron", security: true },
    ]);
    setPageChannel(channel);
    expect(await fetchNodeReleases()).toEqual(RELEASES);
    expect(channel.names()).toEqual(["node_release_index"]);
    expect(releaseLabel(RELEASES[1])).toBe("v20.18.1 (Iron 🛡️)");
  });

  it("a failed fetch logs and answers an empty list", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    setPageChannel(new FakeChannel().on("node_release_index", () => Promise.reject('fetch "https://nodejs.org/dist/index.json": HTTP status 503')));
    expect(await fetchNodeReleases()).toEqual([]);
    expect(error).toHaveBeenCalledWith("Error fetching Node.js versions:", expect.stringContaining("503"));
  });
});

describe("installed versions probe", () => {
  const echo = `${NVM_PROBE.trimEnd()}\r\n`;
  const listing =
    "\x1b[0;32m->     v20.18.1\x1b[0m\r\n         v22.12.0\r\ndefault -> 20 (-> v20.18.1)\r\n" +
    "\x1b[0;33mlts/iron\x1b[0m -> \x1b[0;32mv20.18.1\x1b[0m\r\nlts/jod -> v22.12.0\r\nlts/hydrogen -> v18.20.5 (-> N/A)\r\n" +
    "Node_Version: v20.18.1\r\n";

  it("ends loading at the echo and marks, from a split status, current first, then installed, then the rest", () => {
    const reader = new NvmProbeReader();
    expect(reader.feed({ output: echo }, RELEASES)).toEqual({ endLoading: true });
    expect(reader.feed({ output: listing + "CMD_END:" }, RELEASES)).toEqual({ endLoading: false });
    const { marked } = reader.feed({ output: "0\r\n$ " }, RELEASES);
    expect(marked!.map((r) => [r.version, r.index, !!r.isInstalled, !!r.current])).toEqual([
      ["v20.18.1", 2, true, true],
      ["v22.12.0", 1, true, false],
      ["v20.9.0", 0, false, false],
    ]);
    expect(reader.feed({ output: "CMD_END:0" }, RELEASES).marked).toBeUndefined();
  });

  it("without nvm nothing is marked and the order stays", () => {
    const reader = new NvmProbeReader();
    const { marked } = reader.feed({ output: echo + "NVM_NOT_INSTALLED\r\nCMD_END:0\r\n" }, RELEASES);
    expect(marked!.map((r) => [r.version, r.isInstalled])).toEqual(RELEASES.map((r) => [r.version, false]));
  });

  it("writes the probe line to the shell and reports through the callbacks", () => {
    let handler: ((c: { output: string; raw: string; sessionKey: string }) => void) | undefined;
    const written: string[] = [];
    const shell = {
      runRowCommand: vi.fn(({ command, rowOutput }) => {
        written.push(command);
        handler = rowOutput;
      }),
    };
    const loaded = vi.fn();
    const marked = vi.fn();
    detectInstalledNodeVersions(shell, () => RELEASES, loaded, marked);
    expect(written).toEqual([NVM_PROBE]);
    expect(NVM_PROBE).toBe(
      `command -v nvm >/dev/null 2>&1 && nvm ls && echo "Node_Version: $(node -v)" || echo 'NVM_NOT_INSTALLED'; echo "CMD_END:"$?;\n`,
    );
    handler!({ output: echo, raw: echo, sessionKey: "file-manager" });
    expect(loaded).toHaveBeenCalledTimes(1);
    expect(marked).not.toHaveBeenCalled();
    handler!({ output: "CMD_END:1\r\n", raw: "CMD_END:1\r\n", sessionKey: "file-manager" });
    expect(marked).not.toHaveBeenCalled();
  });
});
