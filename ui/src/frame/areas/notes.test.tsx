import { act } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, PageRecord, WorkspaceTab } from "../../core/model/types";
import { appStore } from "../../core/store";
import { mountRoot } from "../../testing/mountRoot";
import type { PageCallbacks } from "../root/usePageCallbacks";
import NotesArea from "./notes";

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
  for (const name of ["select", "saveNotesPage", "renameNotesPage", "createChild", "createRoot", "deleteNotesPage"] as const) fns[name] = vi.fn();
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
  await import("../../notes/editor/PageEditor");
});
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
    expect(cb.renameNotesPage).toHaveBeenCalledWith("Child", "Сцены и дубли");
    const enter = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    act(() => void title.dispatchEvent(enter));
    expect(enter.defaultPrevented).toBe(true);
  });

  it("says when the object has no pages and makes its first one from the head", async () => {
    await show(docWith(PAGES.slice(2)), tab());
    expect(q("[data-page-tree]")).toBeNull();
    expect(view.host.textContent).toContain("Страниц пока нет.");
    expect(q("[data-page-view]")?.textContent).toBe("У этого объекта нет страниц.");
    await click(q("[data-new-root-page]"));
    expect(cb.createRoot).toHaveBeenCalledWith("task", "T");
  });

  it("keeps the empty state in the overview tab and for a missing object", async () => {
    await show(docWith(PAGES), tab({ kind: "overview", objectId: "" }));
    expect(q('[data-area-empty="notes"]')).not.toBeNull();
    await show(docWith(PAGES), tab({ objectId: "gone" }));
    expect(q('[data-area-empty="notes"]')).not.toBeNull();
  });
});
