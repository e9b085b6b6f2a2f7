// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { EngineSteps, type EngineStep } from "./EngineSteps";

const view = mountRoot();

describe("the engine steps", () => {
  // Only a done step has a filled mark; the current one is lit but hollow.
  it.each<[EngineStep, string, string]>([
    ["download", "○○○", "now now next"],
    ["start", "✓✓○", "done done now"],
    ["ready", "✓✓✓", "done done done"],
  ])("at %s the marks read %s", async (step, signs, marks) => {
    await view.renderAsync(<EngineSteps step={step} />);
    const rows = [...view.host.querySelectorAll<HTMLElement>("[data-eng-step]")];
    expect(rows.map((r) => r.querySelector(".qs-steps__state")!.textContent).join("")).toBe(signs);
    expect(rows.map((r) => r.dataset.engStep).join(" ")).toBe(marks);
  });

  it("speak of this system's engine: the Linux archive, the program without .exe, a home folder", async () => {
    await view.renderAsync(<EngineSteps step="download" />);
    const text = view.host.textContent!;
    expect(text).toContain("llama-…-bin-ubuntu-vulkan-x64.tar.gz");
    expect(text).toContain("Я проверю, что llama-server на месте");
    expect(text).toContain("(PATH)");
    for (const windows of [".exe", "win-", "C:\\", ".zip"]) expect(text).not.toContain(windows);
  });
});
