// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import { appStore } from "../core/store";
import { installDragEvents } from "../testing/dragEvents";
import { mountRoot } from "../testing/mountRoot";

const pickAndImportSources = vi.fn(async () => undefined);
vi.mock("./sources/importer", () => ({ pickAndImportSources: (...a: unknown[]) => pickAndImportSources(...(a as [])) }));

const deleteSequence = vi.fn(async () => true);
vi.mock("./sources/userJobs", async (original) => ({ ...(await original<object>()), deleteSequence: (...a: unknown[]) => deleteSequence(...(a as [])) }));

const allowAssetPath = vi.fn(async (_path: string) => undefined);
vi.mock("../core/native/shell", async (original) => {
  const real = await original<{ shellApi: object }>();
  return { ...real, shellApi: { ...real.shellApi, allowAssetPath: (p: string) => allowAssetPath(p) } };
});

const runSourceEdit = vi.fn(() => true);
vi.mock("./timeline/actions", async (original) => ({ ...(await original<object>()), runSourceEdit: (...a: unknown[]) => runSourceEdit(...(a as [])) }));

installDragEvents();
const { EditorSide } = await import("./EditorSide");
const { pickedSource } = await import("./timeline/picked");
const { openEditorPage, resetEditorPagesForTests } = await import("./editorPages");

afterEach(() => resetEditorPagesForTests());
const view = mountRoot();

// A work with one clip and two edit pages in its project panel; the open page's montage has two
// compositions and the clip's source beside a sequence.
const CONTENT = JSON.stringify({
  v: 3,
  fps: 25,
  w: 1920,
  h: 1080,
  timelines: [
    { id: "c1", name: "Сцена", fps: 25, w: 1280, h: 720, tracks: [{ id: "t", kind: "video" }], clips: [] },
    { id: "c2", name: "Титры", fps: 25, w: 1920, h: 1080, tracks: [{ id: "t2", kind: "video" }], clips: [] },
  ],
  activeId: "c1",
  openComps: ["c1"],
  sources: [
    { id: "s1", kind: "media", mediaId: "m1", name: "clip.mp4", duration: 3, fps: 25, w: 640, h: 360, proxy: "/p/clip.mp4" },
    { id: "s2", kind: "seq", name: "shot", seq: { dir: "/d", pattern: "shot_%03d.png", start: 1, count: 3, fps: 25 }, duration: 0.12, fps: 25 },
  ],
});

const switchPage = vi.fn();
const tabs = [
  { id: "p1", name: "Монтаж 1", type: "edit", content: CONTENT },
  { id: "p2", name: "Монтаж 2", type: "edit", content: "" },
];

function mount(readOnly = false, unit = true) {
  const page = openEditorPage(`u1:p1${readOnly ? "r" : ""}`, CONTENT, () => undefined);
  Object.assign(page, { readOnly });
  const units = unit ? [{ id: "u1", name: "Задача", root: "/w/Задача", items: [{ id: "i1", kind: "file", name: "clip.mp4", media: "m1" }], bins: [], tabs }] : [];
  appStore.setState({ data: { ...normalizeDocument({}), units, media: [{ id: "m1", name: "clip.mp4" }] } });
  view.render(<EditorSide page={page} objectId="u1" pageId="p1" onSwitchPage={switchPage} />);
  return page;
}

const item = (id: string) => view.host.querySelector(`[data-pp-item='${id}']`)!;
const dblclick = (el: Element) => act(() => void el.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));

describe("the editor's side column", () => {
  it("shows the sources of a clip and of a sequence on the panel's items, with no list of its own", () => {
    mount();
    const row = view.host.querySelector("[data-pp-item='i1']")!;
    expect(row.querySelector("[data-pp-meta]")!.textContent).toBe("00:03:00 · прокси");
    expect(item("seq:s2").querySelector("[data-pp-meta]")!.textContent).toBe("секвенция · 3 кадр. · 00:00:03");
    expect(view.host.querySelector("[data-source-list]")).toBeNull();
  });

  it("opens a sequence's settings and deletes it from the panel", () => {
    const page = mount();
    dblclick(item("seq:s2"));
    expect(view.host.querySelector("[data-source-props]")).not.toBeNull();
    act(() => void item("seq:s2").dispatchEvent(new MouseEvent("click", { bubbles: true })));
    deleteSequence.mockClear();
    act(() => void view.host.querySelector("[data-project-panel]")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Delete", bubbles: true })));
    expect(deleteSequence).toHaveBeenCalledWith(page, "s2");
  });

  it("opens the source's menu from the panel's item", () => {
    mount();
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 40, clientY: 50 });
    act(() => void view.host.querySelector("[data-pp-item='i1']")!.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(view.host.textContent).toContain("Пересобрать прокси");
    expect(view.host.textContent).toContain("Вернуть оригинал");
  });

  it("replaces the selected clip's media with the item's source from its menu", () => {
    for (const selection of [[], ["clip"]]) {
      const page = mount();
      page.selection = selection;
      runSourceEdit.mockClear();
      act(() => void item("i1").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 40, clientY: 50 })));
      const entry = view.host.querySelector<HTMLButtonElement>("[data-menu-item='replace-media']")!;
      expect(entry.disabled).toBe(selection.length === 0);
      act(() => entry.click());
      expect(runSourceEdit).toHaveBeenCalledTimes(selection.length);
      if (selection.length) expect([runSourceEdit.mock.calls[0], pickedSource(page)]).toEqual([[page, "replace"], "s1"]);
      resetEditorPagesForTests();
    }
  });

  it("lists the page's compositions in place of the page and opens, switches, drags, deletes and renames them", async () => {
    const page = mount();
    const comps = [...view.host.querySelectorAll("[data-pp-kind='comp']")].map((r) => r.getAttribute("data-pp-item"));
    expect(comps.sort()).toEqual(["comp:c1", "comp:c2", "p2"]);
    page.selection = ["x"];
    page.time = 7;
    dblclick(item("comp:c2"));
    expect([page.session.project().activeId, page.selection, page.time]).toEqual(["c2", [], 0]);
    switchPage.mockClear();
    dblclick(item("p2"));
    expect(switchPage).toHaveBeenCalledWith("p2");
    // Dragged by the pointer onto a zone that takes it, the composition's id goes along.
    let carried = "";
    const zone = document.createElement("div");
    zone.addEventListener("dragover", (e) => e.preventDefault());
    zone.addEventListener("drop", (e) => void (carried = (e as DragEvent).dataTransfer!.getData("application/x-qn-comp")));
    document.body.appendChild(zone);
    const was = document.elementFromPoint;
    document.elementFromPoint = () => zone;
    const press = (type: string, x: number) => new PointerEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: 5, pointerId: 1, button: 0 });
    act(() => void item("comp:c1").dispatchEvent(press("pointerdown", 5)));
    act(() => void window.dispatchEvent(press("pointermove", 60)));
    act(() => void window.dispatchEvent(press("pointerup", 60)));
    document.elementFromPoint = was;
    zone.remove();
    expect(carried).toBe("c1");
    // The click that ends a drag is swallowed for that task only.
    await new Promise((r) => setTimeout(r, 0));
    act(() => void item("comp:c1").dispatchEvent(new MouseEvent("click", { bubbles: true })));
    act(() => void view.host.querySelector("[data-project-panel]")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Delete", bubbles: true })));
    expect(page.session.project().timelines.map((c) => c.id)).toEqual(["c2"]);
    act(() => void item("comp:c2").dispatchEvent(new MouseEvent("click", { bubbles: true })));
    const key = (el: Element, k: string) => act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
    key(view.host.querySelector("[data-project-panel]")!, "F2");
    const input = view.host.querySelector<HTMLInputElement>("[data-pp-rename]")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "Финал");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    key(input, "Enter");
    expect(page.session.project().timelines.map((c) => c.name)).toEqual(["Финал"]);
  });

  it.each([
    ["a writable page", false, true, false],
    ["a read-only page", true, true, true],
    ["an object with no work", false, false, false],
  ] as const)("on %s the import button is the panel's when there is one", (_what, readOnly, unit, disabled) => {
    pickAndImportSources.mockClear();
    mount(readOnly, unit);
    const own = view.host.querySelector<HTMLButtonElement>("[data-pp-import]");
    const alone = view.host.querySelector<HTMLButtonElement>("[data-editor-import]");
    expect([!!own, !!alone]).toEqual([unit, !unit]);
    const button = (own ?? alone)!;
    expect(button.disabled).toBe(disabled);
    act(() => button.click());
    expect(pickAndImportSources).toHaveBeenCalledTimes(disabled ? 0 : 1);
  });

  it("makes solids at the composition's size and opens the dialog for a new composition", async () => {
    mount();
    act(() => view.host.querySelector<HTMLButtonElement>("[data-pp-new-solid]")!.click());
    const unit = appStore.getState().data!.units.find((u) => u.id === "u1")!;
    expect((unit.items as Record<string, unknown>[]).at(-1)).toMatchObject({ kind: "solid", name: "Сплошной 1", w: 1280, h: 720 });
    const { closeCompDialog, compDialogState } = await import("./comps/compDialog");
    act(() => view.host.querySelector<HTMLButtonElement>("[data-pp-new-comp]")!.click());
    expect(compDialogState()?.mode).toBe("create");
    closeCompDialog();
  });

  it("gives a composition item the tab's menu", () => {
    const page = mount();
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 40, clientY: 50 });
    act(() => void item("comp:c2").dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    const entry = (attr: string) => view.host.querySelector<HTMLButtonElement>(`[data-menu-item='${attr}']`);
    expect(["settings", "export", "copy", "duplicate", "paste", "close", "delete"].map((a) => !!entry(a))).toEqual(Array(7).fill(true));
    // c2 has no open tab: there is none to close.
    expect(entry("close")!.disabled).toBe(true);
    act(() => entry("duplicate")!.click());
    expect(page.session.project().timelines.map((c) => c.name)).toEqual(["Сцена", "Титры", "Титры (2)"]);
  });

  it("renames in the tile look and shows a sequence's first frame as its tile", async () => {
    const page = mount();
    act(() => view.host.querySelector<HTMLButtonElement>("[data-pp-view-toggle='grid']")!.click());
    await act(async () => undefined);
    expect(allowAssetPath).toHaveBeenCalledWith("/d/shot_001.png");
    expect(item("seq:s2").querySelector("img[data-pp-picture]")!.getAttribute("src")).toContain("shot_001.png");
    act(() => void item("comp:c2").dispatchEvent(new MouseEvent("click", { bubbles: true })));
    act(() => void view.host.querySelector("[data-project-panel]")!.dispatchEvent(new KeyboardEvent("keydown", { key: "F2", bubbles: true })));
    const input = item("comp:c2").querySelector<HTMLInputElement>("[data-pp-rename]")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "Конец");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => void input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(page.session.project().timelines.map((c) => c.name)).toEqual(["Сцена", "Конец"]);
    const { patchUiPrefs } = await import("../core/settings/ui");
    patchUiPrefs({ projView: "list" });
  });
});
