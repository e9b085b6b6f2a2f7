// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import type { CanvasItem } from "../model/types";
import { setNodeCatalogue } from "./catalogue";
import { newGenNode } from "./node";
import { NodeCard } from "./NodeCard";
import { providerCatalogue } from "./providerCatalogue";

const view = mountRoot();
setNodeCatalogue(providerCatalogue);
const node = (kind: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id: "n", kind: kind as never, x: 0, y: 0 }), ...extra });

describe("a node card's title", () => {
  it.each([
    [node("model", { provider: "cloud-gpt-image" }), "GPT Image"],
    [node("model", { provider: "" }), "Модель"],
    [node("model", { provider: "gone-model" }), "Модель"],
    [node("enhance"), "Улучшение промпта"],
    [node("skill"), "Скилл"],
    [node("prompt", { name: "Фон" }), "Фон"],
  ])("%#", async (item, title) => {
    await act(async () => view.render(<NodeCard item={item} items={[item]} projectId={null} />));
    expect(view.host.querySelector("[data-gen-title]")!.textContent).toBe(title);
  });
});

describe("a model node's results on its card", () => {
  const results = [0, 1, 2].map((i) => ({ id: `r${i}`, src: `local-media://r${i}.png` }));

  it("shows the picked result, and the arrows store the next pick", async () => {
    const patches: unknown[] = [];
    const item = node("model", { provider: "cloud-gpt-image", results, pick: 0 });
    await act(async () => view.render(<NodeCard item={item} items={[item]} projectId={null} onPatch={(_, p) => patches.push(p)} />));
    const badge = view.host.querySelector<HTMLElement>("[data-gen-badge]")!;
    expect([badge.dataset.genBadge, badge.querySelector("img")!.getAttribute("src"), view.host.querySelector("[data-gen-pos]")!.textContent]).toEqual(["3", "local-media://r0.png", "1/3"]);
    const [prev, next] = [...badge.querySelectorAll("button")];
    expect(prev!.disabled).toBe(true);
    act(() => next!.click());
    expect(patches).toEqual([{ pick: 1 }]);
  });

  it("shows nothing before the first result, and the last one when no pick is stored", async () => {
    const empty = node("model", { provider: "cloud-gpt-image" });
    await act(async () => view.render(<NodeCard item={empty} items={[empty]} projectId={null} />));
    expect(view.host.querySelector("[data-gen-badge]")).toBeNull();
    const item = node("model", { provider: "cloud-gpt-image", results });
    await act(async () => view.render(<NodeCard item={item} items={[item]} projectId={null} />));
    expect(view.host.querySelector("[data-gen-badge] img")!.getAttribute("src")).toBe("local-media://r2.png");
  });
});
