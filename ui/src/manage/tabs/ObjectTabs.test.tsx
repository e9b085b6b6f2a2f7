// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, PageRecord, Rec } from "../../core/model/types";
import { appStore } from "../../core/store";
import { mountRoot } from "../../testing/mountRoot";
import { ObjectTabs } from "./ObjectTabs";

const board = vi.hoisted(() => ({ props: null as Record<string, unknown> | null }));
vi.mock("../../canvas", async (real) => ({
  ...(await real<Record<string, unknown>>()),
  CanvasEditor: (props: Record<string, unknown>) => {
    board.props = props;
    return null;
  },
}));
const imported = vi.hoisted(() => vi.fn(async (_obj: unknown, path: string) => `row:${path}`));
vi.mock("../../files/importPaths", async (real) => ({ ...(await real<Record<string, unknown>>()), importPathInto: imported }));

window.matchMedia ??= ((query: string) => ({
  matches: false, media: query, onchange: null,
  addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, dispatchEvent: () => false,
})) as unknown as typeof window.matchMedia;

const page = (id: string, parentId: string | null = null): PageRecord => ({
  id, title: id, content: "", parentId, ownerKind: "task", ownerId: "t1", createdAt: null, updatedAt: null,
});
const TABS: Rec[] = [{ id: "n", type: "text", pageId: "P" }, { id: "c", type: "canvas", name: "Холст 1", content: "" }];
const docWith = (settings: Rec = {}): KestrixDocument => {
  const d = defaultDocument();
  return { ...d, tasks: [{ id: "t1", title: "Ролик", tabs: TABS }], pages: [page("P"), page("A", "P"), page("A1", "A"), page("A2", "A")], settings: { ...d.settings, ...settings } };
};

const view = mountRoot();
const $ = (sel: string) => view.host.ownerDocument.querySelector<HTMLElement>(sel);
const data = () => appStore.getState().data!;

function show(doc: KestrixDocument, activeId = "n") {
  const persist = appStore.getState().persist;
  act(() => appStore.setState({ data: doc, readOnly: false, persist: (d: KestrixDocument) => appStore.setState({ data: d }) }));
  const onChangeTabs = vi.fn();
  window.innerWidth = 1400;
  view.render(
    <ObjectTabs tabs={TABS} activeId={activeId} setActiveId={vi.fn()} onChangeTabs={onChangeTabs} clip={null} onCopyTab={vi.fn()} onPasteTab={vi.fn()} full={false} minusHeight={420} objectId="t1" onLeave={vi.fn()} />,
  );
  return { onChangeTabs, restore: () => act(() => appStore.setState({ persist })) };
}

afterEach(() => act(() => appStore.setState({ data: null })));

describe("object tabs", () => {
  it("labels the notes tab with the page count and offers no rename of it", () => {
    const s = show(docWith());
    const notes = $('[data-tab-id="n"]')!;
    expect(notes.textContent).toBe("Заметки · 4");
    expect(notes.dataset.taskTab).toBe("text");
    act(() => notes.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    expect($("[data-tab-rename]")).toBeNull();
    act(() => notes.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 10, clientY: 10 })));
    const items = [...document.querySelectorAll(".qm-menu button, [role=menu] button")].map((b) => b.textContent);
    expect(items).not.toContain("Переименовать");
    expect(items).toContain("Копировать");
    s.restore();
  });

  it("deleting a page with two sub-pages in the notes zone makes one trash entry of three pages", () => {
    const s = show(docWith());
    act(() => $('[data-page-id="A"]')!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true })));
    act(() => document.querySelector<HTMLElement>("[data-page-delete]")!.click());
    expect(data().pages.map((p) => p.id)).toEqual(["P"]);
    expect(data().trash).toHaveLength(1);
    expect((data().trash[0]!.pages as PageRecord[]).map((p) => p.id)).toEqual(["A", "A1", "A2"]);
    s.restore();
  });

  it.each([
    { name: "with the notes area on", settings: {}, shown: true },
    { name: "with the notes area off", settings: { workspacesEnabled: { notes: false } }, shown: false },
  ])("shows Открыть в Заметках ↗ $name", ({ settings, shown }) => {
    const s = show(docWith(settings));
    expect($("[data-open-in-notes]") !== null).toBe(shown);
    s.restore();
  });

  it("takes a path dropped on a canvas tab into the task's library, as the canvas area does", async () => {
    const s = show(docWith(), "c");
    const importPath = board.props?.onLibraryImportPath as ((path: string) => Promise<string>) | undefined;
    expect(await importPath?.("/home/u/кадр.png")).toBe("row:/home/u/кадр.png");
    expect(imported).toHaveBeenCalledWith(expect.objectContaining({ id: "t1" }), "/home/u/кадр.png");
    s.restore();
  });
});
