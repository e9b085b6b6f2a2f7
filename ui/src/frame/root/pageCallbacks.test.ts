import { describe, expect, it } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, PageRecord, Rec, WorkspaceTab } from "../../core/model/types";
import { linkedIds, parseBlocks } from "../../core/pages";
import { registerLinkAppender } from "../../core/pageOperations";
import { addPage, attachPage, deleteNotesPage, deletePage, ensureBoardPage, saveBoard, saveBoardPage, savePageContent } from "./pageCallbacks";
import { clearStructuralUndo, takeRedo, takeStructuralUndo } from "../../core/store/structuralUndo";
import { pageCallbacks } from "./usePageCallbacks";

const canvas = (id: string, name = id): Rec => ({ id, name, type: "canvas", content: "" });

function withObject(kind: "task" | "unit", tabs: Rec[], shown: string | null = null): { doc: KestrixDocument; tab: WorkspaceTab } {
  const tab: WorkspaceTab = { id: "w1", kind, objectId: "o1", pageTabId: shown };
  const d = defaultDocument();
  const record = { id: "o1", title: "Лого", name: "Лого", tabs, editDefaults: { fps: 30 } };
  return {
    tab,
    doc: { ...d, [kind === "task" ? "tasks" : "units"]: [record], workspaces: { ...d.workspaces, docs: { tabs: [tab], activeTabId: "w1", recent: [] } } },
  };
}

describe("page callbacks", () => {
  it("names a third canvas page Холст 3 and shows it", () => {
    const { doc, tab } = withObject("task", [canvas("a"), canvas("b"), { id: "e", type: "edit", name: "М" }]);
    const out = addPage(doc, tab, "canvas", "Холст");
    const tabs = out.doc.tasks[0]!.tabs as Rec[];
    expect(tabs[3]).toMatchObject({ name: "Холст 3", type: "canvas", content: "" });
    expect(out.doc.workspaces.docs.tabs[0]!.pageTabId).toBe(out.pageId);
  });

  it("starts a unit's pages with an empty board and a montage from its edit defaults, and stamps the unit", () => {
    const { doc, tab } = withObject("unit", []);
    const board = addPage(doc, tab, "canvas", "Холст").doc;
    const both = addPage(board, tab, "edit", "Монтаж").doc;
    const [c, e] = both.units[0]!.tabs as Rec[];
    expect(c).toMatchObject({ name: "Холст 1", content: '{"v":2,"items":[]}' });
    expect(JSON.parse(String(e!.content))).toEqual({ fps: 30, w: 1920, h: 1080, dur: 60, tracks: [] });
    expect(typeof both.units[0]!.editedAt).toBe("string");
  });

  it("refuses to delete the last page of a type", () => {
    const { doc, tab } = withObject("task", [canvas("a"), { id: "e", type: "edit" }], "a");
    expect(deletePage(doc, tab, "a", "canvas")).toBe(doc);
  });

  it("moves a deleted page to the trash and shows the other one", () => {
    const { doc, tab } = withObject("task", [canvas("a", "Первый"), canvas("b")], "a");
    const out = deletePage(doc, tab, "a", "canvas");
    expect((out.tasks[0]!.tabs as Rec[]).map((p) => p.id)).toEqual(["b"]);
    expect(out.workspaces.docs.tabs[0]!.pageTabId).toBe("b");
    expect(out.trash[0]).toMatchObject({ kind: "canvasPage", name: "Первый", ownerKind: "task", ownerId: "o1", ownerTitle: "Лого", index: 0 });
  });

  it("keeps a note's stamp and no task stamp on content saves", () => {
    const { doc, tab } = withObject("task", [canvas("a")]);
    const out = savePageContent(doc, tab, "a", "{}");
    expect(out.tasks[0]).toEqual({ ...doc.tasks[0], tabs: [{ ...canvas("a"), content: "{}" }] });
  });

  it("adds a numbered board page for a space board, and nothing for a gone object", () => {
    const { doc } = withObject("task", [canvas("a")]);
    const made = ensureBoardPage(doc, "task", "o1")!;
    expect((made.doc.tasks[0]!.tabs as Rec[])[1]).toMatchObject({ name: "Холст 2", type: "canvas" });
    expect(ensureBoardPage(doc, "task", "gone")).toBeNull();
  });

  it("stores a live board's page in its task, and never brings back a task or page that is gone", () => {
    const { doc } = withObject("task", [canvas("a"), canvas("b")]);
    const out = saveBoardPage(doc, "task", "o1", "b", "{}");
    expect((out.tasks[0]!.tabs as Rec[]).map((p) => p.content)).toEqual(["", "{}"]);
    expect(saveBoardPage(doc, "task", "gone", "b", "{}")).toBe(doc);
    expect(saveBoardPage(doc, "note", "o1", "b", "{}")).toBe(doc);
    expect(saveBoardPage(doc, "task", "o1", "gone", "{}")).toBe(doc);
  });

  it("stores a space's board as the content its record keeps", () => {
    const d = defaultDocument();
    const doc = { ...d, spaces: [{ id: "s1", projectId: null, name: "Пространство", content: '{"v":2,"items":[]}' }] };
    expect(saveBoard(doc, "s1", "{}").spaces).toEqual([{ id: "s1", projectId: null, name: "Пространство", content: "{}" }]);
  });
});

describe("notes page callbacks", () => {
  const page = (id: string, extra: Partial<PageRecord> = {}): PageRecord => ({
    id, title: id, content: "", parentId: null, ownerKind: "task", ownerId: "o1", createdAt: null, updatedAt: null, ...extra,
  });

  it("trashes a page with its descendants under the owner's title", () => {
    const { doc } = withObject("task", []);
    const d = { ...doc, pages: [page("a"), page("b", { parentId: "a" }), page("c")] };
    const out = deleteNotesPage(d, "a");
    expect(out.pages.map((p) => p.id)).toEqual(["c"]);
    expect(out.trash[0]).toMatchObject({ kind: "notePage", ownerTitle: "Лого" });
    expect(deleteNotesPage({ ...d, tasks: [] }, "c").trash[0]!.ownerTitle).toBe("объект удалён");
  });

  it("attaches a free page under the owner's root page", () => {
    const { doc } = withObject("task", []);
    const d = { ...doc, pages: [page("root"), page("free", { ownerKind: null, ownerId: null })] };
    const moved = attachPage(d, "free", "task", "o1").pages.find((p) => p.id === "free")!;
    expect(moved).toMatchObject({ ownerKind: "task", ownerId: "o1", parentId: "root" });
  });

  it("a child of a block page is linked in the stored parent, or by the parent's open editor", () => {
    const { doc } = withObject("task", []);
    let current: KestrixDocument = { ...doc, pages: [page("p", { content: "[]" })] };
    const store = { getState: () => ({ data: current, persist: (d: KestrixDocument) => (current = d), pushCreated: () => undefined }) };
    const calls = pageCallbacks(store, null);
    const links = () => linkedIds(parseBlocks(current.pages.find((p) => p.id === "p")!.content)!);
    const first = calls.createChild("p")!;
    expect(links()).toEqual([first]);
    const placed: string[] = [];
    const stop = registerLinkAppender("p", (id) => placed.push(id));
    const second = calls.createChild("p")!;
    stop();
    expect(placed).toEqual([second]);
    expect(links()).toEqual([first]);
  });

  it.each([
    ["a free page", (calls: ReturnType<typeof pageCallbacks>) => calls.createFree("Список", "[]")],
    ["a child page with its link", (calls: ReturnType<typeof pageCallbacks>) => calls.createChild("p")!],
    ["an owner's top-level page", (calls: ReturnType<typeof pageCallbacks>) => calls.createRoot("task", "o1")],
  ])("undoes the creation of %s as one structural step, and redoes it", (_name, make) => {
    const { doc } = withObject("task", []);
    let current: KestrixDocument = { ...doc, pages: [page("p", { content: "[]" })] };
    const store = { getState: () => ({ data: current, persist: (d: KestrixDocument) => (current = d) }) };
    clearStructuralUndo();
    const made = make(pageCallbacks(store, null));
    const after = current.pages;
    const undone = takeStructuralUndo(current)!;
    expect(undone.data.pages.map((p) => p.id)).toEqual(["p"]);
    expect(undone.data.pages[0]!.content).toBe("[]");
    current = undone.data;
    const redone = takeRedo(current)!;
    expect(redone.data.pages).toEqual(after);
    expect(redone.data.pages.some((p) => p.id === made)).toBe(true);
  });
});
