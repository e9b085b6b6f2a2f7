// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";

vi.mock("../../core/bridge", () => ({ invoke: async () => null, listen: async () => () => undefined, isAutomation: () => false }));
const { mountRoot } = await import("../../testing/mountRoot");
const { ModelPicker } = await import("./ModelChip");
const { availableModels } = await import("../models");

const mounted = mountRoot();

describe("the model picker", () => {
  it("opens its menu outside a clipping dialog box and picks from it", async () => {
    const list = availableModels(["qwen35-9b"]);
    const picked: string[] = [];
    await mounted.renderAsync(
      <div data-box style={{ overflowY: "auto", height: 40 }}>
        <ModelPicker model={list[0]!} list={list} onPick={(id) => picked.push(id)} />
      </div>,
    );
    const chip = mounted.host.querySelector<HTMLButtonElement>("[data-model-chip]")!;
    await act(async () => chip.click());
    const menu = document.querySelector("[data-model-menu]")!;
    expect(menu).not.toBeNull();
    expect(mounted.host.querySelector("[data-box]")!.contains(menu)).toBe(false);
    expect((menu as HTMLElement).style.position).toBe("fixed");
    await act(async () => document.querySelector<HTMLButtonElement>("[data-model-option='qwen35-9b']")!.click());
    expect(picked).toEqual(["qwen35-9b"]);
    expect(document.querySelector("[data-model-menu]")).toBeNull();
  });
});
