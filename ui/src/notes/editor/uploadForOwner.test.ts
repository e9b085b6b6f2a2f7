import { describe, expect, it, vi } from "vitest";
import { uploadForOwner, type UploadDeps } from "./uploadForOwner";

const MiB = 1024 * 1024;
const file = (name: string, type: string, size = 10) => {
  const f = new File(["x"], name, { type });
  Object.defineProperty(f, "size", { value: size });
  return f;
};
function deps(over: Partial<UploadDeps> = {}): UploadDeps {
  return {
    importFiles: vi.fn(async () => ({ rows: [], results: [] })),
    shrink: vi.fn(async () => null),
    saveFile: vi.fn(async () => "local-media://big.png"),
    saveDataUrl: vi.fn(async (url: string) => `stored:${url}`),
    toDataUrl: vi.fn(async (b: Blob) => `data:${b.type}`),
    ...over,
  };
}

describe("uploads into a page", () => {
  it("a page with an owner stores the file in the owner's library", async () => {
    const d = deps({ importFiles: vi.fn(async () => ({ rows: [{ id: "row1" }], results: [] })) });
    await expect(uploadForOwner({ id: "t" }, d)(file("a.pdf", "application/pdf"))).resolves.toBe("library://row1");
  });

  it.each([
    ["over 16 MiB through the upload channel", 17 * MiB, null, "local-media://big.png"],
    ["a picture that needs shrinking is stored shrunk", 3 * MiB, new Blob(["y"], { type: "image/jpeg" }), "stored:data:image/jpeg"],
    ["a small picture unchanged", 100, null, "stored:data:image/png"],
  ])("a picture of a free page: %s", async (_name, size, shrunk, url) => {
    const d = deps({ shrink: vi.fn(async () => shrunk) });
    await expect(uploadForOwner(null, d)(file("p.png", "image/png", size))).resolves.toBe(url);
    expect(d.saveFile).toHaveBeenCalledTimes(size > 16 * MiB ? 1 : 0);
  });

  it.each([
    ["a free page and a non-picture", null, deps(), "у этой страницы нет папки документа, сюда можно вставить только картинку"],
    ["a failed import keeps its reason", { id: "t" }, deps({ importFiles: vi.fn(async () => ({ rows: [], results: [{ error: "диск полон" }] })) }), "файл не сохранился — диск полон"],
    ["a thrown import keeps its reason", { id: "t" }, deps({ importFiles: vi.fn(async () => Promise.reject(new Error("нет доступа"))) }), "файл не сохранился — нет доступа"],
    ["an import without a row or reason", { id: "t" }, deps(), "файл не удалось сохранить в медиатеку"],
  ])("fails for %s", async (_name, owner, d, why) => {
    await expect(uploadForOwner(owner, d)(file("a.zip", "application/zip"))).rejects.toThrow(why);
  });
});
