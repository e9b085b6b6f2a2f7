// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { BoardEditor } from "../board/editor";
import { createBoardState } from "../model/docState";
import type { CanvasItem } from "../model/types";
import { setNodeCatalogue } from "./catalogue";
import { ModelInspector } from "./ModelInspector";
import { newGenNode } from "./node";
import { providerCatalogue } from "./providerCatalogue";

const view = mountRoot();
setNodeCatalogue(providerCatalogue);

const node = (id: string, kind: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id, kind: kind as never, x: 0, y: 0 }), ...extra });

function mount(items: CanvasItem[], id: string) {
  const board = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items }), save: () => undefined, warn: () => undefined, store: null, log: () => undefined });
  const ed = new BoardEditor({ board, viewKey: "test:insp", warn: () => undefined, log: () => undefined, newId: () => "n" });
  view.render(<ModelInspector editor={ed} node={ed.doc().items.find((i) => i.id === id)!} />);
  return ed;
}
const q = (sel: string) => view.host.querySelector<HTMLElement>(sel);

describe("the model node inspector", () => {
  const results = Array.from({ length: 10 }, (_, i) => ({ id: `r${i}`, src: `local-media://r${i}.png` }));

  it("edits the wired prompt, pages the history, and says why a reference-only variant cannot run, without a balance line", () => {
    const ed = mount([node("p", "prompt", { text: "кот" }), node("m", "model", { provider: "cloud-recraft", opts: { variant: "recraft-styles" }, inputs: ["p"], results })], "m");
    expect(q("[data-gen-insp-block]")?.textContent).toBe("Этому режиму нужен эталон: подключите картинку на вход");
    expect(q("[data-gen-insp-go]")?.hasAttribute("disabled")).toBe(true);
    expect(view.host.textContent).not.toContain("Баланс после");
    expect([q("[data-gen-insp-history]")?.dataset.genInspHistory, q("[data-gen-insp-page]")?.textContent]).toEqual(["9", "1 / 2"]);
    expect(view.host.textContent).toContain("10 генераций");
    const prompt = q("textarea[data-gen-insp-prompt]") as HTMLTextAreaElement;
    act(() => {
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      set.call(prompt, "рыжий кот");
      prompt.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => prompt.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(ed.doc().items.find((i) => i.id === "p")!.text).toBe("рыжий кот");
  });

  it("shows no reference section for a text-only model and asks for a model first", () => {
    mount([node("m", "model", { provider: "" })], "m");
    expect(q("[data-gen-insp-block]")?.textContent).toBe("Сначала выберите модель");
    expect(q("[data-gen-insp-refs]")).toBeNull();
    expect(view.host.textContent).toContain("Промпта нет — протяните к ноде ноду промпта");
  });
});
