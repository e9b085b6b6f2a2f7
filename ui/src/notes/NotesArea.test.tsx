// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../core/model/defaults";
import type { KestrixDocument, PageRecord, WorkspaceTab } from "../core/model/types";
import { appStore } from "../core/store";
import { mountRoot } from "../testing/mountRoot";
import type { PageCallbacks } from "../frame/root/usePageCallbacks";
import NotesArea from "./NotesArea";

// jsdom has no media queries; the editor's theme provider asks for one.
window.matchMedia ??= ((query: string) => ({
  matches: false, media: query, onchange: null,
  addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, dispatchEvent: () => false,
})) as unknown as typeof window.matchMedia;

const page = (id: string, fields: Partial<PageRecord> = {}): PageRecord => ({
  id, title: id, content: "", parentId: null, ownerKind: "task", ownerId: "T", createdAt: null, updatedAt: null, ...fields,
});
const PAGES = [
  page("Main", { title: "План" }),
  page("Child", { title: "Сцены", parentId: "Main", content: JSON.stringify([{ id: "b1", type: "paragraph", content: "текст сцены" }]) }),
  page("Other", { ownerId: "T2", title: "Чужая" }),
];
const docWith = (pages: PageRecord[]): KestrixDocument => ({
  ...defaultDocument(),
  tasks: [{ id: "T", title: "Ролик" }, { id: "T2", title: "Другой" }],
  pages,
});
const tab = (fields: Partial<WorkspaceTab> = {}): WorkspaceTab => ({ id: "w", kind: "task", objectId: "T", pageTabId: null, ...fields });

const callbacks = () => {
  const fns: Partial<Record<keyof PageCallbacks, unknown>> = {};
  for (const name of ["select", "saveNotesPage", "renameNotesPage", "createChild", "createRoot", "deleteNotesPage", "createFree", "attach"] as const) fns[name] = vi.fn();
  return fns as unknown as Omit<PageCallbacks, "select"> & { select: ReturnType<typeof vi.fn<(id: string) => void>> };
};

const view = mountRoot();
let cb: ReturnType<typeof callbacks>;
const show = async (doc: KestrixDocument, shown: WorkspaceTab) => {
  act(() => appStore.setState({ data: doc, readOnly: false }));
  await view.renderAsync(<NotesArea label="Заметки" hint="" doc={doc} tab={shown} callbacks={cb} />);
};
const q = <T extends HTMLElement = HTMLElement>(sel: string) => view.host.querySelector<T>(sel);
const click = (el: Element | null) => act(() => void (el as HTMLElement).click());

// The editor chunk is fetched ahead, so it resolves inside the render's act.
beforeAll(async () => {
  await import("./editor/PageEditor");
}, 60000);
beforeEach(() => {
  cb = callbacks();
});
afterEach(() => act(() => appStore.setState({ data: null })));

describe("the notes area in an object's tab", () => {
  it("shows the object's tree beside the remembered page with its trail, title and editor", async () => {
    await show(docWith(PAGES), tab({ pageTabId: "Child" }));
    const rows = [...view.host.querySelectorAll("[data-page-tree] [data-page-id]")].map((r) => r.getAttribute("data-page-id"));
    expect(rows).toEqual(["Main", "Child"]);
    expect(q("[data-page-view]")?.dataset.pageView).toBe("Child");
    expect(q("[data-page-trail]")?.textContent).toBe("План›Сцены");
    expect(q<HTMLTextAreaElement>("[data-page-title]")?.value).toBe("Сцены");
    await act(async () => {
      await vi.waitFor(() => expect(q("[data-page-view] [data-content-type]")?.textContent).toContain("текст сцены"), { timeout: 10000 });
    });
  });

  it.each([
    ["a page of another object", "Other"],
    ["no remembered page", null],
    ["a page that is gone", "gone"],
  ])("falls back to the main page for %s", async (_name, remembered) => {
    await show(docWith(PAGES), tab({ pageTabId: remembered }));
    expect(q("[data-page-view]")?.dataset.pageView).toBe("Main");
    expect(q("[data-page-trail]")?.textContent).toBe("План");
  });

  it("selects through the tree and the trail, and renames from the title without line breaks", async () => {
    await show(docWith(PAGES), tab({ pageTabId: "Child" }));
    await click(q('[data-page-id="Main"]'));
    expect(cb.select).toHaveBeenLastCalledWith("Main");
    cb.select.mockClear();
    await click(q("[data-page-trail] button"));
    expect(cb.select).toHaveBeenCalledWith("Main");

    const title = q<HTMLTextAreaElement>("[data-page-title]")!;
    const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    act(() => {
      setValue.call(title, "Сцены\nи дубли");
      title.dispatchEvent(new Event("input", { bubbles: true }));
    });
    // The field keeps the keys until the typing pauses; Enter hands them over at once.
    expect(title.value).toBe("Сцены и дубли");
    const enter = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    act(() => void title.dispatchEvent(enter));
    expect(enter.defaultPrevented).toBe(true);
    expect(cb.renameNotesPage).toHaveBeenCalledWith("Child", "Сцены и дубли");
  });

  it("says when the object has no pages and makes its first one from the head", async () => {
    await show(docWith(PAGES.slice(2)), tab());
    expect(q("[data-page-tree]")).toBeNull();
    expect(view.host.textContent).toContain("Страниц пока нет.");
    expect(q("[data-page-view]")?.textContent).toBe("У этого объекта нет страниц.");
    await click(q("[data-new-root-page]"));
    expect(cb.createRoot).toHaveBeenCalledWith("task", "T");
  });

  it("keeps the empty state for a missing object", async () => {
    await show(docWith(PAGES), tab({ objectId: "gone" }));
    expect(q('[data-area-empty="notes"]')).not.toBeNull();
  });
});

describe("the notes area in the overview tab", () => {
  const body = (text: string) => JSON.stringify([{ id: `b-${text}`, type: "paragraph", content: [{ type: "text", text, styles: {} }] }]);
  const overview = (pageTabId: string | null = null) => tab({ kind: "overview", objectId: "", pageTabId });
  const rich = (): KestrixDocument => ({
    ...defaultDocument(),
    projects: [
      { id: "D", name: "Курсы", color: "#e0a030" },
      { id: "P", name: "Blender", parentId: "D" },
      { id: "E", name: "Пустое" },
      { id: "EP", name: "Тоже пусто", parentId: "E" },
    ],
    tasks: [{ id: "T", title: "Урок 1", projectId: "P" }, { id: "T0", title: "Без страниц", projectId: "EP" }],
    notes: [{ id: "N", title: "Идеи", projectId: "P" }, { id: "N0", title: "Черновик" }],
    units: [{ id: "U", name: "Ролик" }],
    pages: [
      page("TP", { ownerId: "T", title: "План урока", updatedAt: "2026-01-03T10:00:00Z" }),
      page("NP", { ownerKind: "note", ownerId: "N", title: "Мысли", content: body("рендер в Cycles") }),
      page("N0P", { ownerKind: "note", ownerId: "N0", title: "Наброски" }),
      page("UP", { ownerKind: "unit", ownerId: "U", title: "Сценарий" }),
      page("F", { ownerKind: null, ownerId: null, title: "Список", starred: true, updatedAt: "2026-01-05T10:00:00Z" }),
      page("G", { ownerKind: null, ownerId: null, title: "Подсписок", parentId: "F" }),
      page("ROW", { ownerKind: null, ownerId: null, title: "Строка Cycles", dbId: "db" }),
    ],
  });
  const texts = (sel: string) => [...view.host.querySelectorAll(sel)].map((e) => e.textContent);
  const type = (input: HTMLInputElement, value: string) => {
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setValue.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };

  it("lists every owner's pages in its place and shows the home with no page open", async () => {
    await show(rich(), overview());
    expect(q("[data-nav-home]")?.className).toContain("--on");
    expect(texts("[data-starred-page]")).toEqual(["Список"]);
    // The free page below another free page sits in its root's tree.
    expect([...view.host.querySelectorAll("[data-free-tree]")].map((e) => e.getAttribute("data-free-tree"))).toEqual(["F"]);
    expect([...view.host.querySelectorAll('[data-free-tree="F"] [data-page-id]')].map((e) => e.getAttribute("data-page-id"))).toEqual(["F", "G"]);
    expect(q('[data-nav-free] [data-nav-branch="note:N0"]')).not.toBeNull();
    expect(q('[data-nav-branch="unit:U"]')?.textContent).toContain("Ролик");
    // Branches off the open page's path start closed; a direction of empty projects is not listed.
    expect(q('[data-nav-branch="project:D"]')).not.toBeNull();
    expect(q('[data-nav-branch="project:E"]')).toBeNull();
    expect(q('[data-nav-branch="project:P"]')).toBeNull();
    await click(q('[data-nav-branch="project:D"] [role="button"]'));
    await click(q('[data-nav-branch="project:P"] [role="button"]'));
    expect(q('[data-nav-task="T"] [data-page-id="TP"]')).not.toBeNull();
    expect(q('[data-nav-branch="note:N"] [data-page-id="NP"]')).not.toBeNull();

    expect(q("[data-notes-home]")).not.toBeNull();
    expect(texts("[data-recent-page] .qn-nhome__title").slice(0, 2)).toEqual(["Список", "План урока"]);
    expect(q('[data-recent-page="TP"] .qn-nhome__placename')?.textContent).toBe("Курсы › Blender");
    expect(q('[data-recent-page="F"] .qn-nhome__placename')?.textContent).toBe("Мои страницы");
    expect(q('[data-recent-page="G"] .qn-nhome__excerpt')?.textContent).toBe("Пустая страница");
    expect(q("[data-recent-page=ROW]")).toBeNull();
  });

  it("opens the branches on the open page's path and shows the page beside the navigator", async () => {
    await show(rich(), overview("TP"));
    expect(q('[data-nav-task="T"] [data-page-id="TP"]')?.getAttribute("aria-selected")).toBe("true");
    expect(q("[data-page-view]")?.dataset.pageView).toBe("TP");
    expect(q("[data-notes-home]")).toBeNull();
    await click(q("[data-nav-home]"));
    expect(cb.select).toHaveBeenLastCalledWith(null);
    await click(q("[data-nav-new-page]"));
    expect(cb.createFree).toHaveBeenLastCalledWith(undefined, undefined);
  });

  it("searches titles and text, never database rows, and Escape leaves the search", async () => {
    await show(rich(), overview());
    const search = q<HTMLInputElement>("[data-notes-search]")!;
    type(search, "  CYCLES ");
    expect([...view.host.querySelectorAll("[data-search-page]")].map((e) => e.getAttribute("data-search-page"))).toEqual(["NP"]);
    expect(q('[data-search-page="NP"] .qn-nav__rtrail')?.textContent).toBe("Курсы › Blender › Идеи");
    expect(q("[data-nav-home]")).toBeNull();
    type(search, "нет такого");
    expect(q("[data-search-none]")?.textContent).toBe("Ничего не нашлось.");
    act(() => void search.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(search.value).toBe("");
    expect(q("[data-nav-home]")).not.toBeNull();
  });

  it("attaches a free page to a task picked in the dialog, and opens the trash from the foot", async () => {
    await show(rich(), overview());
    await click(q('[data-free-attach="F"]'));
    expect(q("[data-attach-dialog]")?.textContent).toContain("«Список» переедет");
    await click(q('[data-attach-toggle="D"]'));
    await click(q('[data-attach-toggle="P"]'));
    await click(q('[data-attach-pick="task:T"]'));
    expect(cb.attach).toHaveBeenCalledWith("F", "task", "T");
    expect(q("[data-attach-dialog]")).toBeNull();

    const opened = vi.fn();
    window.addEventListener("qn-open-settings", opened);
    await click(q("[data-nav-trash]"));
    window.removeEventListener("qn-open-settings", opened);
    expect((opened.mock.calls[0]![0] as CustomEvent).detail).toEqual({ cat: "trash" });
  });

  it("does not offer a project's first page its own project", async () => {
    const doc = { ...rich(), pages: [page("PP", { ownerKind: "project", ownerId: "D", title: "О курсе" })] };
    await show(doc, overview());
    await click(q('[data-nav-branch="project:D"] [role="button"]'));
    await click(q('[data-page-id="PP"] [data-page-menu]'));
    const attach = [...document.querySelectorAll("[data-page-menu-open] button, [data-page-menu-open] [role=menuitem]")].find((e) => e.textContent === "Прикрепить к проекту или задаче");
    await click(attach!);
    expect(q('[data-attach-pick="project:D"]')).toBeNull();
    await click(q('[data-attach-toggle="D"]'));
    expect(q('[data-attach-pick="project:P"]')).not.toBeNull();
  });

  it("asks before a page dropped on another owner's branch moves there", async () => {
    await show(rich(), overview("TP"));
    const { startPageDrag } = await import("./pageDrag");
    const doc = rich();
    startPageDrag(doc.pages.find((p) => p.id === "TP")!, doc.pages);
    const row = q('[data-nav-branch="note:N"] [role="button"]')!;
    const drag = (name: string) => {
      const e = new Event(name, { bubbles: true, cancelable: true });
      Object.assign(e, { dataTransfer: { dropEffect: "", types: ["application/x-qn-page"], getData: () => "TP" } });
      act(() => void row.dispatchEvent(e));
    };
    drag("dragover");
    drag("drop");
    expect(document.body.textContent).toContain("Перенести в «Идеи»?");
    expect(document.body.textContent).toContain("«План урока» со всеми вложенными страницами переедет к «Идеи»");
    const ok = [...document.querySelectorAll(".qn-confirm__ok")].find((e) => e.textContent === "Перенести");
    await click(ok!);
    expect(cb.attach).toHaveBeenCalledWith("TP", "note", "N");
  });

  it("starts a page from a template, and a right click takes a user template away until undone", async () => {
    const persist = appStore.getState().persist;
    const doc = { ...rich(), pageTemplates: [{ id: "u:1", title: "Мой шаблон", content: body("готово") }] };
    act(() => appStore.setState({ data: doc, readOnly: false, persist: (d: KestrixDocument) => appStore.setState({ data: d }) }));
    try {
      await view.renderAsync(<NotesArea label="Заметки" hint="" doc={doc} tab={overview()} callbacks={cb} />);
      await click(q('[data-template="meeting"]'));
      const [title, content] = (cb.createFree as unknown as ReturnType<typeof vi.fn>).mock.calls[0]!;
      expect(title).toBe("Встреча");
      expect(JSON.parse(content as string)[0]).toMatchObject({ type: "heading" });
      await click(q("[data-home-new-page]"));
      expect(cb.createFree).toHaveBeenLastCalledWith(undefined, undefined);

      const card = q('[data-template="u:1"]')!;
      expect(card.title).toBe("Правый щелчок — убрать шаблон");
      const { currentNotice } = await import("../frame/notices");
      act(() => void card.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
      expect(appStore.getState().data!.pageTemplates).toEqual([]);
      expect(currentNotice()?.text).toBe("Шаблон «Мой шаблон» убран");
      act(() => currentNotice()!.action!.run());
      expect(appStore.getState().data!.pageTemplates).toEqual(doc.pageTemplates);
    } finally {
      act(() => appStore.setState({ persist }));
    }
  });
});
