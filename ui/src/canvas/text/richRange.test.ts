// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { piecesHtml, richPieces } from "./richText";
import { liftedRuns, rangeStyles, runPatchOf, styleRange, type RunPatch } from "./richRange";
import { fieldRange, richSelectionStore, trackField } from "./richSelection";
import { withFields } from "./textWriter";

const RED = '<span style="color: #f00">';
const restyle = (html: string, start: number, end: number, patch: RunPatch) => piecesHtml(styleRange(richPieces(html), { start, end }, patch));

describe("styling a range of runs", () => {
  it.each<[string, string, number, number, RunPatch, string]>([
    ["the middle of a plain run is split out", "abcdef", 2, 4, { "font-weight": "700" }, 'ab<span style="font-weight: 700">cd</span>ef'],
    ["a range crossing two runs splits both", `${RED}abc</span>def`, 1, 5, { "font-size": "20px" }, `${RED}a</span><span style="color: #f00; font-size: 20px">bc</span><span style="font-size: 20px">de</span>f`],
    ["neighbours left alike are joined", `${RED}ab</span>cd${RED}ef</span>`, 2, 4, { color: "#f00" }, `${RED}abcdef</span>`],
    ["removing the only property unwraps the run", `a${RED}bc</span>d`, 1, 3, { color: null }, "abcd"],
    ["the range only changes that property of the runs inside", '<span style="color: #f00; font-size: 9px">ab</span>', 0, 2, { "font-size": "30px" }, '<span style="color: #f00; font-size: 30px">ab</span>'],
    ["line breaks count one and stay", "ab<br>cd", 1, 4, { "font-style": "italic" }, 'a<span style="font-style: italic">b</span><br><span style="font-style: italic">c</span>d'],
    ["a reversed range is the same range", "abcd", 3, 1, { color: "#0f0" }, 'a<span style="color: #0f0">bc</span>d'],
    ["an empty range changes nothing", `${RED}ab</span>`, 1, 1, { color: null }, `${RED}ab</span>`],
    ["a range past the end stops at the end", "ab", 1, 9, { "font-weight": "700" }, 'a<span style="font-weight: 700">b</span>'],
  ])("%s", (_name, html, start, end, patch, want) => {
    expect(restyle(html, start, end, patch)).toBe(want);
  });

  it.each<[string, string, number, number, string[]]>([
    ["runs touching the range from outside are not in it", `${RED}ab</span>cd<span style="color: #00f">ef</span>`, 2, 4, [""]],
    ["a range across runs lists each", `${RED}ab</span>cd<span style="color: #00f">ef</span>`, 1, 5, ["#f00", "", "#00f"]],
  ])("selected runs: %s", (_name, html, start, end, colours) => {
    expect(rangeStyles(richPieces(html), { start, end }).map((s) => s.color ?? "")).toEqual(colours);
  });
});

describe("fields to run properties", () => {
  const item = { id: "t", type: "text", size: 20, lh: 2, font: "Inter" } as CanvasItem;
  it.each<[string, Parameters<typeof runPatchOf>[0], RunPatch]>([
    ["a size in pixels", { size: 32 }, { "font-size": "32px" }],
    ["the item's own size leaves the run to follow the item", { size: 20 }, { "font-size": null }],
    ["a line height reset means the default, not the item's", { lh: undefined }, { "line-height": "1.45" }],
    ["a spacing reset on a text without spacing removes it", { ls: undefined }, { "letter-spacing": null }],
    ["weight and italic of a variant", { weight: 700, italic: true }, { "font-weight": "700", "font-style": "italic" }],
    ["another family as the quoted list", { font: "Roboto Slab", fontCss: "" }, { "font-family": '"Roboto Slab", "Roboto", sans-serif' }],
    ["the case is not a run property", { case: "upper" }, {}],
  ])("%s", (_name, fields, want) => {
    expect(runPatchOf(fields, item)).toEqual(want);
  });

  it("a change of the whole text drops that property from its runs and keeps the others", () => {
    const rich = '<span style="color: #f00; font-size: 9px">a</span><span style="font-size: 30px">b</span>';
    const next = withFields({ id: "t", type: "text", text: "ab", rich } as CanvasItem, { size: 40 });
    expect(next.size).toBe(40);
    expect(next.rich).toBe(`${RED}a</span>b`);
  });
});

describe("values every run agrees on move to the text", () => {
  const text = (rich: string, extra: Partial<CanvasItem> = {}) => ({ id: "t", type: "text", text: "ab", rich, ...extra }) as CanvasItem;
  it.each<[string, CanvasItem, Partial<CanvasItem>, string | null]>([
    ["all runs 24 px high lift the size and lose it", text('<span style="color: #f00; font-size: 24px">a</span><span style="font-size: 24px">b</span>'), { size: 24 }, `${RED}a</span>b`],
    ["runs that differ keep their own", text('<span style="font-size: 24px">a</span>b'), { size: undefined }, '<span style="font-size: 24px">a</span>b'],
    ["a lifted default removes the field", text('<span style="font-weight: 400">a</span><span style="font-weight: normal">b</span>', { weight: 700 }), { weight: undefined }, null],
    ["italic runs make an italic text", text('<span style="font-style: italic">ab</span>'), { italic: true }, null],
  ])("%s", (_name, item, fields, rich) => {
    const next = liftedRuns(item);
    for (const [k, v] of Object.entries(fields)) expect(next[k]).toBe(v);
    expect(next.rich ?? null).toBe(rich);
  });
});

describe("the field's selection", () => {
  const field = (html: string) => {
    document.body.innerHTML = `<div id="f" contenteditable="true">${html}</div>`;
    return document.getElementById("f")!;
  };
  const select = (a: Node, ao: number, b: Node, bo: number) => {
    const r = document.createRange();
    r.setStart(a, ao);
    r.setEnd(b, bo);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(r);
  };

  it("counts a typed line (a div) as the sanitiser does: one line break", () => {
    const f = field("ab<div>cd</div>");
    const cd = f.querySelector("div")!.firstChild!;
    select(f.firstChild!, 1, cd, 1);
    expect(fieldRange(f)).toEqual({ start: 1, end: 4 });
  });

  it("an element boundary counts the characters before it", () => {
    const f = field(`a${RED}bc</span>d`);
    select(f, 1, f, 2);
    expect(fieldRange(f)).toEqual({ start: 1, end: 3 });
  });

  it("restyles the selected runs in the field and keeps the range selected", () => {
    const f = field("abcd");
    const store = richSelectionStore();
    const handle = trackField(f, "t", store);
    select(f.firstChild!, 1, f.firstChild!, 3);
    store.setState({ range: fieldRange(f) as { start: number; end: number } });
    handle.apply({ color: "#0f0" });
    expect(f.innerHTML).toBe('a<span style="color: #0f0">bc</span>d');
    expect(window.getSelection()!.toString()).toBe("bc");
    expect(store.getState().styles).toEqual([{ color: "#0f0" }]);
    handle.preview({ color: "#00f" });
    handle.stopPreview();
    expect(f.innerHTML).toBe('a<span style="color: #0f0">bc</span>d');
    handle.stop();
    expect(store.getState()).toEqual({ id: null, range: null, styles: [] });
  });

  it("a selection outside the field is not its range", () => {
    const f = field("ab");
    const other = document.createElement("p");
    other.textContent = "xy";
    document.body.appendChild(other);
    select(other.firstChild!, 0, other.firstChild!, 1);
    expect(fieldRange(f)).toBe("outside");
  });
});
