import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ShellBinding, UserDetails, WorkspaceContext } from "../../frame";
import { FakeChannel } from "../../test/fakeChannel";
import { loadBridge } from "../../test/loadBridge";
import type { FileItem } from "./types";

let channel: FakeChannel;

beforeEach(async () => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  ({ channel } = await loadBridge(new FakeChannel()));
  channel.on("ssh_execute_command", (args) => ({
    success: true,
    output: /pwd/.test(String(args.command)) ? "/home/deploy\n" : "USER\n",
    stderr: "",
    exitCode: 0,
  }));
  channel.on("sftp_list", () => ({ success: true, files: [{ name: "notes.txt", path: "/home/deploy/notes.txt", isDir: false, size: 5, modified: 0 }] }));
});
afterEach(() => vi.restoreAllMocks());

const listings = () => channel.names().filter((n) => n === "sftp_list").length;

describe("the workspace's folder listing", () => {
  it("is not repeated when the first user details arrive after it, and follows a Root Access switch", async () => {
    const { useWorkspaceFiles } = await import("./useWorkspaceFiles");
    let details = null as UserDetails | null;
    const base = {
      id: "5",
      connection: null,
      connectionStatus: "connected" as const,
      connectionError: null,
      retryConnection: () => {},
      fileManagerShell: { openKeyShell: () => {} } as unknown as ShellBinding,
      setUserDetails: (v: UserDetails | null | ((old: UserDetails | null) => UserDetails | null)) => {
        details = typeof v === "function" ? v(details) : v;
      },
      filesCache: { current: new Map<string, FileItem[]>() },
    };
    const { result, rerender } = renderHook((ctx: WorkspaceContext) => useWorkspaceFiles(ctx), {
      initialProps: { ...base, userDetails: null } as WorkspaceContext,
    });
    await waitFor(() => expect(result.current.files.map((f) => f.name)).toEqual(["notes.txt"]));
    expect(details).toMatchObject({ isRootUser: false });
    expect(listings()).toBe(1);

    // On a busy page the details reach the hook only after the first listing is
    // done; a second listing then would drop a folder the user opens meanwhile.
    rerender({ ...base, userDetails: details });
    await act(async () => {});
    expect(listings()).toBe(1);

    rerender({ ...base, userDetails: { ...details!, isRootUser: true } });
    await waitFor(() => expect(listings()).toBe(2));
  });
});
