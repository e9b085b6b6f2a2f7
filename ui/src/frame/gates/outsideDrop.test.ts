// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";

vi.mock("../../core/bridge", () => ({ listen: async () => () => undefined }));
const { OUTSIDE_DROP_EVENT, routeOutsideDrop } = await import("./outsideDrop");

describe("routeOutsideDrop", () => {
  it.each([
    ["a drop on a zone's child goes to the zone", { paths: ["/d/a.mp4", ""], x: 10, y: 20 }, "inner", true, ["/d/a.mp4"], false],
    ["a drop on an overlay over the zone goes to the zone", { paths: ["/d/a.mp4"], x: 10, y: 20 }, "over", true, ["/d/a.mp4"], false],
    ["a drop outside every zone is played to the element there", { paths: ["/d/a.mp4"], x: 10, y: 20 }, "bare", false, null, true],
    ["no paths", { paths: [], x: 10, y: 20 }, "inner", false, null, false],
    ["no point", { paths: ["/d/a.mp4"] }, "inner", false, null, false],
    ["not a drop at all", null, "inner", false, null, false],
  ])("%s", (_, payload, under, routed, got, replayed) => {
    document.body.innerHTML = `<div data-outside-drop id="zone"><span id="inner"></span></div><span id="bare"></span><div id="over"></div>`;
    const seen: unknown[] = [];
    document.getElementById("zone")!.addEventListener(OUTSIDE_DROP_EVENT, (e) => seen.push((e as CustomEvent).detail));
    const stack = under === "over" ? ["over", "inner"] : [under];
    document.elementsFromPoint = () => stack.map((id) => document.getElementById(id)!);
    const played: unknown[] = [];
    expect(routeOutsideDrop(payload, document, async (drop) => void played.push(drop))).toBe(routed);
    expect(seen).toEqual(got ? [{ paths: got, x: 10, y: 20 }] : []);
    expect(played).toEqual(replayed ? [{ paths: ["/d/a.mp4"], x: 10, y: 20 }] : []);
  });
});
