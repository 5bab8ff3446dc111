import { describe, expect, it, vi } from "vitest";
import type { ExecFn } from "./remoteCommands";
import { uploadAsRoot, type RootUploadDeps } from "./rootUpload";

const ok = { success: true, output: "", stderr: "", exitCode: 0 };

function setup(upload: RootUploadDeps["upload"], exec: ExecFn = vi.fn<ExecFn>().mockResolvedValue(ok)) {
  const uploaded: string[] = [];
  const deps: RootUploadDeps = {
    upload,
    exec,
    flags: { isRootUser: true, password: "pw" },
    sftpSession: "main-connection_sftp",
    mainSession: "main-connection",
    home: "/home/u",
    prefix: "/root/",
    uploaded: (t) => uploaded.push(t),
    sleep: async () => {},
  };
  return { deps, uploaded, exec };
}

describe("uploadAsRoot", () => {
  it("uploads straight into the folder when SFTP may write there", async () => {
    const upload = vi.fn().mockResolvedValue({ success: true });
    const { deps, uploaded, exec } = setup(upload);
    await uploadAsRoot(["/l/a.txt", "C:\\l\\b.txt"], deps);
    expect(upload.mock.calls).toEqual([
      ["main-connection_sftp", "/l/a.txt", "/root/a.txt"],
      ["main-connection_sftp", "C:\\l\\b.txt", "/root/b.txt"],
    ]);
    expect(uploaded).toEqual(["Uploaded a.txt", "Uploaded b.txt"]);
    expect(exec).not.toHaveBeenCalled();
  });

  it("stages a refused file under a fresh name in home, never over a file there, and moves it with sudo", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const upload = vi.fn().mockImplementation(async (session: string) => {
      if (session === "main-connection_sftp") throw "[SFTP(3)] Permission denied";
      return { success: true };
    });
    const { deps, uploaded, exec } = setup(upload);
    await uploadAsRoot(["/l/.bashrc"], deps);
    const staging = upload.mock.calls[1][2] as string;
    expect(upload.mock.calls[1][0]).toBe("main-connection");
    expect(staging).toMatch(/^\/home\/u\/\.tessaron-upload-[0-9a-f]+-\.bashrc$/);
    expect(staging).not.toBe("/home/u/.bashrc");
    const [command, stdin] = vi.mocked(exec).mock.calls[0];
    expect(command).toContain("sudo -S -k -p ''");
    expect(command).toContain("mv ");
    expect(command).not.toContain("pw");
    expect(stdin).toBe("pw\n");
    expect(uploaded).toEqual(["Uploaded .bashrc (via sudo)"]);
  });

  it("stops the batch at the first file that fails both ways and removes its staged copy", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const upload = vi.fn().mockImplementation(async (session: string) => {
      if (session === "main-connection_sftp") throw "denied";
      return { success: true };
    });
    const exec = vi.fn<ExecFn>().mockImplementation(async (command) =>
      command.startsWith("rm -f") ? ok : { success: false, output: "", stderr: "sudo: 1 incorrect password attempt", exitCode: 1 },
    );
    const { deps, uploaded } = setup(upload, exec);
    await expect(uploadAsRoot(["/l/one", "/l/two"], deps)).rejects.toThrow(
      "Fallback upload failed for one: Incorrect sudo password",
    );
    expect(upload.mock.calls.map((c) => c[1])).toEqual(["/l/one", "/l/one"]);
    expect(exec.mock.calls[1][0]).toMatch(/^rm -f '\/home\/u\/\.tessaron-upload-[0-9a-f]+-one'$/);
    expect(uploaded).toEqual([]);
  });

  it("reports a failed staging upload with the core's text", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const upload = vi.fn().mockRejectedValue("[SFTP(4)] Failure");
    const { deps, exec } = setup(upload);
    await expect(uploadAsRoot(["/l/x"], deps)).rejects.toThrow("Fallback upload failed for x: [SFTP(4)] Failure");
    expect(exec).not.toHaveBeenCalled();
  });
});
