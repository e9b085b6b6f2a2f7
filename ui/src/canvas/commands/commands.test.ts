// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { clearClipboardForTests, clipboardItems, copyItems, pasteItems } from "./clipboard";
import { pasteKind } from "./pasteKind";
import { parseCleanSvg } from "./svgClean";
import { importSvg, type SvgImportDeps } from "./svgImport";
import { attributeMeasure } from "./svgMeasure";
import { groupItems, takeOutOfGroup, ungroupItems } from "./structure";
import { parsePathData } from "./svgGeometry";

const idMaker = () => {
  let n = 0;
  return () => `n${++n}`;
};

describe("paste cases", () => {
  const svgLate = `<div>${" ".repeat(2100)}<svg xmlns="http://www.w3.org/2000/svg"></svg></div>`;
  it.each<[string, string, string]>([
    ["a design-tool snapshot", JSON.stringify({ format: "qnm-figma-capture", nodes: [] }), "figma"],
    ["a JSON object without nodes", JSON.stringify({ format: "qnm-figma-capture" }), "other"],
    ["SVG text", '  <?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg"><rect/></svg>', "svg"],
    ["an svg element beyond the first 2000 characters", svgLate, "other"],
    ["a YouTube watch address", "https://www.youtube.com/watch?v=dQw4w9WgXcQ", "video"],
    ["a short link", "https://youtu.be/dQw4w9WgXcQ", "video"],
    ["a shorts address", "https://youtube.com/shorts/abcdef1", "video"],
    ["a video id shorter than 6", "https://youtu.be/abc12", "other"],
    ["an image address with a query", "https://example.com/a/b.JPG?size=large#top", "image"],
    ["an address without an image extension", "https://example.com/page.html", "other"],
    ["an image address of another scheme", "ftp://example.com/a.png", "other"],
    ["plain text", "hello there", "other"],
  ])("%s", (_name, text, kind) => {
    expect(pasteKind(text).kind).toBe(kind);
  });

  it("takes the video id and keeps the address", () => {
    expect(pasteKind("https://youtu.be/dQw4w9WgXcQ?t=3")).toEqual({ kind: "video", vid: "dQw4w9WgXcQ", url: "https://youtu.be/dQw4w9WgXcQ?t=3" });
  });
});

const HOSTILE = `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" onload="window.__pwned=1" width="100" height="100">
  <script>window.__pwned=2</script>
  <style>@import url(http://127.0.0.1:9/a.css); rect { fill: url(http://127.0.0.1:9/p.svg#x); stroke: url(#g) }</style>
  <image href="http://127.0.0.1:9/a.png" onerror="window.__pwned=3" x="0" y="0" width="10" height="10"/>
  <image xlink:href="data:image/png;base64,iVBORw0KGgo=" x="0" y="0" width="10" height="10"/>
  <image href="data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=" x="0" y="0" width="10" height="10"/>
  <rect x="1" y="1" width="5" height="5"><animate attributeName="x" onbegin="window.__pwned=4" to="9"/></rect>
  <a href="javascript:alert(1)"><set attributeName="href" to="javascript:alert(2)"/><circle cx="5" cy="5" r="2"/></a>
  <foreignObject width="10" height="10"><img xmlns="http://www.w3.org/1999/xhtml" src="x" onerror="window.__pwned=5"/></foreignObject>
  <use href="http://127.0.0.1:9/sprite.svg#icon"/>
  <use href="#local"/>
  <rect id="local" style="fill: url('http://127.0.0.1:9/f.png')" filter="url(#blur)" width="3" height="3"/>
</svg>`;

describe("cleaning pasted SVG", () => {
  it("drops what can run or reach outside and keeps what points inside", () => {
    const out = parseCleanSvg(HOSTILE)!;
    const text = new XMLSerializer().serializeToString(out.root);
    expect(text).not.toMatch(/<script|foreignObject|<animate|<set|\son[a-z]+=/i);
    expect(text).not.toMatch(/127\.0\.0\.1|javascript:|image\/svg\+xml|@import/);
    expect(text).toContain("data:image/png;base64");
    expect(text).toContain('href="#local"');
    expect(text).toContain("url(#g)");
    expect(text).toContain('filter="url(#blur)"');
    expect(new Set(out.droppedRefs)).toEqual(new Set(["image", "a", "use", "rect"]));
  });

  it("refuses what is not SVG or does not parse", () => {
    expect(parseCleanSvg("<html><body/></html>")).toBeNull();
    expect(parseCleanSvg("<svg xmlns='http://www.w3.org/2000/svg'><rect></svg>")).toBeNull();
  });
});

const deps = (): SvgImportDeps & { drawn: string[] } => {
  const drawn: string[] = [];
  return {
    drawn,
    measure: (root) => ({ measure: attributeMeasure(root), done: () => undefined }),
    picture: async (svg) => {
      drawn.push(svg);
      return `local-media://p${drawn.length}.png`;
    },
    newId: idMaker(),
  };
};
const svg = (body: string) => `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 400 400">${body}</svg>`;

describe("SVG import", () => {
  it("makes shapes, paths and texts, placed relative to each other as in the SVG", async () => {
    const r = await importSvg(
      svg(`<rect x="10" y="20" width="100" height="50" rx="8" ry="4" fill="#f00" stroke="blue" stroke-width="2" opacity="0.5"/>
        <circle cx="200" cy="100" r="30" fill="grey"/>
        <g transform="translate(100 100) rotate(90)"><rect width="40" height="20" fill="none"/></g>
        <path d="M0 0 L10 0 L10 10 Z M50 50 M20 20 C30 20 40 30 40 40" stroke="#123456"/>
        <text x="5" y="300" font-size="20" font-weight="bold" font-style="italic" text-anchor="middle" font-family="'Inter', sans-serif">Привет</text>`),
      deps(),
    );
    if ("error" in r) throw new Error(r.error);
    expect(r.items).toMatchObject([
      { type: "rect", x: 10, y: 20, w: 100, h: 50, radius: 8, fill: { on: true, color: "#FF0000", opacity: 0.5 }, stroke: { on: true, color: "#0000FF", width: 2 } },
      { type: "ellipse", x: 170, y: 70, w: 60, h: 60, fill: { color: "#808080" }, stroke: { on: false } },
      { type: "rect", x: 70, y: 110, w: 40, h: 20, rot: 90, fill: { on: false } },
      { type: "path", x: 0, y: 0, w: 10, h: 10, closed: true },
      { type: "path", x: 20, y: 20, w: 20, h: 20, closed: false, stroke: { color: "#123456" } },
      { type: "text", text: "Привет", size: 20, weight: 700, italic: true, align: "center", font: "Inter", color: "#000000", grow: "fixed" },
    ]);
    expect(r.items).toHaveLength(6);
    expect(r.native).toBe(6);
    expect(r.problems).toEqual([]);
  });

  it("draws pictures, references, filters, skews and unknown tags as pictures, with a warning each", async () => {
    const d = deps();
    const r = await importSvg(
      svg(`<defs><filter id="b"><feGaussianBlur stdDeviation="2"/></filter></defs>
        <image x="0" y="0" width="20" height="10" href="data:image/png;base64,iVBORw0KGgo="/>
        <use href="#r" x="5" y="5" width="10" height="10"/>
        <rect id="r" x="50" y="50" width="10" height="10" filter="url(#b)"/>
        <g transform="skewX(30)"><rect x="100" y="0" width="10" height="10"/></g>
        <wobble x="1" y="1" width="4" height="4"/>
        <rect x="0" y="0" width="0" height="0"/>`),
      d,
    );
    if ("error" in r) throw new Error(r.error);
    expect(r.items.map((i) => i.type)).toEqual(["img", "img", "img", "img", "img"]);
    expect(r.items[0]).toMatchObject({ x: 0, y: 0, w: 20, h: 10, src: "local-media://p1.png" });
    expect(r.native).toBe(0);
    expect(r.problems).toEqual([
      "<image> — картинка, вставлен картинкой",
      "<use> — ссылка на другой элемент, вставлен картинкой",
      "<rect> — фильтр, вставлен картинкой",
      "<rect> — сдвиг (skew) в трансформации, вставлен картинкой",
      "<wobble> — тег не поддерживается, вставлен картинкой",
    ]);
    // The picture of the filtered rect carries the definitions it needs.
    expect(d.drawn[2]).toContain("<filter");
  });

  it("fails clearly on text that is no SVG and on an SVG with nothing in it", async () => {
    expect(await importSvg("<svg", deps())).toEqual({ error: "SVG не разобрался" });
    expect(await importSvg(svg("<title>x</title><rect width='0' height='0'/>"), deps())).toEqual({ error: "в этом SVG нет ничего, что можно вставить" });
  });

  it("reads path data into subpaths, dropping nothing the format carries", () => {
    const subs = parsePathData("m10 10 h10 v10 h-10 z M0 0 Q10 0 10 10 T20 20 A5 5 0 0 1 30 20");
    expect(subs.map((s) => [s.nodes.length, s.closed])).toEqual([
      [4, true],
      [5, false],
    ]);
    expect(subs[0]!.nodes.map((n) => [n.x, n.y])).toEqual([
      [10, 10],
      [20, 10],
      [20, 20],
      [10, 20],
    ]);
    expect(subs[1]!.nodes[subs[1]!.nodes.length - 1]).toMatchObject({ x: 30, y: 20 });
  });
});

const rect = (id: string, x: number, y: number, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "rect", x, y, w: 10, h: 10, ...extra });

describe("grouping", () => {
  it("groups at the top-most item's place, with a common parent only when they share one", () => {
    const items = [rect("a", 0, 0), rect("f", 0, 0, { type: "frame", w: 500, h: 500 }), rect("b", 20, 0, { parentId: "f" }), rect("c", 40, 0)];
    const out = groupItems(items, ["c", "a"], "g", "#f2a531")!;
    if (!out || "refused" in out) throw new Error("refused");
    expect(out.items.map((i) => [i.id, i.parentId ?? null])).toEqual([
      ["f", null],
      ["b", "f"],
      ["g", null],
      ["a", "g"],
      ["c", "g"],
    ]);
    const mixed = groupItems(items, ["a", "b"], "g", "#f2a531")!;
    if (!mixed || "refused" in mixed) throw new Error("refused");
    expect(mixed.items.find((i) => i.id === "g")?.parentId).toBeNull();
    const nodes = groupItems([rect("n", 0, 0, { type: "gen" }), rect("a", 0, 0)], ["n", "a"], "g", "#ee9f2b")!;
    expect(nodes && "items" in nodes && nodes.items.find((i) => i.id === "g")).toMatchObject({ gnode: true, color: "#ee9f2b" });
    expect(mixed.items.find((i) => i.id === "g")).not.toHaveProperty("color");
  });

  it("ungrouping a group inside a frame gives its children to the frame", () => {
    const items = [rect("f", 0, 0, { type: "frame" }), rect("g", 0, 0, { type: "group", parentId: "f" }), rect("a", 0, 0, { parentId: "g" }), rect("b", 0, 0, { parentId: "g" })];
    const out = ungroupItems(items, ["g"]);
    if (!out || "refused" in out) throw new Error("refused");
    expect(out.items.map((i) => [i.id, i.parentId ?? null])).toEqual([
      ["f", null],
      ["a", "f"],
      ["b", "f"],
    ]);
    expect(out.select).toEqual(["a", "b"]);
  });

  it("takes items out one level, and says so when none is in a group", () => {
    const items = [rect("g", 0, 0, { type: "group" }), rect("h", 0, 0, { type: "group", parentId: "g" }), rect("a", 0, 0, { parentId: "h" }), rect("b", 0, 0)];
    const out = takeOutOfGroup(items, ["a"]);
    expect(out && "items" in out && out.items.find((i) => i.id === "a")?.parentId).toBe("g");
    expect(out && "message" in out && out.message).toBe("Вынуто из группы");
    expect(takeOutOfGroup(items, ["b"])).toEqual({ refused: "Выделенное и так не в группе" });
  });
});

describe("the board's clipboard", () => {
  beforeEach(() => clearClipboardForTests());
  const opts = (extra = {}) => ({ newId: idMaker(), lastMove: null, centre: { x: 1000, y: 1000 }, allowBoards: false, selection: [] as string[], ...extra });

  it("pastes a copied child into its group, 50 right and below, and again at the same place", () => {
    const items = [rect("g", 0, 0, { type: "group" }), rect("a", 10, 10, { parentId: "g" })];
    copyItems(items, ["a"]);
    const once = pasteItems(items, clipboardItems(), opts({ selection: ["a"] }))!;
    expect(once.items.find((i) => i.id === once.roots[0])).toMatchObject({ parentId: "g", x: 60, y: 60 });
    const twice = pasteItems(items, clipboardItems(), opts({ selection: ["a"] }))!;
    expect(twice.items.find((i) => i.id === twice.roots[0])).toMatchObject({ x: 60, y: 60 });
    const moved = pasteItems(items, clipboardItems(), opts({ lastMove: { x: -5, y: 7 } }))!;
    expect(moved.items.find((i) => i.id === moved.roots[0])).toMatchObject({ x: 5, y: 17 });
  });

  it("pastes loose items off the view centre, keeps copied parents with their copies and drops boards", () => {
    const items = [rect("g", 0, 0, { type: "group" }), rect("a", 10, 10, { parentId: "g" }), rect("b", 40, 30, { parentId: "g" }), rect("v", 0, 0, { type: "board" })];
    copyItems(items, ["g", "a", "v"]);
    const gone = items.filter((i) => i.id !== "g" && i.parentId !== "g");
    const out = pasteItems(gone, clipboardItems(), opts())!;
    const copies = out.items.slice(gone.length);
    expect(copies.map((i) => i.type)).toEqual(["group", "rect", "rect"]);
    expect(out.roots).toEqual([copies[0]!.id]);
    expect(copies[1]).toMatchObject({ parentId: copies[0]!.id, x: 900, y: 940 });
    expect(copies[2]).toMatchObject({ x: 930, y: 960 });
  });
});
