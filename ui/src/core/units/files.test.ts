// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({ backupMirror: vi.fn(), writeHome: vi.fn(), write: vi.fn(), readHome: vi.fn(), read: vi.fn() }));
vi.mock("../native/workFiles", () => ({ workFileApi: api }));

const { backupWorkFile, BACKUP_EVENT, readEntriesFor, writeUnitFile } = await import("./files");
const { defaultDocument } = await import("../model/defaults");
const { normalizeUnit } = await import("./unitRule");

const on = { unitBackupOn: true, unitBackupPath: "/backup" };

describe("work files", () => {
  it("copies one path at a time and once more when asked during a copy", async () => {
    let release!: () => void;
    api.backupMirror.mockImplementationOnce(() => new Promise((r) => (release = () => r("/backup/a.qnd")))).mockResolvedValueOnce(null);
    const seen: unknown[] = [];
    const listener = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener(BACKUP_EVENT, listener);
    const first = backupWorkFile("/w/a.qnd", on as never);
    void backupWorkFile("/w/a.qnd", on as never);
    void backupWorkFile("/w/a.qnd", on as never);
    release();
    await first;
    window.removeEventListener(BACKUP_EVENT, listener);
    expect(api.backupMirror).toHaveBeenCalledTimes(2);
    expect(seen).toMatchObject([{ path: "/backup/a.qnd", skipped: false, error: null }, { path: null, skipped: true }]);
    await backupWorkFile("/w/a.qnd", { unitBackupOn: true, unitBackupPath: "  " } as never);
    expect(api.backupMirror).toHaveBeenCalledTimes(2);
  });

  it("reads a home through the home command and a saved version as a plain work file", async () => {
    api.readHome.mockResolvedValue({});
    api.read.mockResolvedValue({});
    await readEntriesFor("/w/Лого/Лого.qnd");
    await readEntriesFor("/w/Лого/Сохранения/v1.qnd");
    expect(api.readHome).toHaveBeenCalledWith("/w/Лого", "/w/Лого/Лого.qnd", { bind: false });
    expect(api.read).toHaveBeenCalledWith("/w/Лого/Сохранения/v1.qnd");
  });

  it("writes its own file through the home and a version through the plain write", async () => {
    api.writeHome.mockResolvedValue("");
    api.write.mockResolvedValue(undefined);
    const unit = normalizeUnit({ id: "u", root: "/w/Лого", file: "/w/Лого/Лого.qnproject" });
    const doc = { ...defaultDocument(), units: [unit] };
    expect(await writeUnitFile(doc, unit)).toBe("/w/Лого/Лого.qnproject");
    expect(api.writeHome.mock.calls[0]!.slice(0, 2)).toEqual(["/w/Лого", "/w/Лого/Лого.qnproject"]);
    expect(await writeUnitFile(doc, unit, "/w/Лого/Сохранения/v2.qnd")).toBe("/w/Лого/Сохранения/v2.qnd");
    expect(api.write.mock.calls[0]![0]).toBe("/w/Лого/Сохранения/v2.qnd");
    expect(await writeUnitFile(doc, { ...unit, file: null })).toBeNull();
  });
});
