// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { BoardEditor } from "../board/editor";
import { createBoardState } from "../model/docState";
import type { CanvasItem } from "../model/types";
import { enhanceFingerprint } from "../runs/enhance";
import { setRunClient } from "../runs/runner";
import type { RunClient } from "../runs/deps";
import { setNodeCatalogue } from "./catalogue";
import { NodeCard } from "./NodeCard";
import { newGenNode } from "./node";
import { providerCatalogue } from "./providerCatalogue";
import { ResultMenu } from "./ResultMenu";

const view = mountRoot();
setNodeCatalogue(providerCatalogue);

const node = (id: string, kind: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id, kind: kind as never, x: 0, y: 0 }), ...extra });

function mount(items: CanvasItem[], id: string) {
  const board = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items }), save: () => undefined, warn: () => undefined, store: null, log: () => undefined });
  const ed = new BoardEditor({ board, viewKey: "test:card", warn: () => undefined, log: () => undefined, newId: () => "n" });
  view.render(
    <>
      <NodeCard item={ed.doc().items.find((i) => i.id === id)!} onPatch={ed.patchItem} editor={ed} />
      <ResultMenu board="test:card" />
    </>,
  );
  return ed;
}
const q = (sel: string) => document.querySelector<HTMLElement>(sel);

afterEach(() => setRunClient(null));

describe("a node card's foot", () => {
  it.each([
    ["no model chosen", { provider: "" }, "Сначала выберите модель"],
    ["a video job still running", { provider: "cloud-seedance", job: { id: "j", status: "queued" } }, "Задание уже считается. Второе стоило бы вторых денег, а первое от этого не отменится: считает его сервер."],
  ])("blocks the run with its reason: %s", (_name, extra, reason) => {
    mount([node("m", "model", extra)], "m");
    const go = q("[data-gen-go]") as HTMLButtonElement;
    expect([go.disabled, go.title]).toEqual([true, reason]);
  });

  it("shows the first wired prompt on the run button, its blanks folded", () => {
    mount([node("p", "prompt", { text: "  рыжий   кот " }), node("m", "model", { provider: "cloud-flux", inputs: ["p"] })], "m");
    const go = q("[data-gen-go]") as HTMLButtonElement;
    expect(go.disabled).toBe(false);
    expect(go.textContent).toContain("рыжий кот");
  });

  it("tells whether an enhancer's text is still made from its input, and asks again on its button", async () => {
    const enhanced: string[] = [];
    setRunClient({ enhance: async (s: string) => (enhanced.push(s), { text: `${s}!`, ok: true, note: "" }), assistantModel: () => "", enhanceBusy: () => undefined } as unknown as RunClient);
    const print = enhanceFingerprint("", "", "кот");
    const ed = mount([node("p", "prompt", { text: "кот" }), node("e", "enhance", { text: "кот подробно", enhSrc: print, inputs: ["p"] })], "e");
    expect(q("[data-enh-state]")?.dataset.enhState).toBe("fresh");
    act(() => ed.patchItem("p", { text: "пёс" }));
    expect(q("[data-enh-state]")?.dataset.enhState).toBe("stale");
    await act(async () => q("[data-enh-again]")!.click());
    expect(enhanced).toEqual(["пёс"]);
    expect(ed.doc().items.find((i) => i.id === "e")?.text).toBe("пёс!");
  });

  it.each([
    ["a picture", { id: "r1", src: "data:image/png;base64,AA", path: "/m/r1.png" }, "", ["put", "copy", "reveal"]],
    ["a video, with its length and size", { id: "r1", src: "library://v", kind: "video", dur: 5.04, w: 1280, h: 720 }, "▶ · 5.0 с · 1280 × 720", ["put", "saveOut", "reveal"]],
  ])("opens the result menu on a right click of the shown result: %s", (_name, r, line, actions) => {
    mount([node("m", "model", { provider: "cloud-flux", results: [r] })], "m");
    const shown = q("[data-gen-shown='r1']")!;
    if (line) expect(shown.textContent).toBe(line);
    act(() => shown.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 30, clientY: 40 })));
    expect([...document.querySelectorAll<HTMLElement>("[data-gen-result-act]")].map((b) => b.dataset.genResultAct)).toEqual(actions);
  });
});
