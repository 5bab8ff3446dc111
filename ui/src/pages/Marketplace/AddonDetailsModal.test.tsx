import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { AddonCard } from "./AddonCard";
import { AddonDetailsModal } from "./AddonDetailsModal";
import { BuiltinAddons, type AddonRecord } from "./addons";


const show = (addon: AddonRecord) => {
  render(<AddonDetailsModal addon={addon} isOpen onClose={() => {}} />);
  return screen.getAllByRole("dialog").at(-1)!;
};
const labels = (dialog: HTMLElement) => Array.from(dialog.querySelectorAll(".ant-descriptions-item-label")).map((l) => l.textContent);

describe("details dialog", () => {
  it("shows a built-in with its remove commands, an empty status tag and no install action", () => {
    const dialog = show(BuiltinAddons[0]);
    expect(labels(dialog)).toEqual(["Install Commands", "Remove Commands"]);
    const tag = dialog.querySelector("[data-status-tag]")!;
    expect(tag.textContent).toBe("");
    expect(tag.className).not.toMatch(/ant-tag-(success|processing|error)/);
    expect(within(dialog).queryByRole("button", { name: "Install Add-on" })).toBeNull();
  });

  it("renders every imported field as text, in order, with the install action only when approved", () => {
    const dialog = show({
      id: "i",
      title: "<script>x</script>",
      description: "<img src=x onerror=alert(1)>",
      supportedOs: ["macos"],
      status: "approved",
      author: { name: "ops" },
      checkCommand: "jq --version",
      installCommands: ["a"],
      removeCommands: [],
      removeCommand: ["ignored"],
      importantNotes: "line one\n<b>line two</b>",
      createdAt: "2026-01-01T00:00:00.000Z",
      updatedAt: "2026-01-01T00:00:00.000Z",
    });
    expect(dialog.querySelector("img, b, script")).toBeNull();
    expect(within(dialog).getByText("Macos")).toBeTruthy();
    expect(within(dialog).getByText("Approved")).toBeTruthy();
    expect(labels(dialog)).toEqual(["Author", "Check Command", "Install Commands", "Important Notes", "Date Created"]);
    const notes = within(dialog).getByText(/line one/);
    expect(notes.textContent).toBe("line one\n<b>line two</b>");
    expect(notes.style.whiteSpace).toBe("pre-wrap");
    expect(within(dialog).getByRole("button", { name: "Install Add-on" })).toBeTruthy();
  });

  it("survives wrong types and an unknown status, showing the raw status and no bogus age", () => {
    const dialog = show({
      id: "w",
      title: 5 as unknown as string,
      supportedOs: "linux" as unknown as string[],
      installCommands: { a: 1 } as unknown as string[],
      status: "archived",
      author: "someone" as unknown as { name: string },
      createdAt: "not a date",
      updatedAt: "2999-01-01T00:00:00Z",
    });
    expect(within(dialog).getByText("archived")).toBeTruthy();
    expect(labels(dialog)).toEqual(["Author", "Date Created", "Last Updated"]);
    expect(dialog.textContent).not.toMatch(/NaN|ago\)/);
  });
});

describe("card ribbon", () => {
  it.each([
    [undefined, "", "rgb(53, 183, 41)"],
    ["bogus", "", "rgb(53, 183, 41)"],
    ["pending", "In Review", "rgb(230, 244, 255)"],
    ["rejected", "Rejected", "rgb(255, 241, 240)"],
  ])("status %s reads %j on %s", (status, text, colour) => {
    render(<AddonCard addon={{ id: "r", title: "T", status }} isMyAddon />);
    const ribbon = document.querySelector<HTMLElement>(".ant-ribbon")!;
    expect(ribbon.textContent).toBe(text);
    expect(ribbon.style.background || ribbon.style.backgroundColor).toBe(colour);
  });

  it("is absent on catalogue cards", () => {
    render(<AddonCard addon={BuiltinAddons[1]} />);
    expect(document.querySelector(".ant-ribbon")).toBeNull();
  });
});
