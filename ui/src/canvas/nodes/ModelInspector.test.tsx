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
import { setNodeTags } from "./renumber";
import { renameTag, renumber, renumberMap } from "../../assistant";

const view = mountRoot();
setNodeCatalogue(providerCatalogue);
setNodeTags({ renumberMap, renumber, renameTag });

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

  it("names a reference from its tile, the prompt follows, and the prompt field marks the named tag", () => {
    const pic = (id: string): CanvasItem => ({ id, type: "img", x: 0, y: 0, w: 10, h: 10, src: `local-media://${id}.png` });
    const ed = mount([pic("a"), pic("b"), node("p", "prompt", { text: "@Image2 под @Image1" }), node("m", "model", { provider: "cloud-gpt-image", inputs: ["p", "a", "b"] })], "m");
    expect([...view.host.querySelectorAll("[data-ref-name]")].map((b) => b.textContent)).toEqual(["@Image1", "@Image2"]);
    act(() => q("[data-gen-insp-ref=b] [data-ref-name]")!.click());
    const input = q("[data-ref-name-input]") as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "Зонтик");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    const items = ed.doc().items;
    expect(items.find((i) => i.id === "p")!.text).toBe("@Зонтик под @Image1");
    expect(items.find((i) => i.id === "m")!.refNames).toEqual({ b: "Зонтик" });
    expect((q("textarea[data-gen-insp-prompt]") as HTMLTextAreaElement).value).toBe("@Зонтик под @Image1");
    expect([...view.host.querySelectorAll<HTMLElement>("[data-tag-mark]")].map((m) => [m.textContent, m.dataset.tagMark])).toEqual([
      ["@Зонтик", "ok"],
      ["@Image1", "ok"],
    ]);
    ed.undo();
    expect(ed.doc().items.find((i) => i.id === "p")!.text).toBe("@Image2 под @Image1");
  });
});
