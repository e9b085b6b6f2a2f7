import { describe, expect, it } from "vitest";
import { cleanFileName } from "./cleanFileName";
import { previewPath } from "./NewProjectDialog";

describe("cleanFileName", () => {
  // The native side's own cases, and what a pasted name may hold.
  it.each([
    ["a/b:c", "a_b_c"],
    ["  Имя.  ", "Имя"],
    ["Имя. .", "Имя. "],
    ["\tX", "_X"],
    ["...", "Задача"],
    ["   ", "Задача"],
    ["", "Задача"],
    ["«Заказ» №5", "«Заказ» №5"],
    ['a"*<>?\\|b', "a_______b"],
    ["\u00a0x\u3000", "x"],
    ["line\nbreak", "line_break"],
    ["Тизер: «Весна»/../*?", "Тизер_ «Весна»_..___"],
    // White space by Unicode's table, not JavaScript's.
    ["\uFEFFРолик", "\uFEFFРолик"],
    ["\u0085Ролик", "Ролик"],
    // Windows device names, judged and mended before the first dot.
    ["con.txt", "con_.txt"],
    [" Aux ", "Aux_"],
    ["lpt9.a.b", "lpt9_.a.b"],
    ["Com\u00B3", "Com\u00B3_"],
    ["nul .txt", "nul _.txt"],
    ["com0.txt", "com0.txt"],
    ["nulls", "nulls"],
  ])("%j becomes %j", (text, cleaned) => {
    expect(cleanFileName(text)).toBe(cleaned);
  });

  it("is what the preview shows in both parts of the path", () => {
    const name = "Тизер: «Весна»/../*?";
    expect(previewPath("/home/u/QN Veduzade", null, name)).toBe("/home/u/QN Veduzade/Тизер_ «Весна»_..___/Тизер_ «Весна»_..___.qnd");
    expect(previewPath("/home/u/QN Veduzade", "Тизер_ «Весна»_..___ (2)", name)).toBe(
      "/home/u/QN Veduzade/Тизер_ «Весна»_..___ (2)/Тизер_ «Весна»_..___.qnd",
    );
  });
});
