import { describe, expect, it } from "vitest";
import { finishDraft, moveDraft, noteToJoin, penOf, pinShape, startDraft } from "./drawing";
import { followAction } from "./answerFollow";
import { nextStatus } from "./noteStatus";
import { FIT_VIEW, fitScale, wheelView, zoomAbout, ZOOM_MAX, ZOOM_MIN } from "./stageView";
import { rulerStep, rulerTicks, snapMarks, snapTime, tickLabel } from "./timelineScale";
import { backStep, neighbourNote, stepTime } from "./transportMath";
import { rulerTickStep } from "./Guides";

describe("the timeline", () => {
  // 100 px a second: 7 px is 0.07 s.
  const marks = snapMarks(10, [{ t: 3 }], [6]);
  it.each([
    ["within 7 px of a note", 3.05, false, 3],
    ["Alt: no snapping to a note 3 px away", 3.03, true, 3.03],
    ["8 px from a note", 3.08, false, 3.08],
    ["to a cut", 5.94, false, 6],
    ["to the start", 0.06, false, 0],
    ["to the end", 9.95, false, 10],
    ["the nearer of two marks", 5.96, false, 6],
  ])("%s", (_, t, alt, want) => {
    expect(snapTime(t, marks, 100, alt)).toBe(want);
  });

  it.each([
    [2000, 0.05, "0:00.05"],
    [96, 1, "0:01"],
    [10, 10, "0:10"],
    [0.05, 1800, "30:00"],
  ])("at %d px a second the ruler steps by %d s", (pps, step, label) => {
    expect(rulerStep(pps)).toBe(step);
    expect(tickLabel(step, step)).toBe(label);
  });

  it("labels the major ticks and puts four minor ones between", () => {
    const ticks = rulerTicks(3, 100);
    expect(ticks.filter((k) => k.major).map((k) => k.label)).toEqual(["0:00", "0:01", "0:02", "0:03"]);
    expect(ticks.length).toBe(16);
  });
});

describe("the stage view", () => {
  const at = { x: 0, y: 0 };
  it.each([
    ["one notch in", { deltaY: -100, wheelDeltaY: 120 }, 1.15],
    ["a line-mode notch out", { deltaY: 3, deltaMode: 1 }, 1 / 1.15],
    ["a page-mode notch in", { deltaY: -1, deltaMode: 2 }, 1.15],
  ])("%s zooms by 1.15", (_, e, z) => {
    expect(wheelView(FIT_VIEW, e, at).z).toBeCloseTo(z, 9);
  });

  it("stays within 0.2 and 16, keeps the point under the pointer, and pans on a horizontal wheel", () => {
    let v = FIT_VIEW;
    for (let i = 0; i < 40; i += 1) v = zoomAbout(v, 1.15, { x: 50, y: 20 });
    expect(v.z).toBe(ZOOM_MAX);
    for (let i = 0; i < 80; i += 1) v = zoomAbout(v, 1 / 1.15, at);
    expect(v.z).toBe(ZOOM_MIN);
    const z2 = zoomAbout(FIT_VIEW, 2, { x: 100, y: 0 });
    expect([z2.x, z2.y]).toEqual([-100, 0]);
    expect(wheelView(FIT_VIEW, { deltaX: 30, deltaY: 0 }, at)).toEqual({ z: 1, x: -30, y: 0 });
  });

  it("fits the frame into the stage less the rulers' room", () => {
    expect(fitScale({ w: 1000, h: 1000 }, { w: 1920, h: 1080 }, false)).toBeCloseTo(1000 / 1920);
    expect(fitScale({ w: 980, h: 1000 }, { w: 960, h: 540 }, true)).toBe(1);
  });

  it("steps the rulers for at least 90 screen pixels", () => {
    expect([rulerTickStep(1), rulerTickStep(0.5), rulerTickStep(0.05)]).toEqual([100, 200, 2000]);
  });
});

describe("the transport", () => {
  it("steps by frames, stops at the ends, and plays backwards in steps of at most 0.25 s", () => {
    expect(stepTime(1, 0.04, 10)).toBe(1.04);
    expect(stepTime(0.02, -0.04, 10)).toBe(0);
    expect(stepTime(9.99, 1, 10)).toBe(10);
    expect(backStep(1, 0.016)).toEqual({ t: 0.984, done: false });
    expect(backStep(1, 2)).toEqual({ t: 0.75, done: false });
    expect(backStep(0.1, 0.2)).toEqual({ t: 0, done: true });
  });

  it("skips the notes within 0.02 s of the current time", () => {
    const times = [1, 2, 2.01, 5];
    expect(neighbourNote(times, 2, 1)).toBe(5);
    expect(neighbourNote(times, 2.01, -1)).toBe(1);
    expect(neighbourNote(times, 5, 1)).toBeNull();
  });
});

describe("drawing", () => {
  const pen = penOf({ color: "#5ED17C", w: 4, bw: 30, hard: 0.5, op: 0.5, blend: "multiply" });
  it.each([
    ["0.01 s after the selected note joins it", 1.01, "n"],
    ["0.03 s after it starts a new note", 1.03, null],
  ])("a stroke %s", (_, t, want) => {
    expect(noteToJoin({ id: "n", t: 1 }, t)).toBe(want);
    expect(noteToJoin(null, t)).toBeNull();
  });

  it("drops a line whose end moved less than 0.004 both ways, keeps a pin and a brush dot", () => {
    const moved = (dx: number, dy: number) => finishDraft(moveDraft(startDraft("line", pen, [0.5, 0.5])!, [0.5 + dx, 0.5 + dy]));
    expect(moved(0.003, 0.003)).toBeNull();
    expect(moved(0.003, 0.005)).toMatchObject({ kind: "line", pts: [[0.5, 0.5], [0.503, 0.505]], w: 4, color: "#5ED17C" });
    expect(pinShape(pen, [0.2, 0.2])).toMatchObject({ kind: "pin", pts: [[0.2, 0.2]] });
    expect(finishDraft(startDraft("brush", pen, [0.1, 0.1])!)).toMatchObject({ kind: "brush", pts: [[0.1, 0.1], [0.1, 0.1]], w: 30, hard: 0.5, blend: "multiply" });
    expect(finishDraft(moveDraft(startDraft("rect", pen, [0.1, 0.1])!, [0.3, 0.3]))).not.toHaveProperty("blend");
  });

  it("reads the stored pen within its ranges", () => {
    expect(penOf({ w: 999, op: 0, blend: "plus", color: "" })).toEqual({ color: "#FF4D4D", w: 64, bw: 24, size: 24, hard: 0.8, op: 0.05, blend: "normal" });
  });
});

describe("note statuses", () => {
  it("cycle open → doing → done → argued → open", () => {
    const seen = ["open"];
    for (let i = 0; i < 4; i += 1) seen.push(nextStatus(seen.at(-1) as "open"));
    expect(seen).toEqual(["open", "doing", "done", "argued", "open"]);
  });
});

describe("following an answer's playback", () => {
  it.each([
    ["a playing sample starts a paused video, seeking when more than 0.05 s off", { playing: true, sec: 2 }, { paused: true, currentTime: 1.9 }, { seek: 2, play: true, rate: 1 }],
    ["… and without a seek when near", { playing: true, sec: 2 }, { paused: true, currentTime: 1.97 }, { seek: null, play: true, rate: 1 }],
    ["a drift above 0.3 s is sought", { playing: true, sec: 2 }, { paused: false, currentTime: 2.31 }, { seek: 2, play: true, rate: 1 }],
    ["a video ahead by 0.1 s plays slower", { playing: true, sec: 2 }, { paused: false, currentTime: 2.1 }, { seek: null, play: true, rate: 0.92 }],
    ["a video behind by 0.05 s plays faster", { playing: true, sec: 2 }, { paused: false, currentTime: 1.95 }, { seek: null, play: true, rate: 1.08 }],
    ["a drift below 0.03 s is left", { playing: true, sec: 2 }, { paused: false, currentTime: 2.02 }, { seek: null, play: true, rate: 1 }],
    ["a stopped sample pauses where it was", { playing: false, sec: 2 }, { paused: false, currentTime: 2.02 }, { seek: null, play: false, rate: 1 }],
    ["… seeking when more than 0.03 s off", { playing: false, sec: 2 }, { paused: true, currentTime: 2.5 }, { seek: 2, play: false, rate: 1 }],
  ])("%s", (_, s, el, want) => {
    expect(followAction({ ...s, ver: 1 }, el)).toEqual(want);
  });
});
