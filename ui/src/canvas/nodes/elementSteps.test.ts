import { afterEach, describe, expect, it, vi } from "vitest";
import { itemRemove, itemRename, setCreate, setDelete, setRename, setAdd, setById } from "../../assistant";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import { createBoardState } from "../model/docState";
import type { CanvasItem } from "../model/types";
import { elementStep, elementTagPlace, followElementNames, followSetFolders, ELEMENTS_FOLDER, type DocPort } from "./elementSteps";
import { newGenNode } from "./node";

const node = (id: string, kind: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id, kind: kind as never, x: 0, y: 0 }), ...extra });

/** A project with one set "Герои" holding Кот and Пёс. */
function project(): { doc: KestrixDocument; setId: string; cat: string; dog: string } {
  const made = setCreate({ ...defaultDocument(), media: [{ id: "m1", name: "cat.png" }, { id: "m2", name: "dog.png" }] }, "p1", "Герои");
  const added = setAdd(made.data, made.id, [{ mediaId: "m1", name: "Кот" }, { mediaId: "m2", name: "Пёс" }]);
  return { doc: added.data, setId: made.id, cat: added.ids[0]!, dog: added.ids[1]! };
}

const memory = (doc: KestrixDocument): DocPort & { doc: KestrixDocument } => {
  const port = { doc, get: () => port.doc, put: (d: KestrixDocument) => void (port.doc = d) };
  return port;
};

const opened: { close(): void }[] = [];
afterEach(() => {
  for (const s of opened.splice(0)) s.close();
  vi.useRealTimers();
});

function boardOf(items: CanvasItem[], projectId: string | null = "p1") {
  vi.useFakeTimers();
  const state = createBoardState({ pageId: "pg", content: JSON.stringify({ v: 2, items }), save: () => undefined, store: null, log: () => undefined });
  opened.push(state);
  const target = () => ({ projectId, items: state.doc().items, commitSide: (next: CanvasItem[], side: Parameters<typeof state.commitSide>[1]) => state.commitSide({ ...state.doc(), items: next }, side) });
  return { state, target };
}

describe("element-set changes as board steps", () => {
  it("undo restores a deleted set and drops its tombstones; redo deletes it again", () => {
    const { doc, setId, cat, dog } = project();
    const port = memory(doc);
    const { state, target } = boardOf([node("el", "elements", { sets: [setId], active: setId })]);
    expect(elementStep(target(), port.doc, setDelete(port.doc, setId), port, { id: "el", fields: { sets: [], active: null } })).toBeNull();
    expect(setById(port.doc, setId)).toBeUndefined();
    expect((port.doc.elementTombs as { id: string }[]).map((t) => t.id).sort()).toEqual([setId, cat, dog].sort());
    expect(state.doc().items[0]!.sets).toEqual([]);

    expect(state.undo()).toBe(true);
    expect(setById(port.doc, setId)?.items.map((i) => i.name)).toEqual(["Кот", "Пёс"]);
    expect(port.doc.elementTombs).toEqual([]);
    expect(state.doc().items[0]!.sets).toEqual([setId]);

    expect(state.redo()).toBe(true);
    expect(setById(port.doc, setId)).toBeUndefined();
    expect(port.doc.elementTombs).toHaveLength(3);
  });

  it("undo of a removed element keeps what else changed in the document meanwhile", () => {
    const { doc, setId, cat } = project();
    const port = memory(doc);
    const { state, target } = boardOf([]);
    elementStep(target(), port.doc, itemRemove(port.doc, setId, cat), port);
    port.put({ ...port.doc, media: [...port.doc.media, { id: "m3", name: "later.png" }] });
    state.undo();
    expect(setById(port.doc, setId)?.items).toHaveLength(2);
    expect(port.doc.elementTombs).toEqual([]);
    expect(port.doc.media.map((m) => (m as { id: string }).id)).toContain("m3");
  });

  it("a board without a project is refused and nothing is written", () => {
    const { doc, setId } = project();
    const port = memory(doc);
    const { state, target } = boardOf([], null);
    expect(elementStep(target(), port.doc, setRename(port.doc, setId, "Другие"), port)).toBe("el.no_project");
    expect(port.doc).toBe(doc);
    expect(state.canUndo()).toBe(false);
  });

  it("a read-only board refuses the step and leaves the sets as they were", () => {
    const { doc, setId } = project();
    const port = memory(doc);
    const state = createBoardState({ pageId: "pg", content: '{"v":3,"items":[]}', save: () => undefined, store: null, log: () => undefined });
    opened.push(state);
    const target = { projectId: "p1", items: [], commitSide: (items: CanvasItem[], side: Parameters<typeof state.commitSide>[1]) => state.commitSide({ ...state.doc(), items }, side) };
    expect(elementStep(target, port.doc, setDelete(port.doc, setId), port)).toBe("el.no_step");
    expect(port.doc).toBe(doc);
  });
});

describe("what follows a rename", () => {
  it("an element's tags change in the prompts of the models using its set, not elsewhere", () => {
    const { doc, setId, cat } = project();
    const items = [
      node("el", "elements", { sets: [setId], active: setId }),
      node("p", "prompt", { text: "@Кот сидит, %кот спит, @Котик нет" }),
      node("m", "model", { inputs: ["p", "el"] }),
      node("q", "prompt", { text: "@Кот один" }),
      node("m2", "model", { inputs: ["q"] }),
    ];
    const out = followElementNames(items, doc, itemRename(doc, setId, cat, "Барсик"));
    expect(out.find((i) => i.id === "p")!.text).toBe("@Барсик сидит, %Барсик спит, @Котик нет");
    expect(out.find((i) => i.id === "q")!.text).toBe("@Кот один");
  });

  it("a set's media folder under the project's elements folder takes the new name", () => {
    const { doc, setId } = project();
    const top = { id: "top", name: ELEMENTS_FOLDER, projectId: "p1", parentId: null };
    const folders = [top, { id: "f1", name: "Герои", projectId: "p1", parentId: "top" }, { id: "f2", name: "Герои", projectId: "p1", parentId: null }];
    const before = { ...doc, mediaFolders: folders };
    const out = followSetFolders(before, setRename(before, setId, "Злодеи"));
    expect(out.mediaFolders.map((f) => (f as { name: string }).name)).toEqual([ELEMENTS_FOLDER, "Злодеи", "Герои"]);
  });
});

describe("where an element's tag goes", () => {
  const board = [
    node("el", "elements"),
    node("p1", "prompt", { text: "кот" }),
    node("p2", "prompt", { text: "" }),
    node("m", "model", { inputs: ["p1", "el"] }),
    node("mx", "model", { inputs: ["p2"] }),
    node("lone", "elements"),
    node("bare", "elements"),
    node("m3", "model", { inputs: ["bare"] }),
  ];
  it.each([
    ["a node feeding no model", "lone", null, { at: "none", key: "el.not_wired" }],
    ["a model without a prompt", "bare", null, { at: "none", key: "el.no_prompt" }],
    ["no focused field: appended with a blank", "el", null, { at: "append", id: "p1", text: "кот @Кот" }],
    ["the focused prompt of the fed model", "el", "p1", { at: "focused" }],
    ["a focused prompt of another model is passed over", "el", "p2", { at: "append", id: "p1", text: "кот @Кот" }],
  ])("%s", (_, id, focused, want) => {
    expect(elementTagPlace(board, id, "Кот", focused)).toEqual(want);
  });
});
