// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";

// The import answers the project's own source for a file it has already (and adds nothing).
vi.mock("../sources/importer", async (real) => ({
  ...(await real<typeof import("../sources/importer")>()),
  importPaths: async (page: import("../editorPages").EditorPage) => page.session.project().sources.filter((s) => s.id === "known"),
}));
// What the host answers for dropped files the view hands over without paths.
const host = vi.hoisted(() => ({ byNames: null as string[] | null, latest: null as string[] | null }));
vi.mock("../../frame/gates/dropPaths", () => ({
  requestDropPaths: async () => host.byNames,
  requestUriDropPaths: async () => host.latest,
}));
import { TOAST_EVENT } from "../../core/notices/toast";
import { openEditorPage, resetEditorPagesForTests } from "../editorPages";
import { ADJUST_TYPE, DISK_PATH_TYPE, DROP_TYPES, dropOutsideFiles, GENERATOR_TYPE, handleDrop, TRANSITION_TYPE, type DropTarget } from "./drops";

afterEach(() => resetEditorPagesForTests());

const PROJECT = JSON.stringify({
  fps: 25,
  tracks: [
    { id: "v1", kind: "video" },
    { id: "v2", kind: "video", locked: true },
    { id: "a1", kind: "audio" },
  ],
  clips: [
    { id: "c1", trackId: "v1", at: 1, out: 2 },
    { id: "c2", trackId: "v1", at: 3, out: 2 },
  ],
});

const data = (type: string, value: string) => ({ types: [type], getData: (t: string) => (t === type ? value : "") }) as unknown as DataTransfer;
const at = (t: number, over: Partial<DropTarget> = {}): DropTarget => ({ trackId: "v1", newTrack: null, adjustAbove: null, clipId: null, adjustId: null, t, ...over });

function toasts(run: () => void): string[] {
  const seen: string[] = [];
  const take = (e: Event) => seen.push(String((e as CustomEvent).detail?.msg ?? ""));
  window.addEventListener(TOAST_EVENT, take);
  try {
    run();
  } finally {
    window.removeEventListener(TOAST_EVENT, take);
  }
  return seen;
}

describe("drops onto the timeline", () => {
  it("puts a transition on the nearest junction, or a fade at the head with its message", () => {
    const page = openEditorPage("u:p", PROJECT, () => undefined);
    handleDrop(page, data(TRANSITION_TYPE, "black"), at(2.9));
    expect(page.session.timeline().transitions).toMatchObject([{ aId: "c1", bId: "c2", type: "black" }]);
    const said = toasts(() => handleDrop(page, data(TRANSITION_TYPE, "black"), at(0.2)));
    expect(page.session.timeline().clips.find((c) => c.id === "c1")!.fadeIn).toBe(1);
    expect(said.join(" ")).toContain("начало дорожки");
  });

  it("says a dropped cross-dissolve was shortened, and why the timeline hatches it", () => {
    // 0.3 s of material past the junction on either side: a 1 s dissolve gets 0.6 s.
    const page = openEditorPage("u:p", JSON.stringify({ fps: 25, tracks: [{ id: "v1", kind: "video" }], sources: [{ id: "s", kind: "media", name: "a.mp4", duration: 2.3, hasVideo: true }], clips: [{ id: "a", trackId: "v1", sourceId: "s", at: 0, in: 0, out: 2 }, { id: "b", trackId: "v1", sourceId: "s", at: 2, in: 0.3, out: 2 }] }), () => undefined);
    const said = toasts(() => handleDrop(page, data(TRANSITION_TYPE, "cross"), at(2)));
    expect(page.session.timeline().transitions).toMatchObject([{ aId: "a", bId: "b", type: "cross" }]);
    expect(said).toEqual(["Переход укорочен: запаса кадров хватило не на всю длину. Штриховка на таймлайне — его настоящая длина."]);
  });

  it("places a dropped file the project already has from its existing source", async () => {
    const page = openEditorPage("u:p", JSON.stringify({ fps: 25, tracks: [{ id: "v1", kind: "video" }], sources: [{ id: "known", kind: "media", name: "a.mp4", duration: 3, hasVideo: true }], clips: [] }), () => undefined);
    handleDrop(page, data(DISK_PATH_TYPE, "/in/a.mp4"), at(2));
    await vi.waitFor(() => expect(page.session.timeline().clips.map((c) => [c.sourceId, c.at])).toEqual([["known", 2]]));
  });

  describe("another program's files the view hands over without their paths", () => {
    const known = JSON.stringify({ fps: 25, tracks: [{ id: "v1", kind: "video" }], sources: [{ id: "known", kind: "media", name: "a.mp4", duration: 3, hasVideo: true }], clips: [] });
    const outside = (types: string[], files: File[] = []) => ({ types, getData: () => "", files }) as unknown as DataTransfer;
    it.each([
      ["file objects, their paths asked by name", ["Files"], [new File(["x"], "a.mp4")], ["/in/a.mp4"], null],
      ["a URI list the view keeps to itself", ["text/uri-list"], [], null, ["/in/a.mp4"]],
      ["file objects the host knows only as the latest drop", ["Files", "text/uri-list"], [new File(["x"], "a.mp4")], null, ["/in/a.mp4"]],
    ])("%s: placed at the drop time", async (_, types, files, byNames, latest) => {
      expect(types.some((t) => DROP_TYPES.includes(t))).toBe(true);
      Object.assign(host, { byNames, latest });
      const page = openEditorPage("u:p", known, () => undefined);
      expect(handleDrop(page, outside(types, files), at(1.5))).toBe(true);
      await vi.waitFor(() => expect(page.session.timeline().clips.map((c) => [c.sourceId, c.trackId, c.at])).toEqual([["known", "v1", 1.52]]));
    });

    it("says so when the host has no paths either", async () => {
      Object.assign(host, { byNames: null, latest: null });
      const page = openEditorPage("u:p", known, () => undefined);
      const seen: string[] = [];
      const take = (e: Event) => seen.push(String((e as CustomEvent).detail?.msg ?? ""));
      window.addEventListener(TOAST_EVENT, take);
      try {
        handleDrop(page, outside(["Files"], [new File(["x"], "a.mp4")]), at(1));
        await vi.waitFor(() => expect(seen).toEqual(["Файлы пришли без пути на диске — добавьте их кнопкой «Импорт» или перетащите из файлового менеджера ещё раз."]));
      } finally {
        window.removeEventListener(TOAST_EVENT, take);
      }
      expect(page.session.timeline().clips).toEqual([]);
    });

    it("files the host took land at the target it names", async () => {
      const page = openEditorPage("u:p", known, () => undefined);
      dropOutsideFiles(page, at(2.5), ["/in/a.mp4"]);
      await vi.waitFor(() => expect(page.session.timeline().clips.map((c) => [c.sourceId, c.at])).toEqual([["known", 2.52]]));
    });
  });

  it("refuses a locked track and makes a new track in the new-track zone", () => {
    const page = openEditorPage("u:p", PROJECT, () => undefined);
    const said = toasts(() => handleDrop(page, data(GENERATOR_TYPE, "solid"), at(0, { trackId: "v2" })));
    expect(said.join(" ")).toContain("заперта");
    expect(page.session.timeline().clips).toHaveLength(2);
    handleDrop(page, data(GENERATOR_TYPE, "solid"), at(6.01, { trackId: null, newTrack: "video" }));
    const tl = page.session.timeline();
    const made = tl.clips.find((c) => c.gen?.type === "solid")!;
    expect(tl.tracks.filter((t) => t.kind === "video")).toHaveLength(3);
    expect(made.trackId).toBe(tl.tracks.filter((t) => t.kind === "video")[2]!.id);
    expect(made.at).toBe(6);
  });

  it("adds an adjustment layer on an adjustment row at the drop time", () => {
    const page = openEditorPage("u:p", PROJECT, () => undefined);
    handleDrop(page, { types: [ADJUST_TYPE], getData: () => "" } as unknown as DataTransfer, at(2, { trackId: null, adjustAbove: "v1" }));
    expect(page.session.timeline().adjust).toMatchObject([{ above: "v1", at: 2 }]);
  });

  describe("SVG files from the system", () => {
    const SVG = (body: string) => `<svg xmlns="http://www.w3.org/2000/svg" width="3840" height="2160">${body}</svg>`;
    /** A drop as the web view hands files over: their addresses and the files themselves. */
    const files = (...list: [string, string][]) =>
      ({
        types: ["Files", "text/uri-list"],
        getData: (t: string) => (t === "text/uri-list" ? list.map(([p]) => `file://${encodeURI(p)}`).join("\r\n") : ""),
        files: list.filter(([, body]) => body).map(([p, body]) => new File([body], p.split("/").pop()!, { type: "image/svg+xml" })),
      }) as unknown as DataTransfer;
    const ONE = JSON.stringify({ fps: 25, w: 1920, h: 1080, tracks: [{ id: "v1", kind: "video" }, { id: "a1", kind: "audio" }], sources: [{ id: "known", kind: "media", name: "a.mp4", duration: 3, hasVideo: true }], clips: [] });

    it("makes one shape a shape layer at the drop time, fitted into the frame, then places the other files after it", async () => {
      const page = openEditorPage("u:p", ONE, () => undefined);
      handleDrop(page, files(["/in/Лого.svg", SVG('<rect x="1920" y="1080" width="400" height="200" fill="#00ff00"/>')], ["/in/a.mp4", ""]), at(1.01));
      await vi.waitFor(() => expect(page.session.timeline().clips).toHaveLength(2));
      const [shape, media] = page.session.timeline().clips;
      expect(shape).toMatchObject({ trackId: "v1", at: 1, name: "Лого", gen: { type: "shape", kind: "rect", w: 200, h: 100, fill: { color: "#00ff00" } }, x: 100, y: 50 });
      expect(media).toMatchObject({ sourceId: "known", at: 1 + shape!.out - shape!.in });
      expect(page.selection).toEqual([media!.id]);
    });

    it("precomposes several shapes into one composition named after the file, placed in one step on a new track", async () => {
      const page = openEditorPage("u:p", ONE, () => undefined);
      const body = SVG('<circle cx="100" cy="100" r="50" fill="red"/><path d="M0 0 L100 0 L50 80 Z" fill="blue"/>');
      handleDrop(page, files(["/in/logo.svg", body]), at(2, { trackId: null, newTrack: "video" }));
      await vi.waitFor(() => expect(page.session.project().timelines).toHaveLength(2));
      const project = page.session.project();
      const inner = project.timelines.find((c) => c.name === "logo")!;
      expect(inner.precomp).toBe(true);
      expect(inner.clips.map((c) => [c.gen?.kind, inner.tracks.findIndex((t) => t.id === c.trackId)])).toEqual([["ellipse", 0], ["path", 1]]);
      const tl = page.session.timeline();
      const placed = tl.clips.find((c) => tl.sources.find((s) => s.id === c.sourceId)?.compId === inner.id)!;
      expect(placed.at).toBe(2);
      expect(placed.trackId).toBe(tl.tracks.filter((t) => t.kind === "video")[1]!.id);
      page.session.undo();
      expect(page.session.project().timelines).toHaveLength(1);
      expect(page.session.timeline().tracks.filter((t) => t.kind === "video")).toHaveLength(1);
    });

    it.each([
      ["a file that is no drawing", "<html/>", "не рисунок SVG"],
      ["a drawing without shapes", SVG("<text>hi</text>"), "нет фигур"],
    ])("says so for %s and places nothing", async (_n, body, said) => {
      const page = openEditorPage("u:p", ONE, () => undefined);
      const seen: string[] = [];
      const take = (e: Event) => seen.push(String((e as CustomEvent).detail?.msg ?? ""));
      window.addEventListener(TOAST_EVENT, take);
      try {
        handleDrop(page, files(["/in/x.svg", body]), at(0));
        await vi.waitFor(() => expect(seen.join(" ")).toContain(said));
      } finally {
        window.removeEventListener(TOAST_EVENT, take);
      }
      expect(page.session.timeline().clips).toHaveLength(0);
    });
  });
});
