// @vitest-environment node
import { describe, expect, it } from "vitest";
import { collectSummary } from "./collect";

describe("collectSummary", () => {
  it.each([
    [{ copied: 3, failed: [], renamed: 0 }, "Собрано файлов: 3"],
    [{ copied: 3, failed: [], renamed: 2 }, "Собрано файлов: 3 · под другим именем: 2"],
    [{ copied: 1, failed: [{ src: "/a/fifo", reason: "не файл" }], renamed: 1 }, "Собрано файлов: 1 · под другим именем: 1 · не скопировалось: 1"],
  ])("names what was packed, renamed and left out", (o, text) => {
    expect(collectSummary({ path: "/out.zip", cancelled: false, ...o } as never)).toBe(text);
  });
});
