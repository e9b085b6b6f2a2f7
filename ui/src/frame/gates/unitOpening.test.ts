import { describe, expect, it, vi } from "vitest";

const exists = vi.hoisted(() => vi.fn(async (paths: string[]) => paths.map((p) => p.startsWith("/new/"))));
vi.mock("../../core/native/storage", () => ({ storageApi: { pathsExist: exists } }));

const { relinkLoaded } = await import("./unitOpening");
const { defaultDocument } = await import("../../core/model/defaults");

describe("relinking an opened work file", () => {
  it("points its media and review files at the folder it was opened from", async () => {
    const loaded = {
      unit: { id: "u", root: "/new/Лого" },
      pages: [],
      media: [{ id: "m", extPath: "/old/Лого/media/a.png", homeId: "u" }],
      reviews: [{ id: "r", unitId: "u", versions: [{ src: "/old/Лого/Фидбек/v1.mp4" }] }],
      elementSets: null,
    };
    const out = await relinkLoaded(defaultDocument(), loaded);
    expect(out.media[0]!.extPath).toBe("/new/Лого/media/a.png");
    expect((out.reviews[0]!.versions as Array<{ src: string }>)[0]!.src).toBe("/new/Лого/Фидбек/v1.mp4");
  });
});
