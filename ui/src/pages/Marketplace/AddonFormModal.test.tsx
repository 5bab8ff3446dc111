import { useState } from "react";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { AddonFormModal, type AddonFormValues } from "./AddonFormModal";
import type { AddonRecord } from "./addons";


const STORED: AddonRecord = {
  id: "x",
  title: "Stored",
  description: "from the store",
  supportedOs: ["debian", "centos"],
  installCommands: ["one", "two"],
  removeCommands: ["undo"],
  checkCommand: "which one",
};

/** The page's side of the dialog: which add-on it is opened for, and what was submitted. */
function Harness({ onSubmit }: { onSubmit: (v: AddonFormValues) => Promise<void> }) {
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState<AddonRecord | null>(null);
  return (
    <>
      <button onClick={() => (setEditing(null), setOpen(true))}>open new</button>
      <button onClick={() => (setEditing(STORED), setOpen(true))}>open stored</button>
      <AddonFormModal isOpen={open} onClose={() => setOpen(false)} onSubmit={onSubmit} initialValues={editing} />
    </>
  );
}

const dialog = () => screen.getAllByRole("dialog").at(-1)!;
const field = (placeholder: string) => within(dialog()).getByPlaceholderText(placeholder) as HTMLInputElement;
const checked = () =>
  within(dialog())
    .getAllByRole("checkbox")
    .filter((c) => (c as HTMLInputElement).checked)
    .map((c) => (c as HTMLInputElement).value);
const submitButton = () => within(dialog()).getByRole("button", { name: /(Create|Update) Add-on/ });

async function open(which: "open new" | "open stored") {
  fireEvent.click(screen.getByText(which));
  await screen.findByText(which === "open new" ? "Create New Add-on" : "Edit Add-on");
}

describe("add-on form", () => {
  it("keeps typed text over Cancel, fills from a stored add-on, and clears for a new one after that", async () => {
    render(<Harness onSubmit={async () => {}} />);
    await open("open new");
    expect(checked()).toEqual(["linux"]);
    fireEvent.change(field("e.g., Install Node.js"), { target: { value: "half typed" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Cancel" }));
    await open("open new");
    expect(field("e.g., Install Node.js").value).toBe("half typed");

    await open("open stored");
    expect(field("e.g., Install Node.js").value).toBe("Stored");
    expect(field("e.g., node --version").value).toBe("which one");
    expect(checked()).toEqual(["debian", "centos"]);
    expect(within(dialog()).getByText("undo")).toBeTruthy();

    await open("open new");
    expect(field("e.g., Install Node.js").value).toBe("");
    expect(checked()).toEqual(["linux"]);
    expect(within(dialog()).queryByText("one")).toBeNull();
  });

  it("needs an install command, trims added commands, and clears after submitting", async () => {
    const submitted: AddonFormValues[] = [];
    render(<Harness onSubmit={async (v) => void submitted.push(v)} />);
    await open("open new");
    expect(submitButton().hasAttribute("disabled")).toBe(true);
    expect(within(dialog()).getByText("At least one command is required")).toBeTruthy();
    const input = field("Enter installation command...");
    fireEvent.change(input, { target: { value: "   " } });
    expect(within(dialog()).getAllByRole("button", { name: /Add$/ })[0].hasAttribute("disabled")).toBe(true);
    fireEvent.change(input, { target: { value: "  apt install -y jq " } });
    fireEvent.keyDown(input, { key: "Enter", code: "Enter", keyCode: 13 });
    expect(input.value).toBe("");
    expect(submitButton().hasAttribute("disabled")).toBe(false);
    fireEvent.click(within(dialog()).getByRole("button", { name: "Remove command" }));
    expect(submitButton().hasAttribute("disabled")).toBe(true);
    fireEvent.change(input, { target: { value: "apt install -y jq" } });
    fireEvent.click(within(dialog()).getAllByRole("button", { name: /Add$/ })[0]);

    fireEvent.change(field("e.g., Install Node.js"), { target: { value: "jq" } });
    fireEvent.change(field("Describe what this add-on does..."), { target: { value: "tool" } });
    fireEvent.click(submitButton());
    await waitFor(() => expect(submitted).toHaveLength(1));
    expect(submitted[0]).toEqual({ title: "jq", description: "tool", supportedOs: ["linux"], installCommands: ["apt install -y jq"], removeCommands: [] });

    await open("open new");
    expect(field("e.g., Install Node.js").value).toBe("");
    expect(within(dialog()).queryByText("apt install -y jq")).toBeNull();
  });
});
