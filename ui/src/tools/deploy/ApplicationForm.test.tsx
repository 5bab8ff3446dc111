import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import toast from "react-hot-toast";
import type { ShellBinding, ShellChunk } from "../../frame";
import { setPageChannel } from "../../platform";
import { FakeChannel } from "../../test/fakeChannel";
import { ApplicationForm, type ApplicationFormValues } from "./ApplicationForm";
import { NVM_PROBE } from "./releases";

// xterm needs a real layout engine; what the log pane receives is recorded.
const logged: string[] = [];
vi.mock("../../terminal/terminalWrap", () => ({
  TerminalWrap: class {
    size = { cols: 80, rows: 24 };
    fitToContainer() {}
    focus() {}
    write(d: string) {
      logged.push(d);
    }
    onData() {}
    onResize() {}
    scrollEdges() {
      return { atTop: false, atBottom: false };
    }
    dispose() {}
  },
}));

type Row = (chunk: ShellChunk, extra?: unknown) => void;

function fakeShell() {
  const writes: Array<{ command: string; rowOutput: Row }> = [];
  const emitted: Array<[string, unknown]> = [];
  const shell = {
    isLoading: false,
    isConnected: true,
    isClosed: false,
    socket: { emit: (n: string, p: unknown) => emitted.push([n, p]), on() {}, off() {}, disconnect() {} },
    getSessionKey: () => "file-manager",
    runRowCommand: vi.fn((o: { command: string; rowOutput: Row }) => writes.push(o)),
  } as unknown as ShellBinding;
  const say = (text: string) => act(() => writes[writes.length - 1].rowOutput({ output: text, raw: text, sessionKey: "file-manager" }));
  return { shell, writes, emitted, say };
}

const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const type = (placeholder: string, value: string) => fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value } });
/** Lets the form's validation promises and zero-delay timers run. */
const settle = async () => {
  for (let i = 0; i < 5; i++) await tick(0);
};
const click = async (name: string | RegExp, inside: HTMLElement = document.body) => {
  const buttons = within(inside).getAllByRole("button", { name });
  fireEvent.click(buttons.find((b) => b.textContent !== "") ?? buttons[0]);
  await settle();
};
const progressDialog = () => screen.getByTestId("deployment-progress").closest(".ant-modal-content") as HTMLElement;
/** Ends the running step with `status`, as the shell prints it. */
const nonceOf = (command: string) => /":([0-9a-f]+)";\n$/.exec(command)![1];

let shell: ReturnType<typeof fakeShell>;
let onSubmit: ReturnType<typeof vi.fn<(values: ApplicationFormValues) => void>>;

beforeEach(() => {
  vi.useFakeTimers();
  logged.length = 0;
  setPageChannel(new FakeChannel().on("node_release_index", () => [{ version: "v22.12.0", lts: "Jod" }]));
  vi.spyOn(console, "error").mockImplementation(() => {});
  shell = fakeShell();
  onSubmit = vi.fn<(values: ApplicationFormValues) => void>();
});

afterEach(() => {
  setPageChannel(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const renderForm = async () => {
  render(<ApplicationForm visible onSubmit={onSubmit} onCancel={vi.fn()} fileManagerShell={shell.shell} />);
  await tick(0);
};

describe("ApplicationForm", () => {
  it("validates the shown fields, shows the folder name, and probes nvm on opening", async () => {
    await renderForm();
    expect(shell.writes.map((w) => w.command)).toEqual([NVM_PROBE]);
    await click("Create");
    expect(screen.getByText("Please input the application name!")).toBeTruthy();
    expect(screen.getByText("Please input the repository URL!")).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("Form validation failed:", expect.anything());

    type("e.g., My Node.js App", "My App");
    await tick(0);
    expect(screen.getByText("development-my-app")).toBeTruthy();
    type("https://github.com/username/repository", "https://gitlab.com/o/r");
    await click("Create");
    expect(screen.getByText("Please enter a valid GitHub repository URL!")).toBeTruthy();
    expect(screen.queryByText("Deployment Progress")).toBeNull();
    expect(shell.writes).toHaveLength(1);
  });

  it("runs the steps through the shell: first at 700 ms, not closable while running, Close submits the shown values", async () => {
    await renderForm();
    type("e.g., My Node.js App", "shop");
    type("https://github.com/username/repository", "https://github.com/o/r.git");
    await click("Create");
    expect(screen.getByText("Deployment Progress")).toBeTruthy();
    await tick(699);
    expect(shell.writes).toHaveLength(1);
    await tick(1);
    expect(shell.writes[1].command).toMatch(/^ set \+o history\necho "CMD_BEGIN:"":[0-9a-f]+"; command -v git .*; echo "CMD_END:"\$\?":[0-9a-f]+";\n$/);

    const progress = progressDialog();
    expect(progress.querySelector(".ant-modal-close")).toBeNull();
    expect(within(progress).queryByRole("button", { name: "Close" })).toBeNull();
    fireEvent.keyDown(progress, { key: "Escape" });
    expect(screen.getByTestId("deployment-progress")).toBeTruthy();

    // Echo only: nothing moves.
    const first = shell.writes[1].command;
    shell.say(first.replace(/;\n$/, "\r\n"));
    expect(shell.writes).toHaveLength(2);
    for (let i = 1; i < 40 && !screen.queryByTestId("deployment-outcome"); i++) {
      const cmd = shell.writes[shell.writes.length - 1].command;
      shell.say(`CMD_END:0:${nonceOf(cmd)}\r\n`);
      await tick(1000);
    }
    expect(screen.getByTestId("deployment-outcome").textContent).toBe("Deployment Completed Successfully ✅");
    expect(logged.some((l) => l.startsWith("CMD_END:0:"))).toBe(true);
    // git was found, so its install step never ran.
    expect(shell.writes.some((w) => w.command.includes("apt install -y git"))).toBe(false);
    await click("Close", progressDialog());
    expect(onSubmit).toHaveBeenCalledTimes(1);
    const values = onSubmit.mock.calls[0][0];
    expect(values).toMatchObject({ name: "shop", environment: "development", appType: "nodejs", installCommand: "npm install" });
    expect("buildCommand" in values).toBe(false);
  });

  it("a failing step stops the run; Abort interrupts a step that never ends", async () => {
    await renderForm();
    type("e.g., My Node.js App", "a");
    type("https://github.com/username/repository", "git@github.com:o/r.git");
    await click("Create");
    expect(screen.getByText("Please enter a valid GitHub repository URL!")).toBeTruthy();
    fireEvent.mouseDown(screen.getByRole("combobox", { name: "Repository address kind" }));
    fireEvent.click(screen.getByTitle("SSH"));
    await click("Create");
    await tick(700);
    shell.say(`CMD_END:2:${nonceOf(shell.writes[1].command)}\r\n`);
    expect(screen.getByTestId("deployment-outcome").textContent).toBe("Deployment Failed with Errors ❌");
    await tick(5000);
    expect(shell.writes).toHaveLength(2);
    await click("Close", progressDialog());
    expect(onSubmit).not.toHaveBeenCalled();
    expect(screen.getByText("Add New Application")).toBeTruthy();

    await click("Create");
    await tick(700);
    shell.say("Password: ");
    await click("Abort");
    expect(shell.emitted).toEqual([["run-shell-command-terminal", { command: "\x03", sessionKey: "file-manager" }]]);
    expect(screen.getByTestId("deployment-outcome").textContent).toBe("Deployment Failed with Errors ❌");
  });

  it("bulk paste appends the KEY=VALUE rows", async () => {
    vi.spyOn(toast, "success");
    await renderForm();
    await click(/Add Environment Variable/);
    await click(/Bulk Paste Environment Variables/);
    const area = screen.getByPlaceholderText(/NODE_ENV=production/);
    fireEvent.change(area, { target: { value: "# comment\n\nA=1=2\n=x\n" } });
    await click("OK");
    const keys = screen.getAllByPlaceholderText("KEY") as HTMLInputElement[];
    const values = screen.getAllByPlaceholderText("value") as HTMLInputElement[];
    expect(keys.map((k) => k.value)).toEqual(["", "A"]);
    expect(values.map((v) => v.value)).toEqual(["", "1=2"]);
    expect(toast.success).toHaveBeenCalledWith("Added 1 environment variables");
  });
});
