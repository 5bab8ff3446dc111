import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import toast, { Toaster } from "react-hot-toast";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setPageChannel } from "../../platform";
import { FakeChannel } from "../../test/fakeChannel";
import { SshSetupWizard } from "./SshSetupWizard";
import { WINDOWS_OPENSSH_URL } from "./installGuides";
import { createdDate } from "./sshTypes";
import { WAIT } from "../../test/deadlines";

const INSTALLED = { installed: true, version: "OpenSSH_9.2p1", path: "/usr/bin/ssh", platform: "linux" };
const MISSING = { installed: false, error: "SSH not found in PATH", platform: "linux" };
const KEY = {
  type: "id_ed25519",
  size: "256 bits",
  created: "1704110400000",
  path: "/home/u/.ssh/id_ed25519",
  privateKeyPath: "/home/u/.ssh/id_ed25519",
  publicKeyPath: "/home/u/.ssh/id_ed25519.pub",
  hasPublicKey: true,
  publicKeyContent: "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIB u@host",
};
const WITH_KEYS = { hasKeys: true, keys: [KEY], sshDir: "/home/u/.ssh" };
const NO_KEYS = { hasKeys: false, keys: [], sshDir: "/home/u/.ssh" };

let channel: FakeChannel;

function Harness({ onComplete }: { onComplete?: (v: boolean) => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <span data-testid="open">{String(open)}</span>
      <SshSetupWizard isOpen={open} onClose={() => setOpen(false)} onComplete={onComplete} />
      <Toaster />
    </>
  );
}

const step = () => Number(document.querySelector(".ssh-setup-body")?.getAttribute("data-step"));
const calls = (name: string) => channel.calls.filter((c) => c.name === name);
const button = (name: string) => screen.getByRole("button", { name: new RegExp(`${name}$`) });
/** The button once the wizard's own checks are over: a loading button ignores clicks. */
async function idleButton(name: string): Promise<HTMLElement> {
  await screen.findByText(name, undefined, WAIT);
  return waitFor(() => {
    const b = button(name);
    expect(b.classList.contains("ant-btn-loading")).toBe(false);
    return b;
  }, WAIT);
}

async function closeAndReopen() {
  fireEvent.click(screen.getAllByRole("button", { name: "Close" })[0]);
  await waitFor(() => expect(screen.getByTestId("open").textContent).toBe("false"), WAIT);
  fireEvent.click(screen.getByText("reopen"));
}

beforeEach(() => {
  toast.remove();
  channel = new FakeChannel();
  setPageChannel(channel);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  setPageChannel(null);
  vi.restoreAllMocks();
});

describe("opening states", () => {
  it("no SSH client: the warning and the Linux guide, no way on, no key check", async () => {
    channel.on("check_ssh_installation", () => MISSING);
    render(<Harness />);
    await screen.findByText("SSH not found", undefined, WAIT);
    expect(screen.getByText("SSH is required for Tessaron")).toBeTruthy();
    expect(screen.getByText("Installation Guide for Linux")).toBeTruthy();
    expect(screen.queryByText("Next: Check SSH Keys")).toBeNull();
    expect(screen.queryByText("Download Available")).toBeNull();
    expect(calls("check_ssh_keys")).toHaveLength(0);
    expect(step()).toBe(0);
  });

  it("a failed installation check shows the substitute status and the core's text", async () => {
    channel.on("check_ssh_installation", () => {
      throw "spawn failed";
    });
    render(<Harness />);
    await screen.findByText("Failed to check SSH installation: spawn failed", undefined, WAIT);
    expect(screen.getByText("SSH not found")).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("Error checking SSH:", "spawn failed");
  });

  it("client without keys: step 1 with the form, ed25519 chosen", async () => {
    channel.on("check_ssh_installation", () => INSTALLED).on("check_ssh_keys", () => NO_KEYS);
    render(<Harness />);
    await screen.findByText("Generate New SSH Key", undefined, WAIT);
    expect(step()).toBe(1);
    expect((screen.getByRole("radio", { name: /Ed25519 \(Recommended\)/ }) as HTMLInputElement).checked).toBe(true);
    expect(screen.queryByText("Next: Add to Server")).toBeNull();
  });

  it("client with keys: straight to step 2; the step is kept when reopened without a client", async () => {
    channel.on("check_ssh_installation", () => INSTALLED).on("check_ssh_keys", () => WITH_KEYS);
    render(<Harness />);
    await screen.findByText("Your Public Keys", undefined, WAIT);
    expect(step()).toBe(2);
    expect((screen.getByTestId("public-key").querySelector("textarea") as HTMLTextAreaElement).value).toBe(KEY.publicKeyContent);

    await closeAndReopen();
    await waitFor(() => expect(calls("check_ssh_installation")).toHaveLength(2), WAIT);
    await screen.findByText("Your Public Keys", undefined, WAIT);
    expect(step()).toBe(2);

    channel.on("check_ssh_installation", () => MISSING);
    await closeAndReopen();
    await waitFor(() => expect(calls("check_ssh_installation")).toHaveLength(3), WAIT);
    await act(async () => {});
    expect(step()).toBe(2);
  });
});

describe("key generation", () => {
  it("an empty e-mail sends no email; success checks the keys and shows step 2", async () => {
    let list: object = NO_KEYS;
    channel
      .on("check_ssh_installation", () => INSTALLED)
      .on("check_ssh_keys", () => list)
      .on("generate_ssh_key", () => {
        list = WITH_KEYS;
        return { success: true, keyPath: KEY.path, publicKey: `${KEY.publicKeyContent}\n` };
      });
    render(<Harness />);
    fireEvent.click(await idleButton("Generate SSH Key"));
    await screen.findByText("SSH key generated successfully!", undefined, WAIT);
    expect(calls("generate_ssh_key")[0].args).toEqual({ keyType: "ed25519" });
    await screen.findByText("Your Public Keys", undefined, WAIT);
    expect(step()).toBe(2);
  });

  it("sends the typed e-mail and the RSA choice; a refusal shows its text and keeps the form", async () => {
    channel
      .on("check_ssh_installation", () => INSTALLED)
      .on("check_ssh_keys", () => NO_KEYS)
      .on("generate_ssh_key", () => ({ success: false, error: "Key already exists at /home/u/.ssh/id_rsa" }));
    render(<Harness />);
    await screen.findByText("Generate New SSH Key", undefined, WAIT);
    fireEvent.click(screen.getByRole("radio", { name: /RSA 4096/ }));
    fireEvent.change(screen.getByPlaceholderText("your.email@example.com"), { target: { value: "me@example.org" } });
    fireEvent.click(await idleButton("Generate SSH Key"));
    await screen.findByText("Key already exists at /home/u/.ssh/id_rsa", undefined, WAIT);
    expect(calls("generate_ssh_key")[0].args).toEqual({ keyType: "rsa", email: "me@example.org" });
    expect(step()).toBe(1);
    expect(screen.getByTestId("generate-form")).toBeTruthy();
  });
});

describe("clipboard, links and completion", () => {
  it("copies a public key, and says so when the clipboard refuses", async () => {
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error("not allowed"));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    channel.on("check_ssh_installation", () => INSTALLED).on("check_ssh_keys", () => WITH_KEYS);
    render(<Harness />);
    await screen.findByText("Your Public Keys", undefined, WAIT);
    fireEvent.click(button("Copy Key"));
    await screen.findByText("Copied to clipboard!", undefined, WAIT);
    expect(writeText).toHaveBeenCalledWith(KEY.publicKeyContent);
    fireEvent.click(button("Copy Key"));
    await screen.findByText("Failed to copy to clipboard", undefined, WAIT);
    expect(console.error).toHaveBeenCalledWith("Error copying to clipboard:", expect.any(Error));
  });

  it("the Windows guide's Download opens Microsoft's page without unfolding the panel", async () => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("Win32");
    channel.on("check_ssh_installation", () => MISSING);
    render(<Harness />);
    await screen.findByText("Installation Guide for Windows", undefined, WAIT);
    fireEvent.click(within(screen.getByTestId("install-guide")).getByRole("button", { name: "Download" }));
    await waitFor(() => expect(calls("open_external_link")).toHaveLength(1), WAIT);
    expect(calls("open_external_link")[0].args).toEqual({ url: WINDOWS_OPENSSH_URL });
    expect(screen.queryByText("Enable OpenSSH Client in Windows Features.")).toBeNull();
  });

  it("Complete Setup reports completion, then closes", async () => {
    const onComplete = vi.fn();
    channel.on("check_ssh_installation", () => INSTALLED).on("check_ssh_keys", () => WITH_KEYS);
    render(<Harness onComplete={onComplete} />);
    await screen.findByText("Your Public Keys", undefined, WAIT);
    fireEvent.click(button("Complete Setup"));
    expect(onComplete).toHaveBeenCalledWith(true);
    expect(screen.getByTestId("open").textContent).toBe("false");
  });
});

describe("creation date", () => {
  it.each([
    ["1704110400000", new Date(1704110400000).toLocaleDateString()],
    ["", "Unknown"],
    ["12abc", "Unknown"],
  ])("%j -> %j", (created, shown) => {
    expect(createdDate(created)).toBe(shown);
  });
});
