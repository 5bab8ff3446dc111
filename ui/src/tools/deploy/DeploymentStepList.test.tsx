import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { DeploymentStepList } from "./DeploymentStepList";
import type { DeploymentStep } from "./steps";

const step = (id: string, status: DeploymentStep["status"]): DeploymentStep => ({ id, title: `Title ${id}`, command: `cmd-${id}`, status, icon: "git" });

describe("DeploymentStepList", () => {
  it("shows a spinner until ready", () => {
    render(<DeploymentStepList steps={[step("a", "pending")]} ready={false} complete={false} success={false} />);
    expect(screen.getByText("Preparing deployment steps...")).toBeTruthy();
    expect(screen.queryByText("Title a")).toBeNull();
  });

  it("hides skipped steps and words each status; the outcome follows the run", () => {
    const steps = [step("done", "finished"), step("gone", "skip"), step("bad", "error"), step("now", "processing"), step("later", "pending")];
    const { rerender } = render(<DeploymentStepList steps={steps} ready complete={false} success={false} />);
    const rows = [...document.querySelectorAll("[data-step-id]")].map((r) => r.textContent);
    expect(rows).toEqual(["Title doneCompleted", "Title badFailed", "Title nowRunning...", "Title later"]);
    expect(screen.queryByTestId("deployment-outcome")).toBeNull();
    rerender(<DeploymentStepList steps={steps} ready complete success={false} />);
    expect(screen.getByTestId("deployment-outcome").textContent).toBe("Deployment Failed with Errors ❌");
    rerender(<DeploymentStepList steps={steps} ready complete success />);
    expect(screen.getByTestId("deployment-outcome").textContent).toBe("Deployment Completed Successfully ✅");
  });
});
