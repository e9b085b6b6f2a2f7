import { describe, expect, it } from "vitest";
import { compTc, formatTc, frameNumber, hoursTc, parseCompTc, parseTc } from "./timecode";

describe("time code", () => {
  it.each([
    [60, 29.97, true, false, "00:59;28"],
    [1800 / (30000 / 1001), 29.97, true, false, "01:00;02"],
    [600, 29.97, true, false, "10:00;00"],
    [60, 29.97, false, false, "01:00:00"],
    [60, 25, true, false, "01:00:00"],
    [-0.5, 25, false, false, "-00:00:12"],
    [3725.5, 25, false, false, "01:02:05:12"],
    [1.96, 25, false, true, "00:00:01:24"],
    [0, 59.94, true, true, "00:00:00;00"],
  ])("formats %s s at %s fps (drop %s, hours %s) as %s", (t, fps, df, hours, text) => {
    expect(formatTc(t, fps, df, hours)).toBe(text);
  });

  it("has an hours-always form without the leading zero, a frame number and the start time code", () => {
    expect(hoursTc(1.96, 25)).toBe("0:00:01:24");
    expect(frameNumber(1.96, 25)).toBe(49);
    expect(compTc(1, { fps: 25, tcStart: 3600 })).toBe("01:00:01:00");
    expect(compTc(1, { fps: 0 })).toBe("00:01:00");
  });

  it.each([
    ["01:00;02", 29.97, false, true, 1800 / (30000 / 1001)],
    ["10203", 25, false, false, 62.12],
    ["1:2", 25, false, false, 1.08],
    ["250", 25, true, false, 10],
    ["1:2:3:4:5", 25, false, false, 2 * 3600 + 3 * 60 + 4 + 5 / 25],
    ["1.2,3", 25, false, false, 62 + 3 / 25],
    ["abc", 25, false, false, null],
    ["1:2", 25, true, false, null],
    ["  ", 25, false, false, null],
    ["1::2", 25, false, false, null],
  ])("reads %j at %s fps (frames %s, drop %s)", (text, fps, frames, df, value) => {
    const v = parseTc(text, fps, frames, df);
    if (value === null) expect(v).toBeNull();
    else expect(v).toBeCloseTo(value, 9);
  });

  it("reads 01:00;02 back as frame 1800 and subtracts the start only from time codes", () => {
    expect(Math.round(parseTc("01:00;02", 29.97, false, true)! * 29.97)).toBe(1800);
    expect(parseCompTc("01:00:01:00", { fps: 25, tcStart: 3600 })).toBeCloseTo(1, 9);
    expect(parseCompTc("25", { fps: 25, tcStart: 3600 }, true)).toBe(1);
  });
});
