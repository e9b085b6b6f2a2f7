import { afterEach, describe, expect, it } from "vitest";
import { normalizeDocument, setCanvasContentStep } from "../../core/model/normalize";
import type { Rec } from "../../core/model/types";
import { stripCanvasDataUrls, stripContentDataUrls } from "./stripDataUrls";

const DATA = "data:image/png;base64,iVBORw0KGgo=";
const gen = (results: Rec[]) => ({ id: "g", type: "gen", kind: "model", results });

describe("stripCanvasDataUrls", () => {
  it("answers the same list when no result has both a picture and an inline address", () => {
    const items = [gen([{ src: "local-media://a.png", url: "https://x/a.png" }, { url: DATA }]), { id: "p", type: "img", src: DATA }];
    expect(stripCanvasDataUrls(items)).toBe(items);
  });

  it("drops the inline address and nothing else", () => {
    const items = [gen([{ id: "r", src: "local-media://a.png", url: DATA, w: 10 }])];
    expect(stripCanvasDataUrls(items)).toEqual([gen([{ id: "r", src: "local-media://a.png", w: 10 }])]);
  });
});

describe("the document normaliser's canvas step", () => {
  afterEach(() => setCanvasContentStep(null));

  const broken = `{"v":2,"items":[{"id":"g","type":"gen","results":[{"src":"local-media://a.png","url":"${DATA}"}]}`;
  const embedded = JSON.stringify({ v: 2, note: "kept", items: [gen([{ src: "local-media://a.png", url: DATA }])] });
  const plain = JSON.stringify({ v: 2, items: [{ id: "r", type: "rect" }] });
  const stored = () => ({
    tasks: [{ id: "t1", title: "Этап", tabs: [{ id: "c1", type: "canvas", content: broken }, { id: "c2", type: "canvas", content: embedded }, { id: "c3", type: "canvas", content: plain }] }],
    notes: [{ id: "n1", tabs: [{ id: "c4", type: "canvas", content: embedded }] }],
    units: [{ id: "u1", name: "Юнит", tabs: [{ id: "c5", type: "canvas", content: embedded }, { id: "x", type: "edit", content: embedded }] }],
  });
  const contents = (list: Rec[], ...ids: string[]) => ids.map((id) => (list[0]!.tabs as Rec[]).find((t) => t.id === id)?.content);

  it("strips inline pictures from canvas tabs of tasks, notes and units, leaving text it cannot read as it is", () => {
    setCanvasContentStep(stripContentDataUrls);
    const doc = normalizeDocument(stored());
    const [c1, c2, c3] = contents(doc.tasks, "c1", "c2", "c3");
    expect(c1).toBe(broken);
    expect(c3).toBe(plain);
    const cleaned = JSON.stringify({ v: 2, note: "kept", items: [gen([{ src: "local-media://a.png" }])] });
    expect(c2).toBe(cleaned);
    expect(contents(doc.notes, "c4")).toEqual([cleaned]);
    // Only canvas tabs are boards: a montage page with the same text is left alone.
    expect(contents(doc.units, "c5", "x")).toEqual([cleaned, embedded]);
  });

  it("carries canvas contents through while no step is installed", () => {
    const doc = normalizeDocument(stored());
    expect(contents(doc.tasks, "c1", "c2", "c3")).toEqual([broken, embedded, plain]);
  });
});
