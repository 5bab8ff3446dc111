import { describe, expect, it, vi } from "vitest";
import transcripts from "./transcripts.json";
import { frameShellCommand } from "./framing";
import { joinPath, ROOT_SHELL_LINE } from "./helpers";
import {
  checkCmdExit,
  CommandOutputCollector,
  findPathAnswer,
  MarkerStatusReader,
  removeTrailingPrompt,
  stripAnsiColors,
  stripTerminalSequences,
  type ShellChunk,
} from "./markers";

// Chunks recorded from a real bash (coloured prompt, bracketed paste) through
// the session manager and a loopback sshd: scripts/transcripts/record.sh.
interface Step {
  write: string;
  chunks: { output: string; raw: string }[];
}
function scenario(name: string): Step[] {
  const s = (transcripts as { name: string; steps: Step[] }[]).find((t) => t.name === name);
  if (!s) throw new Error(`no transcript ${name}`);
  return s.steps;
}
const chunk = (raw: string, output = raw): ShellChunk => ({ raw, output, sessionKey: "k" });

function collect(command: string, chunks: ShellChunk[], allowEmptyOutput = false) {
  const c = new CommandOutputCollector(command, allowEmptyOutput);
  const ends: (string | null)[] = [];
  for (const ch of chunks) {
    const r = c.feed(ch);
    if (r.ended) ends.push(r.output);
  }
  return ends;
}

describe("checkCmdExit", () => {
  it.each([
    { name: "echo and printed 0 in one chunk", text: ' true; echo "CMD_EXIT:$?"\r\nCMD_EXIT:0\r\n', result: "success" },
    { name: "a printed 127", text: "-bash: x: command not found\r\nCMD_EXIT:127\r\n", result: "failure" },
    { name: "the echo alone", text: ' x; echo "CMD_EXIT:$?"\r\n', result: "none" },
    { name: "no marker", text: "hello", result: "none" },
  ])("$name", ({ text, result }) => {
    const ok = vi.fn();
    const fail = vi.fn();
    checkCmdExit(chunk(text), ok, fail, { tag: 1 });
    expect(ok.mock.calls.length ? "success" : fail.mock.calls.length ? "failure" : "none").toBe(result);
    if (result === "success") expect(ok).toHaveBeenCalledWith({ tag: 1 });
    if (result === "failure") expect(fail).toHaveBeenCalledWith(chunk(text), { tag: 1 });
  });

  it("reads raw when output is empty, and judges a recorded failure", () => {
    const fail = vi.fn();
    checkCmdExit({ output: "", raw: "CMD_EXIT:2\r\n" }, undefined, fail);
    expect(fail).toHaveBeenCalledTimes(1);
    const statuses = scenario("failing-command")[0].chunks.map((c) => {
      let r = "none";
      checkCmdExit(c, () => (r = "ok"), () => (r = "fail"));
      return r;
    });
    expect(statuses.filter((s) => s !== "none")).toEqual(["fail"]);
  });
});

describe("escape sequences", () => {
  it("stripAnsiColors removes colours only; the collector's strip removes every CSI and OSC", () => {
    const prompt = "\x1b[?2004h\x1b[01;32mtester@box\x1b[00m:\x1b[01;34m~\x1b[00m$ \x1b[K";
    expect(stripAnsiColors(prompt)).toBe("\x1b[?2004htester@box:~$ \x1b[K");
    expect(stripTerminalSequences(prompt)).toBe("tester@box:~$ ");
    expect(stripTerminalSequences("\x1b]0;title\x07ok\x1b]2;t\x1b\\!")).toBe("ok!");
  });

  it.each([
    { text: "a\r\nb\r\ntester@box:~$ ", out: "a\r\nb" },
    { text: "tester@box:~/app$ ", out: "" },
    { text: "root@box:~# ", out: "" },
    { text: "home:~x\r\ntwo", out: "home:~x\r\ntwo" },
    { text: "no prompt here", out: "no prompt here" },
  ])("removes only a trailing prompt line: $text", ({ text, out }) => {
    expect(removeTrailingPrompt(text)).toBe(out);
  });
});

describe("runCommand's collector over recorded chunks", () => {
  it("ls: the echo ends first with nothing, the printed marker ends with the listing", () => {
    const chunks = scenario("ls")[0].chunks.map((c) => chunk(c.raw, c.output));
    expect(collect("ls", chunks)).toEqual([null, "app  notes.md"]);
    expect(collect("ls", chunks, true)).toEqual(["", "app  notes.md"]);
  });

  it("keeps output that holds \":~\" and drops only the prompt", () => {
    const chunks = scenario("tilde-output")[0].chunks.map((c) => chunk(c.raw, c.output));
    const ends = collect("echo home:~x; echo two", chunks);
    expect(ends.at(-1)).toBe("home:~x\r\ntwo");
  });

  it("quotes: echo, output, marker and prompt in one chunk give the output", () => {
    const chunks = scenario("quotes")[0].chunks.map((c) => chunk(c.raw, c.output));
    expect(collect("echo 'it works'", chunks)).toEqual(["it works"]);
  });

  it("long output over many chunks ends once with everything up to the last line", () => {
    const chunks = scenario("long-output")[0].chunks.map((c) => chunk(c.raw, c.output));
    expect(chunks.length).toBeGreaterThan(5);
    const ends = collect("seq 1 4000", chunks).filter((e) => e !== null) as string[];
    expect(ends).toHaveLength(1);
    expect(ends[0].startsWith("1\r\n2\r\n3")).toBe(true);
    expect(ends[0].endsWith("3999\r\n4000")).toBe(true);
    expect(ends[0]).not.toContain("__END__");
  });

  it("still ends, once, when the marker is split across two chunks at any point", () => {
    const marker = "__END__:$?ls\r\n\x1b[?2004h\x1b[01;32mtester@box\x1b[00m:\x1b[01;34m~\x1b[00m$ ";
    for (let at = 1; at < marker.length; at++) {
      const chunks = [
        chunk(" ls; echo '__END__:$?ls'\r\n\x1b[?2004l\r"),
        chunk("\x1b[0m\x1b[01;34mapp\x1b[0m  notes.md\r\n"),
        chunk(marker.slice(0, at)),
        chunk(marker.slice(at)),
      ];
      expect([at, collect("ls", chunks)]).toEqual([at, [null, "app  notes.md"]]);
    }
  });

  it("ignores a chunk that is only ESC or only CR LF, and skips the exact echo line", () => {
    const c = new CommandOutputCollector("ls");
    expect(c.feed(chunk("\x1b"))).toEqual({ ended: false, output: null });
    expect(c.feed(chunk("\r\n"))).toEqual({ ended: false, output: null });
    expect(c.feed(chunk(frameShellCommand("ls").slice(1).replace("\n", "\r\n")))).toEqual({ ended: false, output: null });
    expect(c.text).toBe("");
  });
});

describe("marker status reader", () => {
  it("reports a printed status once wherever the chunk boundary falls", () => {
    const stream = ' x; echo "CMD_EXIT:$?"\r\nout\r\nCMD_EXIT:127\r\n$ ';
    for (let at = 1; at < stream.length; at++) {
      const r = new MarkerStatusReader();
      const got = [r.feed(stream.slice(0, at)), r.feed(stream.slice(at))].filter((s) => s !== null);
      expect([at, got.length, got[0] !== 0]).toEqual([at, 1, true]);
    }
    const r = new MarkerStatusReader();
    expect([r.feed("CMD_EXIT:"), r.feed("0\r\n")]).toEqual([null, 0]);
  });

  it("does not take the echo of the root-shell line for a result; the old line did", () => {
    const ours = scenario("sudo-nopasswd")[0].chunks;
    const reader = new MarkerStatusReader();
    expect(ours.map((c) => reader.feedChunk(c))).toEqual([null, 0]);
    expect(ours[0].raw).toContain('"CMD_""EXIT:0"');
    expect(ROOT_SHELL_LINE).toBe(scenario("sudo-nopasswd")[0].write);
    // With the old line the echo alone already reads as success, before sudo ran.
    const old = scenario("sudo-password-original-line")[0].chunks;
    const oldReader = new MarkerStatusReader();
    expect(old.map((c) => oldReader.feedChunk(c)).filter((s) => s !== null)).toEqual([0]);
  });
});

describe("path answers and joinPath", () => {
  it.each([
    { text: ' echo "<path>$(pwd)</path>"; echo "CMD_EXIT:$?"\r\n<path>/srv/app</path>\r\nCMD_EXIT:0\r\n', out: "/srv/app" },
    { text: '<path>$(pwd)</path>"; echo', out: null },
    { text: "<path>/a\nb</path>", out: null },
  ])("findPathAnswer($text)", ({ text, out }) => {
    expect(findPathAnswer(text)).toBe(out);
  });

  it.each([
    ["", "x", ""],
    ["/", "x", "/x"],
    ["/", "backup", "/backup"],
    ["/srv/", "/app", "/srv/app"],
    ["/srv//", "//app", "/srv/app"],
  ])("joinPath(%j, %j) = %j", (base, name, out) => {
    expect(joinPath(base, name)).toBe(out);
  });
});
