import { describe, expect, it } from "vitest";
import { micConstraints, micDbOf, withMicDb } from "./mic";

describe("microphone gain lookup", () => {
  const map = { "dev-1": { db: 6, label: "USB" }, default: { db: 3, label: "System" }, "dev-2": { db: 40.4, label: "Loud" }, "dev-3": { db: -5, label: "Neg" } };
  it.each([
    ["by device id", "dev-1", null, 6],
    ["the default device without an id", null, null, 3],
    ["by label when the id changed", "dev-new", "USB", 6],
    ["0 for an unknown device", "dev-x", "Other", 0],
    ["clamped to 20", "dev-2", null, 20],
    ["clamped to 0", "dev-3", null, 0],
  ])("%s", (_what, id, label, want) => {
    expect(micDbOf(map, id, label)).toBe(want);
  });

  it("reads junk as 0 and stores {db, label}, removing the entry at 0", () => {
    expect(micDbOf(null, "a")).toBe(0);
    expect(micDbOf({ a: { db: "9" } }, "a")).toBe(0);
    expect(withMicDb(map, "dev-9", "New", 7.6)["dev-9"]).toEqual({ db: 8, label: "New" });
    expect("dev-1" in withMicDb(map, "dev-1", "USB", 0)).toBe(false);
    expect(withMicDb(undefined, null, "System", 2)).toEqual({ default: { db: 2, label: "System" } });
  });

  it.each([
    ["voice", "d", 0, { deviceId: { exact: "d" }, echoCancellation: true, noiseSuppression: true, autoGainControl: true }],
    ["voice", null, 6, { echoCancellation: true, noiseSuppression: true, autoGainControl: false }],
    ["raw", null, 0, { echoCancellation: false, noiseSuppression: false, autoGainControl: false }],
  ] as const)("constraints for %s, device %s, %i dB", (processing, id, db, want) => {
    expect(micConstraints(processing, id, db)).toEqual(want);
  });
});
