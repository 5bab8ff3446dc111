import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { App } from "antd";
import { Toaster } from "react-hot-toast";
import { createMemoryRouter, RouterProvider } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, FakeChannel } from "../../test/fakeChannel";
import { loadBridge } from "../../test/loadBridge";
import { type SavedConnection } from "../../store/schema";
import { seedStore } from "../../test/seedStore";

// xterm needs a real layout engine; the console tab only has to mount here.
vi.mock("../../terminal/terminalWrap", () => ({
  TerminalWrap: class {
    size = { cols: 80, rows: 24 };
    fitToContainer() {}
    focus() {}
    write() {}
    onData() {}
    onResize() {}
    scrollEdges() {
      return { atTop: false, atBottom: false };
    }
    dispose() {}
  },
}));

// The first render of the lazy page transforms its whole module graph, which is slow.
const WAIT = { timeout: 40000 };
const WEB: SavedConnection = { id: 5, serverName: "web-1", ipAddress: "127.0.0.5", username: "deploy", connectionType: "ssh" };
const HOST_KEY_TEXT = "Host key verification failed for 127.0.0.5:22: the server's key does not match known_hosts";

let channel: FakeChannel;

const seed = (records: object[]) => seedStore("connections", records);

beforeEach(async () => {
  globalThis.indexedDB = new IDBFactory();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  await seed([WEB]);
  ({ channel } = await loadBridge(new FakeChannel()));
});
afterEach(() => vi.restoreAllMocks());

describe("workspace page after a failed connect", () => {
  it("shows the core's text where the files would load, and Try Again connects again", async () => {
    let attempt = 0;
    const second = deferred();
    channel.on("ssh_connect", () => (++attempt === 1 ? Promise.reject(HOST_KEY_TEXT) : second.promise));
    channel.on("ssh_execute_command", () => ({ success: true, output: "/home/deploy\n", stderr: "", exitCode: 0 }));
    channel.on("sftp_list", () => ({ success: true, files: [{ name: "notes.txt", path: "/home/deploy/notes.txt", isDir: false, size: 5, modified: 0 }] }));
    const { appRoutes } = await import("../../app/AppRouter");
    render(
      <App>
        <RouterProvider router={createMemoryRouter(appRoutes, { initialEntries: ["/instance/5"] })} />
        <Toaster />
      </App>,
    );
    const panel = await screen.findByTestId("connection-failed", undefined, WAIT);
    expect(panel.textContent).toContain("Connection failed");
    expect(panel.textContent).toContain(HOST_KEY_TEXT);
    expect(screen.queryByText("Loading files...")).toBeNull();
    expect(screen.getByText("DISCONNECTED")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: /Try Again/ }));
    expect(await screen.findByText("CONNECTING", undefined, WAIT)).toBeTruthy();
    expect(screen.queryByTestId("connection-failed")).toBeNull();
    expect(channel.names().filter((n) => n === "ssh_connect")).toHaveLength(2);

    await act(async () => second.resolve({ success: true }));
    expect(await screen.findByText("CONNECTED", undefined, WAIT)).toBeTruthy();
    await waitFor(() => expect(screen.getAllByText("notes.txt").length).toBeGreaterThan(0), WAIT);
  });
});
