// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import type { CanvasItem } from "../model/types";
import { setNodeCatalogue } from "./catalogue";
import { indexOf } from "./inputs";
import { newGenNode } from "./node";
import { NodeFoot } from "./NodeFoot";
import { providerCatalogue } from "./providerCatalogue";
import { setNodeRunner } from "./runner";

const view = mountRoot();
setNodeCatalogue(providerCatalogue);
const node = (id: string, kind: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id, kind: kind as never, x: 0, y: 0 }), ...extra });
const go = () => view.host.querySelector<HTMLButtonElement>("[data-gen-go]")!;

async function mount(items: CanvasItem[], readOnly = false) {
  await act(async () => view.render(<NodeFoot node={items.at(-1)!} index={indexOf(items)} readOnly={readOnly} />));
}

afterEach(() => setNodeRunner(null));

describe("the run button on a model node's card", () => {
  it.each([
    ["no model chosen", [node("m", "model", { provider: "" })], "Сначала выберите модель"],
    ["a reference-only mode without a reference", [node("p", "prompt", { text: "кот" }), node("m", "model", { provider: "cloud-recraft", opts: { variant: "recraft-styles" }, inputs: ["p"] })], "Этому режиму нужен эталон: подключите картинку на вход"],
    ["a video job still running", [node("m", "model", { provider: "cloud-kling", job: { status: "processing" } })], "Задание уже считается. Второе стоило бы вторых денег, а первое от этого не отменится: считает его сервер."],
  ])("is blocked with the reason: %s", async (_, items, why) => {
    setNodeRunner(() => undefined);
    await mount(items);
    expect([go().disabled, go().title, view.host.querySelector("[data-gen-foot]")!.getAttribute("data-gen-foot")]).toEqual([true, why, "blocked"]);
  });

  it("runs the node with its first prompt's text, and stays off without a runner or where nothing may be written", async () => {
    const items = [node("p", "prompt", { text: "рыжий\n\n  кот " }), node("m", "model", { provider: "cloud-gpt-image", inputs: ["p"] })];
    await mount(items);
    expect([go().disabled, go().title]).toEqual([true, "Запуск нод в этой сборке ещё не подключён"]);
    const run = vi.fn();
    setNodeRunner(run);
    await mount(items);
    expect([go().disabled, go().title, go().querySelector(".cv-gencard__prompt")!.textContent]).toEqual([false, "Посчитать по промпту и подключённым картинкам", "рыжий кот"]);
    act(() => go().click());
    expect(run).toHaveBeenCalledWith("m");
    await mount(items, true);
    expect(go().disabled).toBe(true);
  });
});
