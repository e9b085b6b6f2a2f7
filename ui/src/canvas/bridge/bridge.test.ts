import { describe, expect, it } from "vitest";
import { emptyProject } from "../../montage/project";
import type { MediaSource } from "../../montage/types";
import type { CanvasItem } from "../model/types";
import { frameContent, frameToComposition, itemsByOverlap, unsupportedFeatures } from ".";

const frame: CanvasItem = { id: "f", type: "frame", name: "  Обложка ", x: 100, y: 100, w: 400, h: 300 };
const board: CanvasItem[] = [
  frame,
  { id: "r", type: "rect", parentId: "f", x: 100, y: 100, w: 400, h: 300, fill: { color: "#ff0000", opacity: 1 } },
  { id: "g", type: "group", parentId: "f", x: 150, y: 150, w: 100, h: 100 },
  { id: "t", type: "text", parentId: "g", x: 150, y: 150, w: 100, h: 40, text: "Привет", size: 24 },
  { id: "p", type: "img", parentId: "f", x: 300, y: 200, w: 100, h: 50, src: "media:m1" },
  { id: "inner", type: "frame", parentId: "f", x: 120, y: 120, w: 50, h: 50 },
  { id: "deep", type: "rect", parentId: "inner", x: 120, y: 120, w: 10, h: 10 },
  { id: "loose", type: "ellipse", x: 450, y: 350, w: 100, h: 100 },
  { id: "far", type: "ellipse", x: 900, y: 900, w: 10, h: 10 },
];

describe("items a frame carries", () => {
  it("takes attached items through groups, skipping containers and nested frames with their content", () => {
    const { items, nested } = frameContent(board, "f");
    expect(items.map((i) => i.id)).toEqual(["r", "t", "p"]);
    expect(nested.map((i) => i.id)).toEqual(["inner"]);
  });
  it("takes unattached items that overlap the frame, not those elsewhere or inside another frame", () => {
    expect(itemsByOverlap(board, "f").map((i) => i.id)).toEqual(["loose"]);
    expect(itemsByOverlap(board, "missing")).toEqual([]);
  });
});

describe("unsupported features", () => {
  it.each<[string, CanvasItem, string[]]>([
    ["plain rect", { id: "a", type: "rect" }, []],
    ["arrow", { id: "a", type: "arrow" }, ["bridge.arrowhead"]],
    ["cropped picture", { id: "a", type: "img", src: "x.png", pictureFit: "crop" }, ["bridge.crop"]],
    ["legacy crop window", { id: "a", type: "img", src: "x.png", cropW: 10 }, ["bridge.crop"]],
    ["picture without file", { id: "a", type: "img" }, ["bridge.pic_no_file"]],
    ["stroke on a picture", { id: "a", type: "img", src: "x", stroke: { color: "#000", opacity: 1, width: 2 } }, ["bridge.stroke"]],
    ["gradient stroke on a shape", { id: "a", type: "rect", stroke: { type: "gradient", gradient: { stops: [] } } as never }, ["bridge.stroke_gradient"]],
    ["own effects, a switched-off one ignored", { id: "a", type: "rect", effects: [{ type: "shadow" }, { type: "blur", on: false }] }, ["bridge.own_canvas_fx"]],
  ])("%s", (_name, item, keys) => expect(unsupportedFeatures(item)).toEqual(keys));
});

describe("frame to composition", () => {
  const src: MediaSource = { id: "s1", kind: "still", mediaId: "m1", binId: null, compId: null, seq: null, name: "p.png", duration: 3600, w: 200, h: 100, fps: 0, hasAudio: false, hasVideo: true, proxy: null, peaks: null, aproxy: null };
  it("builds one layer per item with the frame's size, its trimmed name and the links", () => {
    const { doc, compId } = frameToComposition(emptyProject(), frame, board, { pageId: "cp", sources: [src], srcFor: (i) => (i.id === "p" ? src : null) });
    const comp = doc.timelines.find((c) => c.id === compId)!;
    expect([comp.name, comp.w, comp.h, comp.fps]).toEqual(["Обложка", 400, 300, 25]);
    expect(comp.cref).toEqual({ pageId: "cp", frameId: "f" });
    expect(doc.activeId).toBe(compId);
    expect(doc.openComps).toContain(compId);
    expect(doc.compFolders.find((f) => f.id === comp.folderId)?.name).toBe("Обложка");
    expect(doc.sources.map((s) => s.id)).toEqual(["s1"]);
    const byItem = new Map(comp.clips.map((c) => [c.cref!.itemId, c]));
    expect([...byItem.keys()]).toEqual(["r", "t", "p"]);
    expect(byItem.get("r")).toMatchObject({ x: 0, y: 0, crefType: "shape", gen: { type: "shape", w: 400, h: 300 } });
    expect(byItem.get("t")).toMatchObject({ x: -100, y: -80, crefType: "text", gen: { type: "text", text: "Привет", size: 24 } });
    expect(byItem.get("p")).toMatchObject({ x: 50, y: -25, sourceId: "s1", scale: 0.5, scaleY: null });
    // The topmost board item is the front layer.
    expect(byItem.get("p")!.z).toBe(0);
    expect(byItem.get("r")!.z).toBe(2);
  });
  it("names an unnamed frame by the default and leaves out a picture without a source", () => {
    const bare = { ...frame, name: "   " };
    const { doc, compId, skipped } = frameToComposition(emptyProject(), bare, [bare, board[4]!], { pageId: "cp" });
    const comp = doc.timelines.find((c) => c.id === compId)!;
    expect(comp.name).toBe("Композиция");
    expect(comp.clips).toEqual([]);
    expect(skipped).toBe(1);
  });
});
