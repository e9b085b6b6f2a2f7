// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { BoardEditor } from "../board/editor";
import { createBoardState } from "../model/docState";
import type { CanvasItem } from "../model/types";
import { enhanceFingerprint } from "../runs/enhance";
import { genNodeRunner, setRunClient } from "../runs/runner";
import type { RunClient } from "../runs/deps";
import { setNodeCatalogue } from "./catalogue";
import { NodeCard } from "./NodeCard";
import { newGenNode } from "./node";
import { providerCatalogue } from "./providerCatalogue";
import { ResultMenu } from "./ResultMenu";
import { chipLabel } from "./InputChips";
import { busyBegin, cloudProgressApply, resetGenProgress } from "../../assistant/gen/progress";

const view = mountRoot();
setNodeCatalogue(providerCatalogue);

const node = (id: string, kind: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id, kind: kind as never, x: 0, y: 0 }), ...extra });

function mount(items: CanvasItem[], id: string, prep?: (ed: BoardEditor) => void) {
  const board = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items }), save: () => undefined, warn: () => undefined, store: null, log: () => undefined });
  const ed = new BoardEditor({ board, viewKey: "test:card", warn: () => undefined, log: () => undefined, newId: () => "n" });
  prep?.(ed);
  view.render(
    <>
      <NodeCard item={ed.doc().items.find((i) => i.id === id)!} onPatch={ed.patchItem} items={ed.doc().items} projectId={null} editor={ed} />
      <ResultMenu board="test:card" />
    </>,
  );
  return ed;
}
const q = (sel: string) => document.querySelector<HTMLElement>(sel);

afterEach(() => {
  setRunClient(null);
  resetGenProgress();
  vi.restoreAllMocks();
});

describe("a node card's title", () => {
  it.each([
    [node("n", "model", { provider: "cloud-gpt-image" }), "GPT Image"],
    [node("n", "model", { provider: "" }), "Модель"],
    [node("n", "model", { provider: "gone-model" }), "Модель"],
    [node("n", "enhance"), "Улучшение промпта"],
    [node("n", "skill"), "Скилл"],
    [node("n", "prompt", { name: "Фон" }), "Фон"],
  ])("%#", async (item, title) => {
    await act(async () => view.render(<NodeCard item={item} items={[item]} projectId={null} />));
    expect(view.host.querySelector("[data-gen-title]")!.textContent).toBe(title);
  });
});

describe("a model node's results on its card", () => {
  const results = [0, 1, 2].map((i) => ({ id: `r${i}`, src: `data:image/png;base64,r${i}` }));

  it("shows the picked result, and the arrows store the next pick", async () => {
    const patches: unknown[] = [];
    const item = node("n", "model", { provider: "cloud-gpt-image", results, pick: 0 });
    await act(async () => view.render(<NodeCard item={item} items={[item]} projectId={null} onPatch={(_, p) => patches.push(p)} />));
    const badge = view.host.querySelector<HTMLElement>("[data-gen-badge]")!;
    expect([badge.dataset.genBadge, badge.querySelector("img")!.getAttribute("src"), view.host.querySelector("[data-gen-pos]")!.textContent]).toEqual(["3", "data:image/png;base64,r0", "1/3"]);
    const [prev, next] = [...badge.querySelectorAll("button")];
    expect(prev!.disabled).toBe(true);
    act(() => next!.click());
    expect(patches).toEqual([{ pick: 1 }]);
  });

  it("shows nothing before the first result, and the last one when no pick is stored", async () => {
    const empty = node("n", "model", { provider: "cloud-gpt-image" });
    await act(async () => view.render(<NodeCard item={empty} items={[empty]} projectId={null} />));
    expect(view.host.querySelector("[data-gen-badge]")).toBeNull();
    const item = node("n", "model", { provider: "cloud-gpt-image", results });
    await act(async () => view.render(<NodeCard item={item} items={[item]} projectId={null} />));
    expect(view.host.querySelector("[data-gen-badge] img")!.getAttribute("src")).toBe("data:image/png;base64,r2");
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

describe("a node card's foot", () => {
  it.each([
    ["no model chosen", [node("m", "model", { provider: "" })], "Сначала выберите модель"],
    ["a reference-only mode without a reference", [node("p", "prompt", { text: "кот" }), node("m", "model", { provider: "cloud-recraft", opts: { variant: "recraft-styles" }, inputs: ["p"] })], "Этому режиму нужен эталон: подключите картинку на вход"],
    ["a video job still running", [node("m", "model", { provider: "cloud-seedance", job: { id: "j", status: "queued" } })], "Задание уже считается. Второе стоило бы вторых денег, а первое от этого не отменится: считает его сервер."],
  ])("blocks the run with its reason: %s", (_name, items, reason) => {
    mount(items, "m");
    const go = q("[data-gen-go]") as HTMLButtonElement;
    const why = q(".cv-gencard__why") as HTMLElement | null;
    // The line under the button may be cut to one line; its tooltip keeps the whole reason.
    expect([go.disabled, go.title, go.dataset.genFoot, why?.textContent, why?.title]).toEqual([true, reason, "blocked", reason, reason]);
  });

  it("shows the first wired prompt on the run button, its blanks folded, and a press runs the node", () => {
    const press = vi.spyOn(genNodeRunner, "press").mockResolvedValue(undefined);
    const ed = mount([node("p", "prompt", { text: "  рыжий \n\n  кот " }), node("m", "model", { provider: "cloud-flux", inputs: ["p"] })], "m");
    const go = q("[data-gen-go]") as HTMLButtonElement;
    expect([go.disabled, go.title, go.dataset.genFoot, q(".cv-gencard__prompt")?.textContent]).toEqual([false, "Посчитать по промпту и подключённым картинкам", "ready", "рыжий кот"]);
    act(() => go.click());
    expect(press).toHaveBeenCalledWith(ed, "m");
  });

  it("has no run button where nothing may be run", async () => {
    const item = node("m", "model", { provider: "cloud-flux" });
    await act(async () => view.render(<NodeCard item={item} items={[item]} projectId={null} />));
    expect(q("[data-gen-go]")).toBeNull();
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
});

describe("a video job and a transcript on a model node's card", () => {
  const job = (extra: Record<string, unknown>) => ({ id: "j1", status: "processing", model: "v", reserved: 40, at: 0, charged: null, message: "", ...extra });

  it("counts a running job's time every second", async () => {
    vi.useFakeTimers();
    try {
      const item = node("n", "model", { job: job({ at: Date.now() - 65_000 }) });
      await act(async () => view.render(<NodeCard item={item} items={[item]} projectId={null} />));
      expect([q("[data-gen-job-word]")!.textContent, q("[data-gen-job-clock]")!.textContent]).toEqual(["Считается", " · 1:05"]);
      await act(async () => void vi.advanceTimersByTime(1000));
      expect(q("[data-gen-job-clock]")!.textContent).toBe(" · 1:06");
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["a finished job tells what was charged", job({ status: "completed", charged: 40 }), "[data-gen-job-charged]", "Списано 40 QNT"],
    ["a failed job its message", job({ status: "failed", message: "отказ" }), "[data-gen-job-failure]", "отказ"],
  ])("%s", async (_name, j, sel, line) => {
    const item = node("n", "model", { job: j });
    await act(async () => view.render(<NodeCard item={item} items={[item]} projectId={null} />));
    expect(q(sel)!.textContent).toBe(line);
    expect(q("[data-gen-job-clock]")).toBeNull();
  });

  it("shows a transcript with its length, and offers the note only on a board it can write to", async () => {
    mount([node("n", "model", { transcript: "привет", transcriptSeconds: 3.25 })], "n");
    expect(q("[data-gen-transcript]")!.textContent).toContain("Длительность записи: 3.3 с");
    expect(q("[data-gen-tr-note]")).not.toBeNull();
    const item = node("n", "model", { transcript: "привет" });
    await act(async () => view.render(<NodeCard item={item} items={[item]} projectId={null} />));
    expect([q("[data-gen-tr-copy]") !== null, q("[data-gen-tr-note]")]).toEqual([true, null]);
  });
});

describe("a node card's resize corner", () => {
  it("shows on the selected node of a board that may change, and not on a read-only card", async () => {
    const m = node("m", "model");
    const ed = mount([m], "m");
    expect(q("[data-gensize]")).toBeNull();
    await act(async () => ed.select(["m"]));
    expect(q("[data-gensize]")).not.toBeNull();
    await act(async () => view.render(<NodeCard item={m} items={[m]} projectId={null} />));
    expect(q("[data-gensize]")).toBeNull();
  });
});

describe("a node's input chips", () => {
  const pic = (id: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "img", name: id, x: 0, y: 0, w: 10, h: 10, src: `data:image/png;base64,${id}`, ...extra });
  const chips = () => [...document.querySelectorAll<HTMLElement>("[data-gen-chip]")].map((c) => [c.querySelector("b")!.textContent, c.querySelector(".cv-gencard__chipname")!.textContent, c.title]);

  it("numbers what comes in, texts first, and dims a source that will not reach the model with the reason", () => {
    mount([node("p", "prompt"), pic("Кот"), pic("Фон", { mute: true }), node("e", "enhance"), node("m", "model", { provider: "cloud-gpt-image", inputs: ["Кот", "Фон", "p", "e"] })], "m");
    expect(chips()).toEqual([
      ["1", "промпт", ""],
      ["2", "улучшатель", ""],
      ["3", "Кот", ""],
      ["4", "Фон", "Источник выключен — в запрос он не уедет"],
    ]);
    expect(q("[data-gen-text-only]")).toBeNull();
  });

  it("tells a text-only model's card so, and dims the picture it will not take", () => {
    mount([pic("Кот"), node("m", "model", { provider: "z-image-turbo", inputs: ["Кот"] })], "m");
    expect(q("[data-gen-text-only]")!.textContent).toBe("Рисует только по тексту: картинку на входе принимают «Заливка и расширение (Qwen)» и облачные.");
    expect(chips()).toEqual([["1", "Кот", "«Z-Image» рисует только по тексту — эта картинка в запрос не уедет"]]);
  });

  it("cuts one link with its cross, as one undo step", () => {
    const ed = mount([node("p", "prompt"), pic("Кот"), node("u", "upscale", { inputs: ["Кот"] }), node("m", "model", { provider: "cloud-flux", inputs: ["p", "Кот"] })], "m");
    act(() => q("[data-gen-chip='Кот'] [data-gen-chip-cut]")!.click());
    const inputs = () => ed.doc().items.filter((i) => i.type === "gen").map((i) => [i.id, i.inputs]);
    expect(inputs()).toEqual([["p", []], ["u", ["Кот"]], ["m", ["p"]]]);
    expect(ed.undo()).toBe(true);
    expect(inputs()).toEqual([["p", []], ["u", ["Кот"]], ["m", ["p", "Кот"]]]);
  });

  it("offers no cross where nothing may be changed", async () => {
    const items = [node("p", "prompt"), node("m", "model", { provider: "cloud-flux", inputs: ["p"] })];
    await act(async () => view.render(<NodeCard item={items[1]!} items={items} projectId={null} />));
    expect([chips().length, q("[data-gen-chip-cut]")]).toEqual([1, null]);
  });

  it.each([
    ["a prompt", node("x", "prompt"), "промпт"],
    ["a skill", node("x", "skill"), "промпт"],
    ["an enhancer", node("x", "enhance"), "улучшатель"],
    ["elements with their active set", node("x", "elements", { sets: ["s1", "s2"], active: "s2" }), "Элементы · Герои"],
    ["elements without a known set", node("x", "elements", { sets: ["gone"] }), "Элементы"],
    ["a picture model", node("x", "model", { provider: "cloud-flux" }), "Flux"],
    ["a named picture", pic("x", { name: "Эскиз" }), "Эскиз"],
  ])("calls %s by what it gives", (_, item, want) => {
    const doc = { elementSets: [{ id: "s1", projectId: null, name: "Места", items: [] }, { id: "s2", projectId: null, name: "Герои", items: [] }] } as never;
    expect(chipLabel(item, providerCatalogue, doc)).toBe(want);
  });
});

describe("a running node's foot", () => {
  it("shows a cloud picture's job with its phase, and a local model's spinner with the runner's note, each beside the cancel", () => {
    busyBegin("m", "gen:m");
    cloudProgressApply({ job: "gen:m", phase: "queue" });
    mount([node("m", "model", { provider: "cloud-gpt-image" })], "m");
    expect([q("[data-cloud-phase]")?.dataset.cloudPhase, q("[data-gen-stop]")?.textContent, q("[data-gen-running]")]).toEqual(["queue", "Отменить", null]);
    busyBegin("l", "gen:l");
    mount([node("l", "model", { provider: "z-image-turbo" })], "l");
    expect([q("[data-gen-busy]")?.textContent, q("[data-cloud-phase]"), q("[data-gen-stop]")?.textContent]).toEqual(["Генерация…", null, "Отменить"]);
  });
});

describe("the shown result's buttons", () => {
  const picture = { id: "r1", src: "data:image/png;base64,AA" };
  const sound = { id: "r1", src: "library://s", kind: "audio", model: "voice" };
  const toEditor = (ed: BoardEditor) => void (ed.handoffs = { sendToEdit: () => undefined });
  const bar = () => [...document.querySelectorAll<HTMLElement>("[data-gen-res-act]")].map((b) => [b.dataset.genResAct, b.textContent, b.title]);

  it.each([
    ["a picture goes on the board or into the clipboard", picture, undefined, [["put", "Положить на холст", "Положить показанную картинку на доску отдельным слоем. В медиатеке проекта она уже лежит"], ["copy", "⧉", "Копировать картинку в буфер обмена"]]],
    ["a sound goes into the editor's library or on the board", sound, toEditor, [["toEdit", "→ в Монтаж", "Положить файл в медиатеку проекта — оттуда его берёт Монтаж, перетаскиванием на дорожку."], ["put", "Положить на холст", "Положить звук на холст — он уже в медиатеке, и «Монтаж» его видит"]]],
    ["a sound on a board whose host has no editor only on the board", sound, undefined, [["put", "Положить на холст", "Положить звук на холст — он уже в медиатеке, и «Монтаж» его видит"]]],
    ["a video has none: its menu serves", { id: "r1", src: "library://v", kind: "video" }, toEditor, []],
  ])("%s", (_name, r, prep, want) => {
    mount([node("m", "model", { provider: "cloud-flux", results: [r] })], "m", prep);
    expect(bar()).toEqual(want);
  });

  it("puts the shown picture on the board as one step, and shows no buttons where nothing may be done", async () => {
    const ed = mount([node("m", "model", { provider: "cloud-flux", results: [picture] })], "m");
    act(() => q("[data-gen-res-act='put']")!.click());
    expect(ed.doc().items.map((i) => [i.type, i.src])).toEqual([["gen", undefined], ["img", picture.src]]);
    expect(ed.undo()).toBe(true);
    expect(ed.doc().items).toHaveLength(1);
    const item = node("m", "model", { provider: "cloud-flux", results: [picture] });
    await act(async () => view.render(<NodeCard item={item} items={[item]} projectId={null} />));
    expect(bar()).toEqual([]);
  });
});
