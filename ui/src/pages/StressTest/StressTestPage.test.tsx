import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { setPageChannel } from "../../platform";
import { FakeChannel } from "../../test/fakeChannel";
import { StressTest } from "./StressTestPage";
import { WAIT } from "../../test/deadlines";

// The kit keeps a spent loading icon in the button name under jsdom, so match the end.
const stat = (title: string) => document.querySelector(`[data-stat="${title}"] .ant-statistic-content-value`)?.textContent;
const logLines = () => Array.from(document.querySelectorAll("[data-stress-log] > div")).map((d) => d.textContent ?? "");

afterEach(() => setPageChannel(null));

describe("stress test page", () => {
  it("runs once per start, even when clicked twice, and shows the figures and the log", async () => {
    const channel = new FakeChannel().on("check_ssh_installation", async () => ({ installed: true }));
    setPageChannel(channel);
    render(<StressTest />);
    const button = screen.getByRole("button", { name: "START STRESS TEST" });
    act(() => {
      fireEvent.click(button);
      fireEvent.click(button);
    });
    expect(screen.getByRole("button", { name: /stressing\.\.\./ }).hasAttribute("disabled")).toBe(true);
    await screen.findByRole("button", { name: /START STRESS TEST$/ }, WAIT);
    expect(channel.names().filter((n) => n === "check_ssh_installation")).toHaveLength(100);
    expect(channel.calls.every((c) => Object.keys(c.args).length === 0)).toBe(true);
    expect([stat("Total Sessions"), stat("Completed"), stat("Failed")]).toEqual(["100", "100", "0"]);
    expect(logLines()).toHaveLength(12);
    expect(logLines()[0]).toMatch(/^\[\d\d:\d\d:\d\d\] Test Complete\. Total time: \d+\.\d\ds\. Avg Latency: \d+\.\d\dms$/);
    expect(logLines()[11]).toMatch(/Starting stress test: 100 simulated sessions\.\.\.$/);
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("100");

    // A second run starts from zero.
    let n = 0;
    channel.on("check_ssh_installation", async () => {
      if (n++ % 2) throw "refused";
      return { installed: true };
    });
    fireEvent.click(screen.getByRole("button", { name: /START STRESS TEST$/ }));
    await waitFor(() => expect(logLines()).toHaveLength(2), WAIT);
    await screen.findByRole("button", { name: /START STRESS TEST$/ }, WAIT);
    expect([stat("Completed"), stat("Failed")]).toEqual(["50", "50"]);
    expect(logLines()).toHaveLength(12);
  });
});
