// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { parseColour, pathSubpaths, readSvg, type SvgDrawing } from "./svgShapes";

const svg = (body: string, attrs = 'width="200" height="100"') => `<svg xmlns="http://www.w3.org/2000/svg" ${attrs}>${body}</svg>`;
const drawing = (text: string) => readSvg(text) as SvgDrawing;
const near = (a: number[], b: number[]) => a.forEach((v, i) => expect(v).toBeCloseTo(b[i]!, 6));

describe("reading an SVG drawing", () => {
  it.each([
    ["#abc", "#aabbcc"],
    ["#A0B1C2", "#a0b1c2"],
    ["rgb(255, 0, 128)", "#ff0080"],
    ["rgb(100%, 50%, 0%)", "#ff8000"],
    ["red", "#ff0000"],
    ["none", null],
    ["url(#grad)", "#808080"],
    // Anything else is no colour the layer takes: the default.
    ["expression(alert(1))", "#000000"],
    ["#12345", "#000000"],
  ])("reads the paint %s as %s", (v, want) => expect(parseColour(v)).toBe(want));

  it("keeps boxes and ellipses that only move and scale as boxes and ellipses, with inherited paint", () => {
    const d = drawing(svg('<g fill="#ff0000" transform="translate(10 5) scale(2)"><rect x="0" y="0" width="20" height="10" rx="3"/><circle cx="40" cy="20" r="5" stroke="blue" stroke-width="2" fill-opacity="0.5"/></g>'));
    expect(d).toMatchObject({ w: 200, h: 100 });
    expect(d.shapes).toMatchObject([
      { kind: "rect", cx: 30, cy: 15, w: 40, h: 20, round: 6, fill: { color: "#ff0000", opacity: 1 }, stroke: { width: 0 } },
      { kind: "ellipse", cx: 90, cy: 45, w: 20, h: 20, fill: { color: "#ff0000", opacity: 0.5 }, stroke: { color: "#0000ff", width: 4, opacity: 1 } },
    ]);
  });

  it("turns a rotated box into a path of its corners, in its own box", () => {
    const [s] = drawing(svg('<rect width="10" height="10" transform="rotate(45)"/>')).shapes;
    expect(s).toMatchObject({ kind: "path", open: false });
    expect(s!.w).toBeCloseTo(Math.SQRT2 * 10, 6);
    expect(s!.cx).toBeCloseTo(0, 6);
    expect(s!.cy).toBeCloseTo((Math.SQRT2 * 10) / 2, 6);
    near(s!.d!, [Math.SQRT2 * 5, 0, Math.SQRT2 * 10, Math.SQRT2 * 5, Math.SQRT2 * 5, Math.SQRT2 * 10, 0, Math.SQRT2 * 5]);
  });

  it("maps the view box into the drawing's size, uniformly and centred", () => {
    const d = drawing(svg('<rect x="0" y="0" width="10" height="10"/>', 'width="400" height="200" viewBox="0 0 10 10"'));
    expect(d.shapes[0]).toMatchObject({ kind: "rect", cx: 200, cy: 100, w: 200, h: 200 });
  });

  it("splits a path into its subpaths: relative moves, lines, closing, curves flattened", () => {
    const subs = pathSubpaths("M0 0 h10 v10 z m20 0 l5 5 C 30 10 35 10 40 5");
    expect(subs).toHaveLength(2);
    expect(subs[0]).toEqual({ pts: [0, 0, 10, 0, 10, 10], closed: true });
    expect(subs[1]!.closed).toBe(false);
    expect(subs[1]!.pts.slice(0, 4)).toEqual([20, 0, 25, 5]);
    near(subs[1]!.pts.slice(-2), [40, 5]);
    // A half-circle arc ends where it says and bulges by its radius.
    const arc = pathSubpaths("M0 0 A 5 5 0 0 1 10 0")[0]!.pts;
    near(arc.slice(-2), [10, 0]);
    expect(Math.min(...arc.filter((_, i) => i % 2 === 1))).toBeCloseTo(-5, 1);
  });

  it("leaves out what is hidden, unpainted, text, pictures and references", () => {
    const d = drawing(
      svg('<rect width="5" height="5" display="none"/><rect width="5" height="5" fill="none"/><text>hi</text><image href="http://example.com/a.png"/><use href="#a"/><defs><rect id="a" width="5" height="5"/></defs><polygon points="0,0 10,0 5,8" style="fill: #00ff00; opacity: .5"/>'),
    );
    expect(d.shapes).toHaveLength(1);
    expect(d.shapes[0]).toMatchObject({ kind: "path", open: false, fill: { color: "#00ff00", opacity: 0.5 } });
  });

  it.each([
    ["a file that is not XML", "not svg at all", "not_svg"],
    ["an XML file of another kind", "<html><body/></html>", "not_svg"],
    ["a drawing with only text", svg("<text>hi</text>"), "no_shapes"],
  ])("answers why for %s", (_n, text, want) => expect(readSvg(text)).toBe(want));

  it("takes the drawing's size from its shapes when it states none", () => {
    expect(drawing('<svg xmlns="http://www.w3.org/2000/svg"><rect x="10" y="10" width="30" height="20"/></svg>')).toMatchObject({ w: 40, h: 30 });
  });
});
