// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";

vi.mock("../../core/bridge", () => ({ listen: async () => () => undefined }));
const { OUTSIDE_DROP_EVENT, routeOutsideDrop } = await import("./outsideDrop");

describe("routeOutsideDrop", () => {
  it.each([
    ["a drop on a zone's child goes to the zone", { paths: ["/d/a.mp4", ""], x: 10, y: 20 }, "inner", true, ["/d/a.mp4"]],
    ["a drop outside every zone goes nowhere", { paths: ["/d/a.mp4"], x: 10, y: 20 }, "bare", false, null],
    ["no paths", { paths: [], x: 10, y: 20 }, "inner", false, null],
    ["no point", { paths: ["/d/a.mp4"] }, "inner", false, null],
    ["not a drop at all", null, "inner", false, null],
  ])("%s", (_, payload, under, routed, got) => {
    document.body.innerHTML = `<div data-outside-drop id="zone"><span id="inner"></span></div><span id="bare"></span>`;
    const seen: unknown[] = [];
    document.getElementById("zone")!.addEventListener(OUTSIDE_DROP_EVENT, (e) => seen.push((e as CustomEvent).detail));
    document.elementFromPoint = () => document.getElementById(under);
    expect(routeOutsideDrop(payload)).toBe(routed);
    expect(seen).toEqual(got ? [{ paths: got, x: 10, y: 20 }] : []);
  });
});
