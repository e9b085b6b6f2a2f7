import { describe, expect, it } from "vitest";
import type { DownloadEntry } from "../../core/downloads";
import { landing } from "./ModelManager";

const entry = (over: Partial<DownloadEntry>): DownloadEntry => ({ id: "m", label: "M", done: 1, total: 1, file: "w.bin", ratio: 1, error: null, note: "", finished: true, at: 1000, ...over });

describe("a finished install before the list is read again", () => {
  it.each([
    ["finished after the list was asked, the list still says missing", entry({}), "missing", 900, true],
    ["the list was asked after the finish", entry({}), "missing", 1100, false],
    ["the list already says ready", entry({}), "ready", 900, false],
    ["the install failed", entry({ error: "сеть" }), "missing", 900, false],
    ["still running", entry({ finished: false }), "missing", 900, false],
    ["no download at all", undefined, "missing", 0, false],
  ])("%s", (_name, e, state, listedAt, shown) => {
    expect(landing(e, state, listedAt)).toBe(shown);
  });
});
