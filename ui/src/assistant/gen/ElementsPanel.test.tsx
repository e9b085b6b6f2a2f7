// @vitest-environment jsdom
import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
import { ElementsPanel } from "./ElementsPanel";
import { TagField } from "./TagField";
import { readSets } from "../../core/model/elementSets";
import { elementsReport } from "./tags";

const view = mountRoot();
const q = <T extends HTMLElement = HTMLElement>(sel: string) => view.host.querySelector<T>(sel);
const all = (sel: string) => [...view.host.querySelectorAll<HTMLElement>(sel)];
const click = (el: Element | null, init: MouseEventInit = {}) => act(() => void el!.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init })));
const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
function type(el: HTMLInputElement, value: string) {
  act(() => {
    setter.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const key = (el: Element, k: string) => act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true })));

const item = (id: string, name: string) => ({ id, mediaId: `m-${id}`, name, rev: 1 });
function startDoc(): KestrixDocument {
  return {
    ...defaultDocument(),
    elementSets: [
      { id: "s1", projectId: "p", name: "Звери", rev: 1, items: [item("i1", "Кот"), item("i2", "Пёс")] },
      { id: "s2", projectId: "p", name: "Ещё", rev: 1, items: [] },
      { id: "s3", projectId: "p", name: "Третий", rev: 1, items: [item("i3", "Дом")] },
      { id: "x", projectId: "other", name: "Чужой", rev: 1, items: [] },
    ],
  };
}

/** The panel over a live document and node, as the canvas keeps them. */
function mount(node: { sets: string[]; active: string | null }, projectId: string | null = "p") {
  const live = { doc: startDoc(), node };
  function Harness() {
    const [doc, setDoc] = useState(live.doc);
    const [n, setN] = useState(live.node);
    live.doc = doc;
    live.node = n;
    return (
      <>
        <TagField id="prompt" value="кот" context={{ style: "phrase", refs: [], label: "M" }} onCommit={() => undefined} />
        <ElementsPanel sets={n.sets} active={n.active} doc={doc} projectId={projectId} report={["Уйдёт в M: @Кот"]} onPatch={(p) => setN((x) => ({ ...x, ...p }))} onDoc={setDoc} />
      </>
    );
  }
  view.render(<Harness />);
  return live;
}
const tabs = () => all("[data-el-tab]").map((t) => `${t.dataset.elTab}${t.classList.contains("is-on") ? "*" : ""}`);
const setNamed = (live: { doc: KestrixDocument }, id: string) => readSets(live.doc.elementSets).find((s) => s.id === id);

describe("the elements node panel", () => {
  it("asks for a project first", () => {
    mount({ sets: ["s1"], active: null }, null);
    expect(view.host.textContent).toContain("У этого документа нет проекта, а наборы элементов живут в медиатеке проекта — класть их некуда");
    expect(q("[data-el-tab]")).toBeNull();
  });

  it("shows the open sets as tabs, switches by click, and closes a tab onto the first left", () => {
    const live = mount({ sets: ["s1", "s2", "gone"], active: "s2" });
    expect(tabs()).toEqual(["s1", "s2*"]);
    expect(q("[data-el-tab=s1] button")!.title).toBe("Набор «Звери», элементов: 2. Щелчок — сделать активным, двойной — переименовать");
    expect(view.host.textContent).toContain("Бросьте сюда картинки, вставьте Ctrl+V или перетащите из медиатеки или с холста");
    click(q("[data-el-tab=s1] button"));
    expect(tabs()).toEqual(["s1*", "s2"]);
    expect(all("[data-el-item]").map((t) => t.dataset.elItem)).toEqual(["i1", "i2"]);
    click(q("[data-el-tab=s1] .qn-elpanel__x"));
    expect(live.node).toEqual({ sets: ["s2"], active: "s2" });
    click(q("[data-el-tab=s2] .qn-elpanel__x"));
    expect(view.host.textContent).toContain("Наборов нет. Бросьте картинки — набор заведётся сам — или нажмите «＋»");
    expect(setNamed(live, "s1")).toBeDefined();
  });

  it("renames a set in place, refusing an empty or taken name", () => {
    const live = mount({ sets: ["s1", "s2"], active: "s1" });
    act(() => void q("[data-el-tab=s1] button")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    const input = q<HTMLInputElement>("[data-el-set-input]")!;
    type(input, "ещё");
    expect(q("[data-el-set-why]")?.textContent).toBe("Набор с таким именем в проекте уже есть");
    type(input, "  ");
    expect(q("[data-el-set-why]")?.textContent).toBe("У набора должно быть имя");
    key(input, "Enter");
    expect(q("[data-el-set-input]")).not.toBeNull();
    type(input, "Люди");
    key(input, "Enter");
    expect([q("[data-el-set-input]"), setNamed(live, "s1")?.name]).toEqual([null, "Люди"]);
  });

  it("makes a new set with ＋ and opens it; the menu opens a closed set and deletes the active one, asking first, with a tombstone", () => {
    const live = mount({ sets: ["s1"], active: "s1" });
    click(q("[data-el-new]"));
    const made = readSets(live.doc.elementSets).find((s) => !["s1", "s2", "s3", "x"].includes(s.id))!;
    expect(made.name).toBe("Набор 1");
    expect(live.node).toEqual({ sets: ["s1", made.id], active: made.id });
    click(q("[data-el-more]"));
    expect(all("[data-el-menu]").map((e) => e.textContent)).toEqual(["Ещё · 0", "Третий · 1", "Новый набор", "Переименовать «Набор 1»", "Удалить набор «Набор 1»"]);
    click(q("[data-el-menu='open:s3']"));
    expect(live.node).toEqual({ sets: ["s1", made.id, "s3"], active: "s3" });
    click(q("[data-el-more]"));
    click(q("[data-el-menu=delete]"));
    expect(q("[data-el-ask]")?.textContent).toContain("«Третий» элементов: 1");
    click(q("[data-el-ask-no]"));
    expect([q("[data-el-ask]"), setNamed(live, "s3")?.name]).toEqual([null, "Третий"]);
    click(q("[data-el-more]"));
    click(q("[data-el-menu=delete]"));
    click(q("[data-el-ask-yes]"));
    expect([setNamed(live, "s3"), live.doc.elementTombs.some((x) => (x as { id: string }).id === "s3"), live.node]).toEqual([undefined, true, { sets: ["s1", made.id], active: "s1" }]);
    click(q("[data-el-more]"));
    expect(q("[data-el-sets-menu]")).not.toBeNull();
    act(() => void document.body.dispatchEvent(new Event("pointerdown", { bubbles: true })));
    expect(q("[data-el-sets-menu]")).toBeNull();
  });

  it("renames and removes elements, and Alt-click puts an element's tag into the focused prompt", () => {
    const live = mount({ sets: ["s1"], active: "s1" });
    click(q("[data-el-item=i2] [data-ref-name]"));
    const input = q<HTMLInputElement>("[data-ref-name-input]")!;
    type(input, "кот");
    expect(q("[data-ref-name-why]")?.textContent).toBe("Так уже зовут другую картинку этой ноды");
    type(input, "Собака");
    key(input, "Enter");
    expect(setNamed(live, "s1")!.items.map((i) => i.name)).toEqual(["Кот", "Собака"]);
    click(q("[data-el-item=i1] .qn-elpanel__x"));
    expect(setNamed(live, "s1")!.items.map((i) => i.id)).toEqual(["i2"]);
    expect(live.doc.elementTombs.some((x) => (x as { id: string }).id === "i1")).toBe(true);
    const prompt = q<HTMLTextAreaElement>("textarea")!;
    act(() => {
      prompt.focus();
      prompt.setSelectionRange(3, 3);
      prompt.dispatchEvent(new KeyboardEvent("keyup", { key: "End", bubbles: true }));
    });
    click(q("[data-el-item=i2] .qn-elpanel__pic"));
    expect(prompt.value).toBe("кот");
    click(q("[data-el-item=i2] .qn-elpanel__pic"), { altKey: true });
    expect(prompt.value).toBe("кот @Собака ");
    expect(all("[data-el-report]").map((r) => r.textContent)).toEqual(["Уйдёт в M: @Кот"]);
  });
});

describe("the elements node report", () => {
  const reach = (over: Partial<Parameters<typeof elementsReport>[0][number]> = {}) => ({ label: "Flux", frameMode: false, going: [], overflow: [], ...over });
  it.each<[string, Parameters<typeof elementsReport>[0], boolean, string[]]>([
    ["wired nowhere", [], false, ["Нода не подключена к модели — её элементы никуда не уходят"]],
    ["muted", [reach({ going: ["Кот"] })], true, ["Нода заглушена — в Flux элементы не уходят"]],
    ["frame mode", [reach({ frameMode: true })], false, ["Flux: режим опорных кадров, теги не работают, элементы не отправляются"]],
    ["going and overflowing", [reach({ going: ["Кот", "Пёс"], overflow: ["Дом"] })], false, ["Уйдёт в Flux: @Кот, @Пёс Не поместятся: @Дом"]],
    ["only overflowing", [reach({ overflow: ["Дом"] })], false, ["В Flux — ничего: у модели кончилось место, не поместятся @Дом"]],
    ["nothing tagged, two models", [reach(), reach({ label: "GPT", going: ["Кот"] })], false, ["В Flux — ничего: элементы уходят, только когда их имя стоит в промпте тегом", "Уйдёт в GPT: @Кот"]],
  ])("%s", (_, models, muted, want) => {
    expect(elementsReport(models, muted)).toEqual(want);
  });
});

describe("dropping onto the elements panel", () => {
  /** A drag event as the page would send it: jsdom has no DataTransfer of its own. */
  const dragged = (type: string, types: string[]) => {
    const e = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(e, "dataTransfer", { value: { types, dropEffect: "none", getData: () => "", files: [] } });
    return e;
  };

  it("takes only the drags it accepts, keeps them from the board and shows the note it gets back", async () => {
    let board = 0;
    const take = async () => "В набор «Звери» добавлено: 1";
    view.render(
      <div onDrop={() => (board += 1)}>
        <ElementsPanel sets={["s1"]} active="s1" doc={startDoc()} projectId="p" report={[]} onPatch={() => undefined} onDoc={() => undefined} drop={{ accepts: (types) => types.includes("Files"), take }} />
      </div>,
    );
    const panel = q("[data-el-panel]")!;
    const refused = dragged("dragover", ["text/plain"]);
    act(() => void panel.dispatchEvent(refused));
    expect(refused.defaultPrevented).toBe(false);
    const over = dragged("dragover", ["Files"]);
    act(() => void panel.dispatchEvent(over));
    expect([over.defaultPrevented, panel.classList.contains("is-over")]).toEqual([true, true]);
    await act(async () => void panel.dispatchEvent(dragged("drop", ["Files"])));
    expect([board, panel.classList.contains("is-over"), q("[data-el-drop-note]")?.textContent]).toEqual([0, false, "В набор «Звери» добавлено: 1"]);
  });

  it("takes a paste of files while it holds the focus, and leaves text and its own name field to the page", async () => {
    let board = 0;
    const taken: string[][] = [];
    const take = async (data: DataTransfer) => (taken.push([...data.types]), "В набор «Звери» добавлено: 2");
    view.render(
      <div onPaste={() => (board += 1)}>
        <ElementsPanel sets={["s1"]} active="s1" doc={startDoc()} projectId="p" report={[]} onPatch={() => undefined} onDoc={() => undefined} drop={{ accepts: (types) => types.includes("Files"), take }} />
      </div>,
    );
    const panel = q("[data-el-panel]")!;
    expect(panel.tabIndex).toBe(-1);
    const pasted = (target: Element, types: string[]) => {
      const e = new Event("paste", { bubbles: true, cancelable: true });
      Object.defineProperty(e, "clipboardData", { value: { types, getData: () => "", files: [] } });
      act(() => void target.dispatchEvent(e));
      return e.defaultPrevented;
    };
    expect([pasted(panel, ["text/plain"]), board, taken]).toEqual([false, 1, []]);
    await act(async () => void pasted(panel, ["Files"]));
    expect([board, taken, q("[data-el-drop-note]")?.textContent]).toEqual([1, [["Files"]], "В набор «Звери» добавлено: 2"]);
    act(() => void all("[data-el-tab] button")[0]!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    const field = q<HTMLInputElement>("[data-el-panel] input")!;
    expect([pasted(field, ["Files"]), board, taken.length]).toEqual([false, 2, 1]);
  });

  it("reads the system clipboard for a paste that carries neither files nor text", async () => {
    let board = 0;
    let read = 0;
    const clipboard = async () => (read++, "В набор «Звери» добавлено: 1");
    view.render(
      <div onPaste={() => (board += 1)}>
        <ElementsPanel sets={["s1"]} active="s1" doc={startDoc()} projectId="p" report={[]} onPatch={() => undefined} onDoc={() => undefined} drop={{ accepts: (types) => types.includes("Files"), take: async () => "", clipboard }} />
      </div>,
    );
    const pasted = (types: string[]) => {
      const e = new Event("paste", { bubbles: true, cancelable: true });
      Object.defineProperty(e, "clipboardData", { value: { types, getData: () => "", files: [] } });
      return e;
    };
    const empty = pasted([]);
    await act(async () => void q("[data-el-panel]")!.dispatchEvent(empty));
    expect([empty.defaultPrevented, board, read, q("[data-el-drop-note]")?.textContent]).toEqual([true, 0, 1, "В набор «Звери» добавлено: 1"]);
    // Text stays the page's.
    act(() => void q("[data-el-panel]")!.dispatchEvent(pasted(["text/plain"])));
    expect([board, read]).toEqual([1, 1]);
  });

  it("takes no paste where nothing may be written", () => {
    let taken = 0;
    view.render(<ElementsPanel sets={["s1"]} active="s1" doc={startDoc()} projectId="p" report={[]} drop={{ accepts: () => true, take: async () => (taken++, "") }} />);
    const e = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(e, "clipboardData", { value: { types: ["Files"], getData: () => "", files: [] } });
    act(() => void q("[data-el-panel]")!.dispatchEvent(e));
    expect([e.defaultPrevented, taken]).toEqual([false, 0]);
  });
});
