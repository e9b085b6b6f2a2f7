import { describe, expect, it, vi } from "vitest";
import type { KestrixDocument } from "../../core/model/types";
import { addShape, patchShape } from "../model/ops";
import { normalizeSession, type ReviewSession } from "../model/session";
import { HISTORY_MAX } from "./history";
import { createPatcher, sessionIn } from "./patching";

vi.mock("../../core/actionlog", () => ({ logAction: vi.fn() }));

function storeWith(session: Record<string, unknown>) {
  let data = { reviews: [normalizeSession(session)] } as unknown as KestrixDocument;
  return {
    getState: () => ({ data, persist: (d: KestrixDocument) => void (data = d) }),
    now: (): ReviewSession => sessionIn(data, "s")!,
  };
}

const line = (t: number) => ({ kind: "line", t, pts: [[0.1, 0.1], [0.5, 0.5]] });

describe("the patch road", () => {
  it("twenty drag steps of one gesture make one undo entry, which undoes all of them", () => {
    const store = storeWith({ id: "s", versions: [{ id: "v" }] });
    let gesture: number | null = null;
    const p = createPatcher(store, () => gesture);
    p.reset("s");
    p.patch((s) => addShape(s, "v", line(1)).session);
    const shape = store.now().versions[0]!.shapes[0]!;
    gesture = 7;
    for (let i = 1; i <= 20; i += 1) p.patch((s) => patchShape(s, "v", shape.id, { pts: [[i / 100, 0.1], [0.5, 0.5]] }));
    gesture = null;
    expect(store.now().versions[0]!.shapes[0]!.pts[0]).toEqual([0.2, 0.1]);
    expect(p.undo()).toBe(true);
    expect(store.now().versions[0]!.shapes[0]!.pts[0]).toEqual([0.1, 0.1]);
    expect(p.undo()).toBe(true);
    expect(store.now().versions[0]!.shapes).toEqual([]);
    expect(p.undo()).toBe(false);
    expect(p.redo()).toBe(true);
    expect(p.redo()).toBe(true);
    expect(store.now().versions[0]!.shapes[0]!.pts[0]).toEqual([0.2, 0.1]);
  });

  it("keeps 80 states: the 81st change drops the oldest; a new change clears what redo had", () => {
    const store = storeWith({ id: "s", name: "n0", versions: [] });
    const p = createPatcher(store, () => null);
    p.reset("s");
    for (let i = 1; i <= HISTORY_MAX + 1; i += 1) p.patch((s) => ({ ...s, name: `n${i}` }));
    let undone = 0;
    while (p.undo()) undone += 1;
    expect(undone).toBe(HISTORY_MAX);
    expect(store.now().name).toBe("n1");
    p.redo();
    p.patch((s) => ({ ...s, name: "other" }));
    expect(p.redo()).toBe(false);
  });

  it("starts empty for another session and keeps none for an answer, which only takes what its receiver may change", () => {
    const owner = { kind: "fb_answer", thread_id: 1, version_id: 2, answer_id: 3, share_fx: false };
    const store = storeWith({ id: "s", name: "Разбор", owner, versions: [{ id: "v", comments: [{ id: "c", t: 1, text: "x", fx: [{ id: "f", type: "blur", sigma: 2 }] }] }] });
    const p = createPatcher(store, () => null);
    p.reset("s");
    p.patch((s) => ({ ...s, name: "другое" }));
    expect(store.now().name).toBe("Разбор");
    p.patch((s) => ({
      ...s,
      scope: "all",
      versions: s.versions.map((v) => ({ ...v, comments: v.comments.map((c) => ({ ...c, text: "правлю", status: "done", fx: [{ ...c.fx[0]!, on: false, sigma: 9 }] })) })),
    }));
    const note = store.now().versions[0]!.comments[0]!;
    expect([store.now().scope, note.text, note.status, note.done, note.fx[0]!.on, note.fx[0]!.sigma]).toEqual(["all", "x", "done", true, false, 2]);
    expect(store.now().fbStates).toEqual({ c: "done" });
    expect(p.undo()).toBe(false);
    p.reset("other");
    expect(p.undo()).toBe(false);
  });
});
