/// <reference types="node" />
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { TransferWatch, copyRequest, runUploadBatch } from "./transfers";

describe("copy", () => {
  it("builds the command with quoted paths and a token marker", () => {
    const { command } = copyRequest("/srv/it's a file", false, "t0k");
    expect(command).toBe(`cp '/srv/it'\\''s a file' '/srv/it'\\''s a file_copy'; echo "COPY_SUCCESS:$?:t0k"\n`);
    expect(copyRequest("/srv/dir", true, "t").command.startsWith("cp -r '/srv/dir' '/srv/dir_copy';")).toBe(true);
  });

  it.each([
    ["a file with a blank and a quote", "it's my file", false],
    ["a folder with content", "my dir", true],
    ["a name holding the marker text", "COPY_SUCCESS:1:x", false],
  ])("copies %s in a real shell and reads status 0 past the echoed line", (_label, name, isDirectory) => {
    const dir = mkdtempSync(join(tmpdir(), "copy-"));
    try {
      const src = join(dir, name);
      if (isDirectory) {
        mkdirSync(src);
        writeFileSync(join(src, "inner"), "x");
      } else writeFileSync(src, "data");
      const { command, reader } = copyRequest(src, isDirectory);
      // The terminal first echoes the typed line, then prints the result.
      expect(reader.feed(command.replace("\n", "\r\n"))).toBeNull();
      const out = spawnSync("sh", ["-c", command], { encoding: "utf8" }).stdout;
      const half = Math.floor(out.length / 2);
      const first = reader.feed(out.slice(0, half));
      const second = reader.feed(out.slice(half));
      expect(first ?? second).toBe(0);
      expect(reader.feed(out)).toBeNull();
      const copied = isDirectory ? join(src + "_copy", "inner") : src + "_copy";
      expect(readFileSync(copied, "utf8")).toBe(isDirectory ? "x" : "data");
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it("reports a failing copy's status", () => {
    const { command, reader } = copyRequest("/nonexistent/zzz", false);
    const out = spawnSync("sh", ["-c", command], { encoding: "utf8" }).stdout;
    expect(reader.feed(out)).toBe(1);
  });
});

describe("runUploadBatch", () => {
  afterEach(() => vi.useRealTimers());

  it("emits one upload per path, 500 ms apart, without waiting for transfers", async () => {
    vi.useFakeTimers();
    const log: string[] = [];
    const emitUpload = vi.fn((p: string) => log.push(`emit ${p} @${Date.now()}`));
    const start = Date.now();
    const done = runUploadBatch(["/a/one.txt", "C:\\x\\two.bin", "/b/three"], {
      emitUpload,
      info: (t) => log.push(`info ${t}`),
      progress: (t) => log.push(`progress ${t}`),
      success: (t) => log.push(`success ${t}`),
    });
    expect(emitUpload).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(499);
    expect(emitUpload).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(emitUpload).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(500);
    await done;
    expect(log).toEqual([
      "info Uploading 3 item(s)...",
      "progress Uploading (1/3): one.txt",
      `emit /a/one.txt @${start}`,
      "progress Uploading (2/3): two.bin",
      `emit C:\\x\\two.bin @${start + 500}`,
      "progress Uploading (3/3): three",
      `emit /b/three @${start + 1000}`,
      "success Upload initiated for 3 item(s)",
    ]);
  });
});

describe("TransferWatch", () => {
  it("acts on the first outcome after a start only", () => {
    const w = new TransferWatch();
    expect(w.settle({ kind: "complete" })).toBeNull();
    w.start();
    expect(w.isRunning).toBe(true);
    expect(w.settle({ kind: "error", text: "boom" })).toEqual({ kind: "error", text: "boom" });
    expect(w.settle({ kind: "complete" })).toBeNull();
    expect(w.isRunning).toBe(false);
  });
});
