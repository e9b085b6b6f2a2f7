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
