// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import type { Rec } from "../model/types";

vi.mock("../bridge", () => ({ invoke: async () => null, listen: async () => () => undefined }));

const { followLibraryRows } = await import("./libraryIndex");
const { libraryFilePath, onRefChange } = await import("./refs");

function source(data: { media: Rec[] } | null) {
  const listeners = new Set<() => void>();
  const box = { data };
  return {
    set(next: { media: Rec[] }) {
      box.data = next;
      for (const l of [...listeners]) l();
    },
    getState: () => box,
    subscribe: (l: () => void) => (listeners.add(l), () => void listeners.delete(l)),
  };
}

describe("the library index follows the document's rows", () => {
  it("resolves a row of a document loaded after the start, and reloads a reference whose row moved its file", async () => {
    const store = source(null);
    const stop = followLibraryRows(store);
    // A reference asked for before the document is there waits for it.
    const early = libraryFilePath("m1");
    store.set({ media: [{ id: "m1", extPath: "/work/Генерации/a.png" }] });
    await expect(early).resolves.toBe("/work/Генерации/a.png");

    const reloads = vi.fn();
    const off = onRefChange("library://m1", reloads);
    store.set({ media: [{ id: "m1", extPath: "/work/Исходники/Картинки/a.png" }] });
    expect(reloads).toHaveBeenCalledTimes(1);
    await expect(libraryFilePath("m1")).resolves.toBe("/work/Исходники/Картинки/a.png");
    // Another change of the document that leaves the rows as they are reloads nothing.
    store.set({ media: [{ id: "m1", extPath: "/work/Исходники/Картинки/a.png" }] });
    expect(reloads).toHaveBeenCalledTimes(1);
    off();
    stop();
  });
});
