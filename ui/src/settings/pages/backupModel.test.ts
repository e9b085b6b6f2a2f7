import { describe, expect, it } from "vitest";
import { extBackupLine, lastCopyLine, unitBackupLine } from "./backupModel";

describe("external backup line", () => {
  it("counts the backups only when the folder could be listed", () => {
    const s = { extBackupPath: "/mnt/b" };
    expect(extBackupLine(s, 3)).toEqual({ text: "Папка: /mnt/b · снимков ещё не было · всего 3", danger: false });
    expect(extBackupLine(s, null).text).toBe("Папка: /mnt/b · снимков ещё не было");
    expect(extBackupLine({}, 3)).toEqual({ text: "Папка не задана — внешних копий нет.", danger: true });
  });
});

describe("backup folder of task saves", () => {
  it.each([
    [{ unitBackupOn: true }, "Папка не задана — копий не делается.", true],
    [{ unitBackupOn: false }, "Папка не задана — копий не делается.", false],
    [{ unitBackupOn: false, unitBackupPath: "/mnt/c" }, "Папка: /mnt/c (дублирование выключено)", false],
    [{ unitBackupOn: true, unitBackupPath: "/mnt/c" }, "Папка: /mnt/c", false],
  ])("%j", (settings, text, danger) => expect(unitBackupLine(settings)).toEqual({ text, danger }));

  it("the last copy says failed, skipped or where it went", () => {
    const at = "2026-01-01T00:00:00Z";
    expect(lastCopyLine(null)).toBeNull();
    expect(lastCopyLine({ at, path: null, skipped: false, error: "нет места" })).toEqual({ text: "Последняя копия не удалась: нет места", danger: true });
    expect(lastCopyLine({ at, path: null, skipped: true, error: null })?.text).toMatch(/^Последняя копия пропущена/);
    expect(lastCopyLine({ at, path: "/mnt/c/a.qnproject", skipped: false, error: null })?.text).toBe("Последняя копия: /mnt/c/a.qnproject");
  });
});
