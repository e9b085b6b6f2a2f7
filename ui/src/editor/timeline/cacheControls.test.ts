// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { openEditorPage, resetEditorPagesForTests, setTime } from "../editorPages";
import { normalizeClip } from "../../montage";
import type { CacheChunk, ViewCacheState } from "../export/viewCache";
import { cacheSegments, clearViewCache, toggleViewCache } from "./cacheControls";
import { aeCommands } from "../commands/aeCommands";
import type { KeyHost } from "./keyActions";

// The page's cache as a recorder: what the controls ask of it.
const calls: string[] = [];
let busy: ViewCacheState["busy"] = null;
vi.mock("../export/viewCache", async (real) => ({
  ...(await real<typeof import("../export/viewCache")>()),
  viewCacheOf: () => ({
    state: () => ({ compId: "c", chunks: [], busy }),
    start: async (from: number, to?: number) => void calls.push(`start ${from} ${to}`),
    cancel: () => void calls.push("cancel"),
    clear: async () => void calls.push("clear"),
  }),
}));
afterEach(() => (resetEditorPagesForTests(), (calls.length = 0), (busy = null)));

// A 12 s composition: chunks [0,5), [5,10), [10,12).
const tl = { id: "c", fps: 25, durMode: "auto" as const, durSec: 0, clips: [normalizeClip({ id: "a", trackId: "v1", at: 0, in: 0, out: 12 })] };
const chunk = (index: number, a: number, b: number, state: CacheChunk["state"]): CacheChunk => ({ index, a, b, state, path: state === "ready" ? `/c/${index}.mp4` : null });
const judged = [chunk(0, 0, 5, "ready"), chunk(1, 5, 10, "stale"), chunk(2, 10, 12, "none")];

describe("view-cache line", () => {
  it.each<[string, ViewCacheState, string[]]>([
    ["nothing judged yet: every chunk none", { compId: null, chunks: [], busy: null }, ["none", "none", "none"]],
    ["the judged states", { compId: "c", chunks: judged, busy: null }, ["ready", "stale", "none"]],
    ["the chunk being built marked", { compId: "c", chunks: judged, busy: { index: 2, left: 1 } }, ["ready", "stale", "none*"]],
    ["another composition's states not shown", { compId: "other", chunks: judged, busy: { index: 0, left: 3 } }, ["none", "none", "none"]],
    ["a chunk whose bounds an edit moved is none until judged", { compId: "c", chunks: [judged[0]!, judged[1]!, chunk(2, 10, 11, "ready")], busy: null }, ["ready", "stale", "none"]],
  ])("%s", (_name, state, want) => {
    const got = cacheSegments(state, tl);
    expect(got.map((c) => [c.a, c.b])).toEqual([[0, 5], [5, 10], [10, 12]]);
    expect(got.map((c) => c.state + (c.building ? "*" : ""))).toEqual(want);
  });
});

describe("view-cache controls", () => {
  const page = (range: unknown) => openEditorPage("u:p", JSON.stringify({ v: 3, timelines: [{ id: "c", fps: 25, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "a", trackId: "v1", at: 0, out: 30 }], range }] }), () => undefined);

  it.each<[string, unknown, ViewCacheState["busy"], string[]]>([
    ["builds the work area", { a: 4, b: 9 }, null, ["start 4 9"]],
    ["builds from the playhead on without a work area", null, null, ["start 7 undefined"]],
    ["stops a running build", { a: 4, b: 9 }, { index: 1, left: 2 }, ["cancel"]],
  ])("%s", (_name, range, running, want) => {
    const p = page(range);
    setTime(p, 7);
    busy = running;
    toggleViewCache(p);
    expect(calls).toEqual(want);
  });

  it("clearing stops a running build first", () => {
    clearViewCache(page(null));
    expect(calls).toEqual(["cancel", "clear"]);
  });

  it.each([
    ["ae.cacheWork", ["start 4 9"]],
    ["ae.cacheClear", ["cancel", "clear"]],
  ])("composition mode's %s runs the same control", (id, want) => {
    const host = { mode: "fx", tool: "select", fit: vi.fn(), zoomKey: vi.fn(), setMode: vi.fn(), setTool: vi.fn(), openSearch: vi.fn() } as unknown as KeyHost;
    aeCommands(page({ a: 4, b: 9 }), () => host)[id]!.run();
    expect(calls).toEqual(want);
  });
});
