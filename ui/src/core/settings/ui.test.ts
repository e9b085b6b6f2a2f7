// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import {
  canvasView,
  chooseLanguage,
  compositionView,
  followDocumentLanguage,
  getUiPrefs,
  loadUiPrefs,
  migrateLocalUiPrefs,
  normalizeUiPrefs,
  preselectLanguage,
  pushRecentCommand,
  recentCommands,
  resetUiPrefsForTests,
  saveCanvasView,
  saveCompositionView,
  setUiPrefs,
  setUiPrefsWriter,
} from "./ui";
import { currentLanguage, loadLanguage, setLanguage } from "../texts";

// Here the English dictionary is at hand, so choosing it takes effect at once.
beforeAll(() => loadLanguage("en"));

afterEach(() => {
  resetUiPrefsForTests();
  setLanguage("ru");
  localStorage.clear();
});

describe("normalizeUiPrefs", () => {
  const cases: [field: string, stored: unknown, expected: unknown][] = [
    ["outliner", { width: 1000 }, { open: true, width: 420 }],
    ["outliner", { width: "300", open: 0 }, { open: true, width: 260 }],
    ["outliner", { width: 200.6, open: false }, { open: false, width: 201 }],
    ["editMixer", { open: "yes" }, { open: false, width: 170 }],
    ["editMixer", { open: true, width: 50 }, { open: true, width: 110 }],
    ["ganttH", 159, 0],
    ["ganttH", 300.4, 300],
    ["ganttH", 9000, 4000],
    ["ganttH", Number.NaN, 0],
    ["tableCols", { title: 50, date: 1000 }, { title: 70, project: 150, status: 130, date: 700, assignee: 140 }],
    ["brush", { color: "#f2a33c" }, { size: 75, hardness: 0, opacity: 0.25, color: "#000000", blend: "normal" }],
    ["brush", { color: "red", size: 0, blend: "passthrough" }, { size: 1, hardness: 0, opacity: 0.25, color: "#000000", blend: "normal" }],
    ["brush", { color: "rgba(1, 2, 3, 0.5)", opacity: 0, blend: "multiply" }, { size: 75, hardness: 0, opacity: 0.01, color: "rgba(1, 2, 3, 0.5)", blend: "multiply" }],
    ["brush", { color: "#12345" }, expect.objectContaining({ color: "#000000" })],
    ["brush", { color: "#AbCdEf12" }, expect.objectContaining({ color: "#AbCdEf12" })],
    ["eraser", { size: 600.2, hardness: -1 }, { size: 512, hardness: 0, opacity: 1 }],
    ["recentCommands", Array.from({ length: 12 }, (_, i) => `c${i}`), Array.from({ length: 10 }, (_, i) => `c${i}`)],
    ["recentCommands", ["a", 3, null, "b"], ["a", "b"]],
    ["lang", "de", ""],
    ["lang", "en", "en"],
    ["mediaSortDir", -1, -1],
    ["mediaSortDir", 2, 0],
    ["leftTab", "nope", "layers"],
    ["updateSkipped", "  1.2.3 ", "1.2.3"],
    ["supportSeen", "x".repeat(80), "x".repeat(64)],
    ["supportSince", -5, 0],
    ["reviewOpen", 5, null],
    ["reviewPen", null, null],
    ["reviewPen", { w: 100, op: 0, blend: "plus" }, { color: "#FF4D4D", w: 64, bw: 24, size: 24, hard: 0.8, op: 0.05, blend: "normal" }],
    ["reviewPen", { blend: "multiply" }, { color: "#FF4D4D", w: 3, bw: 24, size: 24, hard: 0.8, op: 1, blend: "multiply" }],
    ["reviewPip", { x: -3, y: 10.6, w: 1000, hidden: 1 }, { x: 0, y: 11, w: 720, hidden: false }],
    ["editDock", { presets: [{ id: "a", name: "A", layout: {} }], preset: "b", ver: 1.5 }, { layout: null, presets: [{ id: "a", name: "A", layout: {} }], preset: null, ver: 0 }],
    ["editDockAe", { ws: "", mods: { x: {}, y: 3 }, preset: "a", presets: [{ id: "a" }] }, { layout: null, presets: [{ id: "a", name: "", layout: null }], preset: "a", ver: 0, ws: "default", mods: { x: {} } }],
    ["editAeCols", { pane: "modes", str: true, w: { name: 10, mode: 2000, bogus: 5 } }, { pane: "modes", inn: false, out: false, dur: false, str: true, src: false, frames: false, autoKey: false, w: { name: 160, mode: 900 } }],
    ["panelOrders", { a: ["x", 1], b: [], c: "x" }, { a: ["x"] }],
    ["editFxFav", ["a", "a", "", "b", "x".repeat(81), 4], ["a", "b"]],
    ["editFxGroups", { a: true, b: false, ["k".repeat(81)]: true }, { a: true }],
    ["editView", { fps: true, guides: "no", quality: "eighth" }, { alphaGrid: false, outlines: true, adaptive: false, fps: true, loop: false, safe: false, propGrid: false, grid: false, guides: true, quality: "full" }],
    ["shapeSizes", { rect: { w: 0.2, h: 200000, on: true }, star: { w: 5, h: 5, count: 40 }, line: { w: 5 }, blob: { w: 1, h: 1 } }, { rect: { w: 1, h: 100000, on: true, lock: false }, star: { w: 5, h: 5, on: false, lock: false, count: 16 } }],
    ["genTimes", { ["k".repeat(130)]: [1, 2, 3, 4, 5, 6, -1, 4_000_000] }, { ["k".repeat(120)]: [2, 3, 4, 5, 6] }],
    ["supportSeenBy", { ["a".repeat(30)]: 1, b: "2" }, { ["a".repeat(24)]: 1 }],
    ["views", { a: { x: 1, y: 2, k: 50 }, b: { x: Infinity, y: 0, k: 1 } }, { a: { x: 1, y: 2, k: 10 } }],
    ["d3Views", { a: { theta: 0, phi: 0, dist: 0, tx: 0, ty: 0, tz: 0 } }, {}],
    ["editOpen", { a: { zoom: 1, time: -4, mode: "bad", keys: ["k", 2] }, b: { mode: "bad" } }, { a: { zoom: 2, time: 0, keys: ["k"] } }],
  ];

  it.each(cases)("%s: %j", (field, stored, expected) => {
    expect(normalizeUiPrefs({ [field]: stored })[field]).toEqual(expected);
  });

  it("keeps unknown keys and drops the retired review layout keys", () => {
    const out = normalizeUiPrefs({ myArea: { a: 1 }, reviewTile: 3, reviewCols: 2 });
    expect(out.myArea).toEqual({ a: 1 });
    expect(out).not.toHaveProperty("reviewTile");
    expect(out).not.toHaveProperty("reviewCols");
  });

  it("keeps only the newest 60 view entries", () => {
    const views = Object.fromEntries(Array.from({ length: 65 }, (_, i) => [`v${i}`, { x: i, y: 0, k: 1 }]));
    const kept = Object.keys(normalizeUiPrefs({ views }).views as object);
    expect(kept).toHaveLength(60);
    expect(kept[0]).toBe("v5");
  });

  it("answers the defaults for something that is not a record", () => {
    expect(normalizeUiPrefs("junk")).toEqual(normalizeUiPrefs({}));
  });
});

describe("the current preferences", () => {
  it("normalises on write, hands the record to the writer and tells the interface", () => {
    const writes: unknown[] = [];
    const events: unknown[] = [];
    const listen = (e: Event) => events.push((e as CustomEvent).detail);
    window.addEventListener("qn-panel-prefs", listen);
    setUiPrefsWriter((p) => writes.push(p));
    setUiPrefs({ outliner: { width: 9999 }, reviewTile: 1 });
    window.removeEventListener("qn-panel-prefs", listen);
    expect(writes).toHaveLength(1);
    expect(events).toEqual(writes);
    expect((getUiPrefs().outliner as { width: number }).width).toBe(420);
    expect(getUiPrefs()).not.toHaveProperty("reviewTile");
  });

  it("survives a writer that throws", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    setUiPrefsWriter(() => {
      throw new Error("disk");
    });
    expect(() => setUiPrefs({ snap: false })).not.toThrow();
    expect(getUiPrefs().snap).toBe(false);
  });

  it("keeps one copy of a command at the front and at most ten", () => {
    for (const id of ["a", "b", "a"]) pushRecentCommand(id);
    expect(recentCommands()).toEqual(["a", "b"]);
    for (let i = 0; i < 10; i++) pushRecentCommand(`c${i}`);
    expect(recentCommands()).toEqual(["c9", "c8", "c7", "c6", "c5", "c4", "c3", "c2", "c1", "c0"]);
  });

  it("drops the least recently saved canvas view past sixty, and writes without an event", () => {
    const writer = vi.fn();
    setUiPrefsWriter(writer);
    const event = vi.fn();
    window.addEventListener("qn-panel-prefs", event);
    for (let i = 0; i < 61; i++) saveCanvasView(`c${i}`, { x: i, y: 0, k: 1 });
    saveCanvasView("c1", { x: 100, y: 0, k: 1 });
    saveCanvasView("bad", { x: Number.NaN, y: 0, k: 1 });
    window.removeEventListener("qn-panel-prefs", event);
    expect(canvasView("c0")).toBeNull();
    expect(canvasView("c1")).toEqual({ x: 100, y: 0, k: 1 });
    expect(canvasView("bad")).toBeNull();
    expect(Object.keys(getUiPrefs().views as object).at(-1)).toBe("c1");
    expect(writer).toHaveBeenCalledTimes(62);
    expect(event).not.toHaveBeenCalled();
  });

  it("merges composition views part by part and removes an emptied entry", () => {
    saveCompositionView("comp", { zoom: 1000, sel: ["a", 1] });
    saveCompositionView("comp", { time: 5, param: { clipId: "c", param: "opacity" } });
    expect(compositionView("comp")).toEqual({ zoom: 600, sel: ["a"], time: 5, param: { clipId: "c", param: "opacity" } });
    saveCompositionView("comp", { param: null, zoom: "x", sel: [], time: undefined });
    expect(compositionView("comp")).toEqual({ zoom: 600, time: 5 });
    saveCompositionView("other", { reveal: [["a", []]] });
    expect(compositionView("other")).toBeNull();
  });

  it("takes the language chosen before the document when the document has none", () => {
    preselectLanguage("en");
    loadUiPrefs({ lang: "" });
    expect(getUiPrefs().lang).toBe("en");
    expect(currentLanguage()).toBe("en");
    loadUiPrefs({ lang: "ru" });
    expect(currentLanguage()).toBe("ru");
  });
});

describe("a language chosen before the document is read", () => {
  // The agreement screen comes before the document: the choice must reach the
  // document, or the next start in a non-Russian system is English again.
  it.each<[string, { lang?: string }, string]>([
    ["a document without a language", {}, "ru"],
    ["a document holding the other language", { lang: "en" }, "ru"],
    ["a document holding English, English chosen", { lang: "en" }, "en"],
  ])("is written into %s once the writer is there", (_what, stored, chosen) => {
    chooseLanguage(chosen);
    loadUiPrefs(stored);
    expect(currentLanguage()).toBe(chosen);
    const writes: { lang?: unknown }[] = [];
    setUiPrefsWriter((p) => writes.push(p));
    expect(writes.map((p) => p.lang)).toEqual(stored.lang === chosen ? [] : [chosen]);
    expect(getUiPrefs().lang).toBe(chosen);
  });

  it("is taken by one document only, and the document's own language leads the screens before the frame", () => {
    followDocumentLanguage("en");
    expect(currentLanguage()).toBe("en");
    chooseLanguage("ru");
    followDocumentLanguage("en");
    expect(currentLanguage()).toBe("ru");
    loadUiPrefs({});
    setUiPrefsWriter(() => {});
    // Once the frame writes the preferences, the stored value it wrote is what stands.
    followDocumentLanguage("en");
    expect(currentLanguage()).toBe("ru");
    setUiPrefsWriter(null);
    loadUiPrefs({ lang: "en" });
    expect(currentLanguage()).toBe("en");
  });
});

describe("migrateLocalUiPrefs", () => {
  it("moves both old keys into the record once, and removes them", () => {
    localStorage.setItem("qnm.canvasPanels", JSON.stringify({ outliner: { width: 5000 } }));
    localStorage.setItem("qn_recent_commands", JSON.stringify(["view_week", 3]));
    const out = migrateLocalUiPrefs(localStorage);
    expect(out?.recentCommands).toEqual(["view_week"]);
    expect((out?.outliner as { width: number }).width).toBe(420);
    expect(localStorage.getItem("qnm.canvasPanels")).toBeNull();
    expect(localStorage.getItem("qn_recent_commands")).toBeNull();
    localStorage.setItem("qn_recent_commands", "[]");
    expect(migrateLocalUiPrefs(localStorage)).toBe(out);
  });

  it.each([
    ["nothing stored", null],
    ["broken text", "{oops"],
  ])("answers nothing for %s", (_name, text) => {
    if (text !== null) localStorage.setItem("qnm.canvasPanels", text);
    expect(migrateLocalUiPrefs(localStorage)).toBeNull();
  });
});
