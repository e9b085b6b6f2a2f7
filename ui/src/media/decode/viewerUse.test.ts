import { describe, expect, it } from "vitest";
import { WcModeClock, wcNoteOf } from "./viewerUse";
import type { ProxyRecord, WcAnswer } from "./wcPool";

describe("mode of a drawn frame", () => {
  it("scrubs while the time keeps moving and turns exact once it rests", () => {
    const clock = new WcModeClock();
    const seq: [boolean, number, number][] = [
      [false, 1, 0], // a single move: exact
      [false, 2, 1000],
      [false, 2.1, 1100], // moved again within 200 ms
      [false, 2.2, 1250],
      [false, 2.2, 1300], // resting, but just after a move
      [false, 2.2, 1500], // rested long enough
      [true, 2.3, 1510],
      [true, 2.3, 1520],
    ];
    expect(seq.map(([playing, t, now]) => clock.mode(playing, t, now))).toEqual(["exact", "exact", "scrub", "scrub", "scrub", "exact", "play", "play"]);
  });
});

describe("the note", () => {
  const proxy = (status: ProxyRecord["status"], ratio = 0): ProxyRecord => ({ status, ratio, url: null, path: null, error: "", kind: "view" });
  const legacy = (p: ProxyRecord | null): WcAnswer => ({ legacy: true, why: "x", proxy: p, route: "proxy" });
  const frame = (onProxy: boolean): WcAnswer => ({ handle: 1, w: 1, h: 1, exact: false, final: true, p: 0, route: "proxy-scrub", onProxy, proxy: null });
  it.each([
    ["nothing", [frame(false), null, legacy(null)], null],
    ["a proxy shown", [frame(true)], { key: "ed.wc_on_proxy" }],
    ["a failed proxy before a shown one", [frame(true), legacy(proxy("failed"))], { key: "ed.wc_proxy_failed" }],
    ["a build in progress first", [legacy(proxy("failed")), legacy(proxy("building", 0.426)), frame(true)], { key: "ed.wc_proxy_building", v0: 43 }],
  ])("%s", (_name, answers, note) => expect(wcNoteOf(answers)).toEqual(note));
});
