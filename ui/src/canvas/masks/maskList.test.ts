import { describe, expect, it } from "vitest";
import { maskSummary, modeAllowed, moveMask, patchMask, renameMask } from "./maskList";

const rect = { id: "a", kind: "rect", nodes: [], mode: "add", feather: 0, expand: 0, round: 0, on: true, trk: 50 };
const open = { id: "o", kind: "pen", nodes: [], mode: "none", open: true, feather: 0, expand: 0, round: 0, on: true };

describe("the mask list's edits", () => {
  it.each([
    [{ feather: 0, mode: "sub" }, "Вычитание"],
    [{ feather: 0, mode: "genfill" }, "Генеративная заливка"],
    [{ feather: 12.6, mode: "add" }, "растушёвка 13"],
    [{ feather: 0.4, mode: "int" }, "растушёвка 0"],
  ] as const)("sums up %o as %s", (m, text) => {
    expect(maskSummary(m)).toBe(text);
  });

  it("keeps an open outline at no mode, and lets a closed one take any", () => {
    expect((["add", "sub", "int", "genfill"] as const).filter((m) => modeAllowed({ open: true }, m))).toEqual([]);
    expect(modeAllowed({ open: true }, "none")).toBe(true);
    const list = [rect, open];
    expect(patchMask(list, 1, { mode: "add" })).toBe(list);
    expect(patchMask(list, 0, { mode: "genfill" })[0]).toEqual({ ...rect, mode: "genfill" });
  });

  it("holds values in their ranges, feather to a tenth, and keeps fields it does not touch", () => {
    const list = [rect];
    expect(patchMask(list, 0, { feather: 12.345, expand: -900, round: -3 })[0]).toEqual({ ...rect, feather: 12.3, expand: -400, round: 0 });
    expect(patchMask(list, 0, { feather: 5000, expand: 401, round: 801 })[0]).toMatchObject({ feather: 800, expand: 400, round: 800, trk: 50 });
    expect(patchMask(list, 0, { feather: Number.NaN })).toBe(list);
    expect(patchMask(list, 3, { on: false })).toBe(list);
  });

  it("renames with the trimmed text, and an empty name gives the default back", () => {
    const named = renameMask([rect, open], 0, "  Небо ");
    expect(named).toEqual([{ ...rect, name: "Небо" }, open]);
    expect(renameMask(named, 0, "   ")).toEqual([rect, open]);
  });

  it("moves a row into the place of the one it is let go on, both ways", () => {
    const list = ["a", "b", "c", "d"];
    expect(moveMask(list, 0, 3)).toEqual(["b", "c", "d", "a"]);
    expect(moveMask(list, 3, 0)).toEqual(["d", "a", "b", "c"]);
    expect(moveMask(list, 1, 2)).toEqual(["a", "c", "b", "d"]);
    expect(moveMask(list, 2, 2)).toBe(list);
    expect(moveMask(list, 1, 9)).toBe(list);
  });
});
