import { describe, expect, it } from "vitest";
import { releasesBetween, versionCompare } from "./versions";

describe("versionCompare", () => {
  it.each([
    ["0.9.296", "0.9.296-beta.1", 0],
    ["1.0", "1.0.0", 0],
    ["0.10.0", "0.9.296", 1],
    ["0.9.280", "0.9.296", -1],
    ["1.0.0.1", "1.0.0", 1],
    ["v2", "0.0.1", -1], // a part without leading digits counts 0
    ["", "0.0.0", 0],
  ])("%j against %j is %i", (a, b, want) => {
    expect(versionCompare(a, b)).toBe(want);
    expect(versionCompare(b, a)).toBe(-want || 0);
  });
});

describe("releasesBetween", () => {
  const list = ["0.9.300", "0.9.296", "0.9.290", "0.9.280"].map((version) => ({ version }));
  it.each([
    ["no seen version: the current release only", "", ["0.9.296"]],
    ["seen equal to current: none", "0.9.296", []],
    ["seen newer than current: none", "0.9.299", []],
    ["seen older: the releases after it, none beyond current", "0.9.280", ["0.9.296", "0.9.290"]],
  ])("%s", (_, seen, want) => {
    expect(releasesBetween(seen, "0.9.296", list).map((r) => r.version)).toEqual(want);
  });
});
