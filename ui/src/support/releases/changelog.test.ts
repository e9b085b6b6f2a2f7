import { describe, expect, it } from "vitest";
import { builtInReleases, readChangelog } from "./changelog";
import { versionCompare } from "./versions";

describe("readChangelog", () => {
  it("reads unknown kinds as improvements, drops items without text and releases left empty", () => {
    const read = readChangelog([
      {
        version: "0.9.296",
        date: "2026-10-14",
        notes: [
          { type: "security", text: "Ключи проверяются", text_en: "  " },
          { type: "new", text: "   ", text_en: "Blank Russian" },
          { type: "fixed", text: "Падение при старте", text_en: " Crash at start " },
        ],
      },
      { version: "0.9.295", date: "2026-10-13", notes: [{ type: "new", text: "" }] },
      { version: "  ", date: "2026-10-12", notes: [{ type: "new", text: "Без версии" }] },
      "not a release",
    ]);
    expect(read).toEqual([
      {
        version: "0.9.296",
        date: "2026-10-14",
        notes: [
          { type: "improved", text: "Ключи проверяются" },
          { type: "fixed", text: "Падение при старте", textEn: "Crash at start" },
        ],
      },
    ]);
  });

  it("the built-in log holds the running version, newest first, every item in both languages", () => {
    const log = builtInReleases();
    expect(log[0]?.version).toBe("0.9.296");
    for (let i = 1; i < log.length; i++) expect(versionCompare(log[i - 1]!.version, log[i]!.version)).toBe(1);
    for (const item of log.flatMap((r) => r.notes)) expect(item.textEn).toBeTruthy();
  });
});
