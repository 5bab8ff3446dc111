import { act, cleanup, render } from "@testing-library/react";
import { App } from "antd";
import { MemoryRouter, Outlet, Route, Routes } from "react-router-dom";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setPageChannel } from "../platform";
import { Console } from "./Console";

// xterm needs a real layout engine; the console's own logic is what is tested here.
const written: string[] = [];
let grid = { cols: 80, rows: 24 };
vi.mock("./terminalWrap", () => ({
  TerminalWrap: class {
    get size() {
      return { ...grid };
    }
    fitToContainer() {}
    focus() {}
    write(d: string) {
      written.push(d);
    }
    onData() {}
    onResize() {}
    scrollEdges() {
      return { atTop: false, atBottom: false };
    }
    dispose() {}
  },
}));

const calls: Array<[string, Record<string, unknown>]> = [];
let openShell: () => Promise<unknown> = async () => ({ success: true });

beforeAll(() => {
  if (!("ResizeObserver" in window)) {
    (window as unknown as { ResizeObserver: unknown }).ResizeObserver = class {
      observe() {}
      disconnect() {}
    };
  }
  setPageChannel({
    invoke: async (name, args = {}) => {
      calls.push([name, args]);
      if (name === "ssh_open_shell") return openShell();
      return null;
    },
    listen: async () => () => {},
  });
  window._appSocketProxy!.sessionConfig = { host: "127.0.0.1", username: "u", privateKey: null, password: null, port: 22 };
});

beforeEach(() => {
  grid = { cols: 80, rows: 24 };
  calls.length = 0;
  written.length = 0;
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function renderConsole(connectionStatus: string) {
  const ctx = { id: "1", connection: { id: 1, ipAddress: "127.0.0.1", username: "u" }, connectionStatus };
  return render(
    <App>
      <MemoryRouter>
        <Routes>
          <Route element={<Outlet context={ctx} />}>
            <Route path="/" element={<Console isActive />} />
          </Route>
        </Routes>
      </MemoryRouter>
    </App>,
  );
}

const opens = () => calls.filter(([n]) => n === "ssh_open_shell").length;
const flush = () => act(async () => vi.advanceTimersByTimeAsync(0));

describe("Console", () => {
  it("opens the terminal shell only once connected", async () => {
    vi.useFakeTimers();
    renderConsole("connecting");
    await flush();
    expect(opens()).toBe(0);
    cleanup();
    renderConsole("connected");
    await flush();
    expect(calls.find(([n]) => n === "ssh_open_shell")).toEqual(["ssh_open_shell", { sessionId: "terminal", cols: 80, rows: 24 }]);
  });

  it("opens the shell at the terminal's grid and resizes it only when that grid changes", async () => {
    vi.useFakeTimers();
    openShell = async () => ({ success: true });
    grid = { cols: 141, rows: 37 };
    renderConsole("connected");
    await flush();
    await act(async () => vi.advanceTimersByTimeAsync(500));
    const from = calls.findIndex(([n]) => n === "ssh_open_shell");
    expect(calls[from]).toEqual(["ssh_open_shell", { sessionId: "terminal", cols: 141, rows: 37 }]);
    // A resize after the first prompt makes the shell redraw it in pieces.
    expect(calls.slice(from).filter(([n]) => n === "ssh_resize")).toEqual([]);
  });

  it("reopens a failing shell after 1 s, then 2 s, then 4 s, never at once", async () => {
    vi.useFakeTimers();
    openShell = async () => Promise.reject("Shell failed: TCP Connection failed: refused");
    renderConsole("connected");
    await flush();
    expect(opens()).toBe(1);
    const at = async (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
    await at(999);
    expect(opens()).toBe(1);
    await at(1);
    expect(opens()).toBe(2);
    await at(1999);
    expect(opens()).toBe(2);
    await at(1);
    expect(opens()).toBe(3);
    await at(4000);
    expect(opens()).toBe(4);
    // Each reopen closes nothing: the failed shell was never registered.
    expect(calls.filter(([n]) => n === "ssh_close_shell").length).toBe(0);
  });

  it("writes shell output into the terminal and closes the shell on unmount", async () => {
    vi.useFakeTimers();
    openShell = async () => ({ success: true });
    const view = renderConsole("connected");
    await flush();
    act(() => {
      window._appSocketProxy!.triggerListeners("terminal-shell-output", { output: "hello\r\n", raw: "hello\r\n", sessionKey: "terminal" });
    });
    expect(written).toEqual(["hello\r\n"]);
    view.unmount();
    await flush();
    expect(calls.some(([n, a]) => n === "ssh_close_shell" && a.sessionId === "terminal")).toBe(true);
  });
});
