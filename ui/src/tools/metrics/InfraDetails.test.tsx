import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import toast from "react-hot-toast";
import { setPageChannel } from "../../platform";
import { deferred, FakeChannel, flush } from "../../test/fakeChannel";
import { InfraDetails } from "./InfraDetails";
import { CLEAN_DISK_COMMAND, CLEAR_CACHE_COMMAND, metricsScript } from "./metrics";

const PROCS = "1201,35.5,2.1,node\n88,4.0,0.5,sshd\n";
const frame = (cpu: string, disk = "37") =>
  `!!M!!${[cpu, "4", "0.1|0.2|0.3", "8388608", "1", "6291456", "1", "1", "0", "0", disk, "50G", "18G", "30G", "up 2 hours", PROCS].join("||")}!!E!!`;
const ok = (output: string) => ({ success: true, output, stderr: "", exitCode: 0 });

type Reply = ReturnType<typeof ok> | Promise<ReturnType<typeof ok>>;

let channel: FakeChannel;
let polls: Array<() => Reply>;
let actions: Array<(command: string) => Reply>;

const pollCalls = () => channel.commandCalls().filter((c) => c.args.sessionId === "main-connection_aux");
const actionCalls = () => channel.commandCalls().filter((c) => c.args.sessionId === "main-connection");
const gauge = (label: string, n = 0) => screen.getAllByTestId(`gauge-${label}`)[n].textContent;
const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.useFakeTimers();
  polls = [];
  actions = [];
  channel = new FakeChannel().on("ssh_execute_command", (args) => {
    if (args.sessionId === "main-connection_aux") return (polls.shift() ?? (() => ok(frame("0.0"))))();
    return actions.shift()!(args.command as string);
  });
  setPageChannel(channel);
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  setPageChannel(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("InfraDetails polling", () => {
  it("polls at once and every 3 s while active, skips ticks while a poll is outstanding, stops when hidden", async () => {
    const slow = deferred<ReturnType<typeof ok>>();
    polls.push(() => ok(frame("50.0")), () => slow.promise);
    const view = render(<InfraDetails isActive={false} />);
    await tick(5000);
    expect(pollCalls()).toHaveLength(0);

    view.rerender(<InfraDetails isActive />);
    await act(() => flush());
    expect(pollCalls()).toHaveLength(1);
    expect(pollCalls()[0].args.command).toBe(metricsScript());
    expect(gauge("Load")).toBe("50.0%");
    expect(screen.getByTestId("uptime").textContent).toBe("2 hours");
    expect(screen.getByText("node")).toBeTruthy();

    await tick(3000); // second poll hangs
    await tick(9000); // three ticks skipped
    expect(pollCalls()).toHaveLength(2);
    await act(async () => slow.resolve(ok(frame("10.0"))));
    expect(gauge("Load")).toBe("22.0%"); // 10 * 0.7 + 50 * 0.3
    await tick(3000);
    expect(pollCalls()).toHaveLength(3);

    view.rerender(<InfraDetails isActive={false} />);
    await tick(10000);
    expect(pollCalls()).toHaveLength(3);

    // Shown again: an immediate poll, smoothed against the value kept while hidden.
    polls.push(() => ok(frame("0.0")));
    view.rerender(<InfraDetails isActive />);
    await act(() => flush());
    expect(pollCalls()).toHaveLength(4);

    view.unmount();
    await tick(10000);
    expect(pollCalls()).toHaveLength(4);
  });

  it("keeps the figures on a failed poll and logs why", async () => {
    polls.push(
      () => ok(frame("95.0", "90")),
      () => ({ success: false, output: "", stderr: "no session", exitCode: 1 }),
      () => Promise.reject("connection lost"),
      () => ok("!!M!!1||2!!E!!"),
    );
    render(<InfraDetails isActive />);
    await act(() => flush());
    expect([gauge("Load"), gauge("Used", 1)]).toEqual(["95.0%", "90.0%"]);
    // CPU above 90 is in error style; a disk at exactly 90 is not.
    const rings = document.querySelectorAll(".ant-progress-circle");
    expect(rings[0].closest(".ant-progress")!.className).toContain("ant-progress-status-exception");
    expect(rings[2].closest(".ant-progress")!.className).not.toContain("ant-progress-status-exception");

    await tick(9000);
    expect(pollCalls()).toHaveLength(4);
    expect(gauge("Load")).toBe("95.0%");
    expect(console.warn).toHaveBeenCalledWith("[InfraDetails] Command failed:", "no session");
    expect(console.error).toHaveBeenCalledWith("Metric fetch error:", "connection lost");
    expect(console.warn).toHaveBeenCalledWith("[InfraDetails] Expected 16+ parts, got", 2);
  });

  it("Refresh Metrics fetches once more outside the timer", async () => {
    render(<InfraDetails isActive />);
    await act(() => flush());
    fireEvent.click(screen.getByRole("button", { name: /Refresh Metrics/ }));
    await act(() => flush());
    expect(pollCalls()).toHaveLength(2);
  });
});

describe("InfraDetails maintenance actions", () => {
  it.each([
    {
      button: "Clear Buffer/Cache",
      command: CLEAR_CACHE_COMMAND,
      loading: "Clearing buffer/cache memory...",
      success: "Buffer/cache memory cleared successfully",
      log: "Error clearing cache:",
      failure: "Failed to clear buffer/cache memory.",
      refetch: 1,
    },
    {
      button: "Clean Disk Space (Remove old logs & temp files)",
      command: CLEAN_DISK_COMMAND,
      loading: "Cleaning disk space...",
      success: "Disk space cleaned successfully",
      log: "Error cleaning disk:",
      failure: "Failed to clean disk space.",
      refetch: 0,
    },
  ])("$button: success, failed reply and rejected call", async (t) => {
    const loading = vi.spyOn(toast, "loading").mockReturnValue("t1");
    const success = vi.spyOn(toast, "success");
    const error = vi.spyOn(toast, "error");
    render(<InfraDetails isActive={false} />);
    const press = async () => {
      fireEvent.click(screen.getByRole("button", { name: t.button }));
      await act(() => flush());
    };

    actions.push(() => ok("done"));
    await press();
    expect(actionCalls().map((c) => c.args.command)).toEqual([t.command]);
    expect(loading).toHaveBeenCalledWith(t.loading);
    expect(success).toHaveBeenCalledWith(t.success, { id: "t1" });
    expect(pollCalls()).toHaveLength(t.refetch);

    actions.push(() => ({ success: false, output: "", stderr: "sudo: a password is required", exitCode: 1 }));
    await press();
    expect(console.error).toHaveBeenCalledWith(t.log, "sudo: a password is required");
    expect(error).toHaveBeenLastCalledWith(t.failure, { id: "t1" });

    actions.push(() => Promise.reject("session closed"));
    await press();
    expect(console.error).toHaveBeenCalledWith(t.log, "session closed");
    expect(error).toHaveBeenCalledTimes(2);
    expect(success).toHaveBeenCalledTimes(1);
  });
});
