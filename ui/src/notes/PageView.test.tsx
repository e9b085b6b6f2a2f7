// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../core/model/defaults";
import type { KestrixDocument, PageRecord } from "../core/model/types";
import { appStore } from "../core/store";
import { currentNotice } from "../frame/notices";
import { mountRoot } from "../testing/mountRoot";
import { bindPageStore } from "../core/pageOperations";
import { ObjectPagesView } from "./ObjectPagesView";
import { PageView } from "./PageView";

// jsdom has no media queries; the editor's theme provider asks for one.
window.matchMedia ??= ((query: string) => ({
  matches: false, media: query, onchange: null,
  addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, dispatchEvent: () => false,
})) as unknown as typeof window.matchMedia;

const page = (id: string, fields: Partial<PageRecord> = {}): PageRecord => ({
  id, title: id, content: "", parentId: null, ownerKind: "task", ownerId: "T", createdAt: null, updatedAt: null, ...fields,
});
const heading = (text: string, level = 2) => ({ id: `h-${text}`, type: "heading", props: { level }, content: [{ type: "text", text, styles: {} }], children: [] });
const link = (pageId: string) => ({ id: `l-${pageId}`, type: "pageLink", props: { pageId }, children: [] });

const baseDoc = (): KestrixDocument => ({
  ...defaultDocument(),
  projects: [{ id: "P", name: "Blender", color: "#3a8" }],
  tasks: [{ id: "T", title: "Урок", projectId: "P", done: true }],
  units: [{ id: "U", name: "Ролик" }],
  pages: [
    page("A", { title: "План", content: JSON.stringify([heading("Цель"), heading("Шаги", 3)]) }),
    page("B", { title: "Ссылки", parentId: "A", content: JSON.stringify([link("A"), link("A")]) }),
    page("W", { ownerKind: "unit", ownerId: "U", title: "Сценарий" }),
  ],
});

const view = mountRoot();
const q = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const click = (el: Element | null) => act(() => void (el as HTMLElement).click());
let doc: KestrixDocument;
const persist = appStore.getState().persist;
const setDoc = (d: KestrixDocument) => {
  doc = d;
  appStore.setState({ data: d });
};
const pageOf = (id: string) => doc.pages.find((p) => p.id === id)!;
let width = 0;

beforeAll(async () => {
  await import("./editor/PageEditor");
}, 60000);
beforeEach(() => {
  width = 0;
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(() => ({ width, height: 0, top: 0, left: 0, right: width, bottom: 0, x: 0, y: 0, toJSON: () => ({}) }));
  act(() => appStore.setState({ data: baseDoc(), readOnly: false, persist: setDoc }));
  doc = baseDoc();
  bindPageStore(appStore);
});
afterEach(() => {
  vi.restoreAllMocks();
  act(() => appStore.setState({ data: null, persist }));
});

const showPage = (id: string) => view.renderAsync(<PageView page={pageOf(id)} onSave={vi.fn()} onRename={vi.fn()} onSelect={vi.fn()} />);

describe("page view", () => {
  it("stars the page from the bar and from the menu, storing no field once unstarred", async () => {
    await showPage("A");
    expect(q("[data-page-star]")?.title).toBe("В избранное");
    await click(q("[data-page-star]"));
    expect(pageOf("A").starred).toBe(true);
    await showPage("A");
    expect(q("[data-page-star]")?.title).toBe("Убрать из избранного");
    await click(q("[data-page-more]"));
    expect(q("[data-page-more-menu]")?.textContent).toContain("Убрать из избранного");
    await click(q("[data-page-star-item]"));
    expect("starred" in pageOf("A")).toBe(false);
    expect(q("[data-page-more-menu]")).toBeNull();
  });

  it("saves the page as a template until the notice's action takes it back", async () => {
    await showPage("A");
    await click(q("[data-page-more]"));
    await click(q("[data-page-save-template]"));
    expect(doc.pageTemplates).toEqual([expect.objectContaining({ title: "План", content: pageOf("A").content })]);
    expect(currentNotice()).toMatchObject({ text: "Шаблон «План» сохранён", kind: "ok" });
    act(() => currentNotice()!.action!.run());
    expect(doc.pageTemplates).toEqual([]);
  });

  it.each([
    ["a new page's stand-in title is selected whole by the click that focuses it", "Новая страница", [0, 14]],
    ["a page's own title keeps the caret the click put", "План", [2, 2]],
  ])("%s", async (_name, title, selection) => {
    setDoc({ ...doc, pages: doc.pages.map((p) => (p.id === "A" ? { ...p, title } : p)) });
    await showPage("A");
    const field = q<HTMLTextAreaElement>("[data-page-title]")!;
    // A click: the focus, then the caret placed at the pointer, then the mouse-up.
    act(() => field.focus());
    field.setSelectionRange(2, 2);
    act(() => void field.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, cancelable: true })));
    expect([field.selectionStart, field.selectionEnd]).toEqual(selection);
  });

  it("shows the project and owner chips; a task's chip opens its card, a work item's does nothing", async () => {
    const opened = vi.fn();
    window.addEventListener("qn-open-object", opened);
    try {
      await showPage("A");
      expect(q('[data-chip-project="P"]')?.textContent).toBe("Blender");
      const chip = q('[data-chip-owner="T"]')!;
      expect(chip.title).toBe("Открыть карточку задачи в Менеджменте");
      await click(chip);
      expect((opened.mock.calls[0]![0] as CustomEvent).detail).toEqual({ kind: "task", objectId: "T" });
      expect(doc.workspaces.active).toBe("manage");

      await showPage("W");
      expect(q("[data-chip-project]")).toBeNull();
      await click(q('[data-chip-owner="U"]'));
      expect(opened).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener("qn-open-object", opened);
    }
  });

  it("shows the aside only on a wide pane, with the headings and each mention once", async () => {
    width = 999;
    await showPage("A");
    expect(q("[data-page-aside]")).toBeNull();
    // A pane is measured when it first shows (and then by the resize observer).
    width = 1200;
    await view.renderAsync(<div />);
    await showPage("A");
    expect([...document.querySelectorAll("[data-page-toc] button")].map((b) => [b.textContent, (b as HTMLElement).style.paddingLeft])).toEqual([
      ["Цель", "18px"],
      ["Шаги", "28px"],
    ]);
    expect([...document.querySelectorAll("[data-page-mentions] button")].map((b) => b.getAttribute("data-mention-owner") ?? b.getAttribute("data-mention-page"))).toEqual(["T", "B"]);
    expect(q('[data-mention-owner="T"]')?.textContent).toBe("УрокЗадача · закрыта");
    expect(q('[data-mention-page="B"]')?.textContent).toBe("СсылкиBlender › Урок › План");
  });

  it("says so when the page has no headings and nothing mentions it", async () => {
    width = 1200;
    act(() => setDoc({ ...baseDoc(), pages: [page("F", { ownerKind: null, ownerId: null })] }));
    await showPage("F");
    expect(q("[data-page-aside]")?.textContent).toBe("На страницеЗаголовков пока нет.Упоминается вСсылок на эту страницу пока нет.");
  });
});

describe("page title", () => {
  const type = (value: string) =>
    act(() => {
      const field = q<HTMLTextAreaElement>("[data-page-title]")!;
      const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      setter.call(field, value);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const withTitle = async (onRename = vi.fn()) => {
    await view.renderAsync(<PageView page={pageOf("A")} onSave={vi.fn()} onRename={onRename} onSelect={vi.fn()} />);
    return onRename;
  };
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
  afterEach(() => vi.useRealTimers());

  it("keeps the keys in the field and renames once the typing pauses", async () => {
    const onRename = await withTitle();
    for (const text of ["П", "Пл", "Пла", "План\nБ"]) type(text);
    expect(q<HTMLTextAreaElement>("[data-page-title]")!.value).toBe("План Б");
    expect(onRename).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(300));
    expect(onRename.mock.calls).toEqual([["A", "План Б"]]);
  });

  it("hands over what waits on Enter, on leaving the field and on a store flush", async () => {
    const ways: Array<[string, () => void]> = [
      ["Enter", () => q("[data-page-title]")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }))],
      ["blur", () => q("[data-page-title]")!.dispatchEvent(new FocusEvent("focusout", { bubbles: true }))],
      ["flush", () => appStore.getState().runBeforeFlush()],
    ];
    for (const [way, hand] of ways) {
      const onRename = await withTitle();
      type(`Заголовок ${way}`);
      act(hand);
      expect(onRename.mock.calls, way).toEqual([["A", `Заголовок ${way}`]]);
      act(() => void vi.advanceTimersByTime(1000));
      expect(onRename, way).toHaveBeenCalledTimes(1);
    }
  });
});

describe("object pages panel", () => {
  const show = (onOpenObject?: () => void) =>
    view.renderAsync(
      <ObjectPagesView
        object={doc.tasks[0]!}
        ownerKind="task"
        pages={doc.pages}
        activeId="B"
        onSelect={vi.fn()}
        onSave={vi.fn()}
        onRename={vi.fn()}
        onCreateChild={vi.fn()}
        onCreateRoot={vi.fn()}
        onDelete={vi.fn()}
        {...(onOpenObject ? { onOpenObject } : {})}
      />,
    );

  it("folds its tree with the button and unfolds it again", async () => {
    await show();
    expect(q("[data-open-object]")).toBeNull();
    await click(q("[data-tree-fold]"));
    expect(q("[data-page-tree]")).toBeNull();
    expect(q("[data-tree-unfold]")?.title).toBe("Развернуть дерево страниц · [");
    await click(q("[data-tree-unfold]"));
    expect(q("[data-page-tree]")).not.toBeNull();
  });

  it("opens the object's card from the head", async () => {
    const open = vi.fn();
    await show(open);
    expect(q("[data-open-object]")?.title).toBe("Открыть карточку задачи в Менеджменте");
    await click(q("[data-open-object]"));
    expect(open).toHaveBeenCalledTimes(1);
  });
});
