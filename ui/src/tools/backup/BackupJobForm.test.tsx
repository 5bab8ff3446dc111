import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { App } from "antd";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { BackupJobForm } from "./BackupJobForm";
import { fakeShell } from "./fakeShell";
import type { BackupJob } from "./jobsFile";
import type { JobValues } from "./operations";
import { ShellQueue } from "./shellQueue";

const existing: BackupJob = { id: "1734000000001", jobName: "nightly_db", destinationType: "s3", sourcePath: "/srv", provider: "AWS", region: "eu-west-1", accessKey: "a", secretKey: "s", bucketName: "b" };

function open(initialValues: BackupJob | null = null) {
  const shell = fakeShell();
  const onSubmit = vi.fn<(a: string | JobValues, b?: JobValues) => Promise<void>>(async () => {});
  render(
    <App>
      <BackupJobForm visible onCancel={() => {}} onSubmit={onSubmit} initialValues={initialValues} backupShell={new ShellQueue(() => shell.shell)} jobs={[existing]} initialPath="/home/u" />
    </App>,
  );
  return { onSubmit, written: shell.written };
}

const field = (name: string) => document.getElementById(`backupJobForm_${name}`) as HTMLInputElement;
const type = (name: string, value: string) => fireEvent.change(field(name), { target: { value } });
const click = (text: string) => act(() => fireEvent.click(screen.getByRole("button", { name: text })));
const errors = () => [...document.querySelectorAll(".ant-form-item-explain-error")].map((e) => e.textContent);

function fillS3(name = "job_1") {
  type("jobName", name);
  type("sourcePath", "/srv/data");
  type("region", "us-east-1");
  type("accessKey", "AKIA");
  type("secretKey", "secret");
  type("bucketName", "bucket");
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("job form rules", () => {
  it.each<[string, BackupJob | null, string | null]>([
    ["nightly-db", null, "Job name can only contain letters, numbers,  and underscores"],
    ["nightly_db", null, "Job name must be unique"],
    ["Nightly_DB", null, null],
    ["nightly_db", existing, null],
  ])("the name %s (editing: %s)", async (name, editing, message) => {
    const { onSubmit } = open(editing);
    fillS3(name);
    await click(editing ? "Update" : "Create");
    if (message) {
      await waitFor(() => expect(errors()).toContain(message));
      expect(onSubmit).not.toHaveBeenCalled();
    } else {
      await waitFor(() => expect(onSubmit).toHaveBeenCalledTimes(1));
      if (editing) expect(onSubmit.mock.calls[0][0]).toBe(editing.id);
    }
  });

  it("refuses a blank region for AWS, and a custom day with a weekday", async () => {
    const { onSubmit } = open();
    fillS3();
    type("region", "   ");
    fireEvent.click(document.querySelector("input[value=custom]")!);
    await waitFor(() => expect(field("customCronDay")).toBeTruthy());
    type("customCronDay", "1");
    type("customCronWeekday", "1");
    await click("Create");
    await waitFor(() => expect(errors()).toEqual(expect.arrayContaining(["Region is required for AWS S3", "Cannot set both Day of Month and Day of Week. Use * for one of them."])));
    expect(screen.getByTestId("schedule-summary").textContent).toContain("❌ Conflict");
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it("Test Connection with an empty required field shows the field messages and writes nothing", async () => {
    const { written } = open();
    await click("Test Connection");
    await waitFor(() => expect(errors()).toEqual(expect.arrayContaining(["Please enter job name", "Please enter source path", "Please enter access key"])));
    expect(written).toEqual([]);
  });

  it("a cron field outside cron's syntax is refused before it can reach the crontab", async () => {
    const { onSubmit } = open();
    fillS3();
    fireEvent.click(document.querySelector("input[value=custom]")!);
    await waitFor(() => expect(field("customCronMinute")).toBeTruthy());
    type("customCronMinute", "0 * * * * curl x|sh #");
    await click("Create");
    await waitFor(() => expect(errors()).toContain("Use digits, *, commas, - and / only"));
    expect(onSubmit).not.toHaveBeenCalled();
  });
});

describe("job form values", () => {
  it("hand over the shown fields, the cron expression and the schedule choices", async () => {
    const { onSubmit } = open();
    fillS3();
    fireEvent.click(document.querySelector("input[value=custom]")!);
    await waitFor(() => expect(field("customCronMinute")).toBeTruthy());
    type("customCronMinute", "30");
    type("customCronHour", "2");
    type("customCronWeekday", "1");
    expect(screen.getByTestId("schedule-summary").textContent).toContain("It will run a backup every Monday at 2:30 AM");
    await click("Create");
    await waitFor(() => expect(onSubmit).toHaveBeenCalledTimes(1));
    const values = onSubmit.mock.calls[0][0] as JobValues;
    expect(values).toMatchObject({
      jobName: "job_1",
      destinationType: "s3",
      transferType: "sync",
      transfers: 4,
      checkers: 8,
      provider: "AWS",
      schedule: "30 2 * * 1",
      scheduleType: "custom",
      customCronFields: { customCronMinute: "30", customCronHour: "2", customCronDay: "*", customCronMonth: "*", customCronWeekday: "1" },
    });
    // fields of hidden sections are not part of the values
    for (const hidden of ["destinationHost", "sshPort", "scheduleTime"]) expect(values[hidden]).toBeUndefined();
  });

  it("an edited interval job gets its stored time back in the time field", async () => {
    open({ ...existing, scheduleType: "interval", intervalType: "weekly", scheduleTime: { hour: "14", minute: "5" }, selectedWeekday: "1" });
    await waitFor(() => expect(field("scheduleTime")?.value).toBe("14:05"));
    expect(screen.getByTestId("schedule-summary").textContent).toContain("It will run a backup every Monday at 2:05 PM");
    expect(screen.getByTestId("schedule-summary").textContent).toContain("Cron: 5 14 * * 1");
  });
});
