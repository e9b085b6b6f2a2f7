import { describe, expect, it } from "vitest";
import { clockOf, durationControl, failureLines, fitAccepted, jobStatusWord, offeredRoles } from "./videoOptions";

describe("video options", () => {
  it.each([
    [[4, 5, 6, 7], { kind: "slider", min: 4, max: 7 }],
    [[7, 4, 6, 5, 5], { kind: "slider", min: 4, max: 7 }],
    [[5, 10], { kind: "list", values: [5, 10] }],
    [[4, 5, 6], { kind: "list", values: [4, 5, 6] }],
    [[4, 5, 7, 8], { kind: "list", values: [4, 5, 7, 8] }],
    [[1.5, 2.5, 3.5, 4.5], { kind: "list", values: [1.5, 2.5, 3.5, 4.5] }],
  ])("durations %j", (durations, want) => {
    expect(durationControl(durations)).toEqual(want);
  });

  it("replaces a stored value the variant does not accept by its first accepted one, and leaves the rest", () => {
    const accepted = { durations: [5, 10], resolutions: ["720p", "1080p"], aspects: ["16:9"], roles: ["first"] };
    expect(fitAccepted({ duration: 5, resolution: "4k", aspect: "16:9", frames: "last" }, accepted)).toEqual({ resolution: "720p", frames: "first" });
    expect(fitAccepted({ duration: 10 }, accepted)).toBeNull();
    // Nothing known yet: nothing is replaced.
    expect(fitAccepted({ resolution: "4k" }, {})).toBeNull();
    expect(fitAccepted(null, accepted)).toBeNull();
  });

  it("offers the listed frame roles, and both once a first and a last frame are taken", () => {
    expect([offeredRoles(["last", "first"]), offeredRoles(["first"]), offeredRoles([])]).toEqual([["first", "last", "both"], ["first"], []]);
  });
});

describe("the video job card", () => {
  it("names the job's state, counts minutes and seconds and spots a refusal over music rights", () => {
    expect(["queued", "completed", "failed", "processing"].map(jobStatusWord)).toEqual(["В очереди", "Готово", "Не получилось", "Считается"]);
    expect([clockOf(0), clockOf(65.9), clockOf(600)]).toEqual(["0:00", "1:05", "10:00"]);
    expect(failureLines("Rejected: COPYRIGHT in Audio Track")).toEqual(["Rejected: COPYRIGHT in Audio Track", "Похоже на фильтр авторских прав по звуку — попробуйте выключить звук."]);
    expect(failureLines("timeout")).toEqual(["timeout"]);
  });
});
