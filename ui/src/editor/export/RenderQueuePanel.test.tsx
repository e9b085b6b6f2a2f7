// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

vi.mock("../../core/native/media", () => ({ ffmpegApi: { status: async () => null }, mediaApi: { testEncoder: async () => true } }));
// Each run waits until the check ends it, after telling its progress.
const ends: ((path: string) => void)[] = [];
vi.mock("./run", () => ({
  runningKind: () => null,
  runExport: (_p: unknown, _id: string, o: { onProgress?: (r: number) => void; name: string }) => {
    o.onProgress?.(0.25);
    return { cancel: () => undefined, promise: new Promise((ok) => ends.push((path) => ok({ path, skipped: [], dropped: [], cycles: [] }))) };
  },
}));

import { mountRoot } from "../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests } from "../editorPages";
import { RenderQueuePanel } from "./RenderQueuePanel";

const view = mountRoot();
afterEach(() => resetEditorPagesForTests());

const comp = (id: string, name: string) => ({ id, name, tracks: [{ id: "v1", kind: "video" }], clips: [] });
const page = (queue: unknown[]) =>
  openEditorPage("u:p", JSON.stringify({ v: 3, timelines: [comp("c1", "Первая"), comp("c2", "Вторая")], activeId: "c1", renderQueue: queue }), () => undefined);

const q = (css: string) => document.querySelector<HTMLElement>(css);
const rows = () => [...document.querySelectorAll<HTMLElement>("[data-rq-item]")].map((r) => [r.querySelector(".qn-rq__comp")?.textContent, r.dataset.rqState, r.querySelector<HTMLSelectElement>("[data-rq-format]")?.selectedOptions[0]?.textContent]);
const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

describe("the render queue panel", () => {
  it("says the queue is empty and how to fill it", () => {
    view.render(<RenderQueuePanel page={page([])} />);
    expect(q("[data-rq-empty]")?.textContent).toContain("Очередь пуста.");
    expect(q("[data-rq-empty]")?.textContent).toContain("Ctrl+M");
    expect((q("[data-rq-render]") as HTMLButtonElement).disabled).toBe(true);
  });

  it("lists the items with format and state, renders the waiting ones with progress, and removes finished or unwanted ones", async () => {
    const p = page([
      { id: "a", compId: "c1", name: "Первая", state: "done", path: "/x/Первая.mp4" },
      { id: "b", compId: "c2", name: "Вторая", options: { codec: "prores" } },
      { id: "c", compId: "c1", name: "Ещё", options: { codec: "gif" } },
      { id: "z", compId: "gone", name: "Нет" },
    ]);
    view.render(<RenderQueuePanel page={p} />);
    expect(rows()).toEqual([
      ["Первая", "done", "MP4 · H.264"],
      ["Вторая", "queued", "MOV · ProRes"],
      ["Первая", "queued", "GIF"],
    ]);
    expect(q("[data-rq-item='a'] .qn-rq__state")?.title).toBe("/x/Первая.mp4");
    act(() => q("[data-rq-render]")!.click());
    await settle();
    expect(q("[data-render-queue]")?.dataset.renderQueue).toBe("running");
    expect([q("[data-rq-item='b']")?.dataset.rqState, q("[data-rq-item='b']")?.dataset.rqProgress]).toEqual(["rendering", "0.250"]);
    expect((q("[data-rq-item='b'] [data-rq-format]") as HTMLSelectElement).disabled).toBe(true);
    await act(async () => ends.shift()!("/x/Вторая.mov"));
    await settle();
    expect(q("[data-rq-item='c']")?.dataset.rqState).toBe("rendering");
    act(() => q("[data-rq-item='c'] [data-rq-remove]")!.click());
    expect(q("[data-rq-item='c']")).not.toBeNull();
    await act(async () => ends.shift()!("/x/Ещё.gif"));
    await settle();
    expect(q("[data-render-queue]")?.dataset.renderQueue).toBe("idle");
    expect(rows().map((r) => r[1])).toEqual(["done", "done", "done"]);
    act(() => q("[data-rq-item='a'] [data-rq-requeue]")!.click());
    act(() => q("[data-rq-clear]")!.click());
    expect(rows()).toEqual([["Первая", "queued", "MP4 · H.264"]]);
    act(() => q("[data-rq-item='a'] [data-rq-remove]")!.click());
    expect(q("[data-rq-empty]")).not.toBeNull();
  });
});
