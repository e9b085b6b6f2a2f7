import { describe, expect, it, vi } from "vitest";
import { readElementDrop } from "./elementDrop";

const rows: Record<string, { name: string; mime?: string }> = { a: { name: "кот.png" }, b: { name: "ролик.mp4" }, c: { name: "без имени", mime: "image/webp" } };
vi.mock("../../core/media/refs", () => ({ libraryEntry: (id: string) => rows[id] }));

const data = (types: Record<string, string>, files: File[] = []) => ({ types: [...Object.keys(types), ...(files.length ? ["Files"] : [])], get: (t: string) => types[t] ?? "", files });

describe("a drop onto an elements node", () => {
  it("takes the library pictures and leaves other rows out", async () => {
    expect(await readElementDrop(data({ "application/x-qnm-media-multi": "a b c" }), {})).toEqual([{ mediaId: "a" }, { mediaId: "c" }]);
    expect(await readElementDrop(data({ "application/x-qnm-media": "b" }), {})).toEqual([]);
  });

  it("imports picture files and paths into the library first, keeping their names for the elements", async () => {
    const library = vi.fn(async (files: readonly File[]) => files.map((f) => `id-${f.name}`));
    const files = [new File(["x"], "ёлка.jpg", { type: "image/jpeg" }), new File(["x"], "notes.txt", { type: "text/plain" })];
    expect(await readElementDrop(data({}, files), { library })).toEqual([{ mediaId: "id-ёлка.jpg", fileName: "ёлка.jpg" }]);
    expect(library).toHaveBeenCalledWith([files[0]]);
    const path = vi.fn(async () => "p1");
    expect(await readElementDrop(data({ "application/x-qnm-disk-path": "/w/Исходники/фон.png" }), { path })).toEqual([{ mediaId: "p1", fileName: "фон.png" }]);
    expect(await readElementDrop(data({ "application/x-qnm-disk-path": "/w/a.mov" }), { path })).toEqual([]);
    await expect(readElementDrop(data({}, files), { library: async () => Promise.reject(new Error("Диск полон")) })).rejects.toThrow("Диск полон");
  });
});
