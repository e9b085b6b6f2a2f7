// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { assetUrl } from "../../core/media/assetUrl";
import { setLibraryIndex } from "../../core/media/refs";
import { normalizeDocument } from "../../core/model/normalize";
import { appStore } from "../../core/store";
import { makeSource, rehomeRow } from "./sourceOf";

describe("a row used by another object's editor", () => {
  it.each([
    ["another object's row moves home", { id: "m", homeId: "u2" }, "u1", true, "u1"],
    ["the object's own row stays", { id: "m", homeId: "u1" }, "u1", false, "u1"],
    ["a row with no home stays so", { id: "m" }, "u1", false, undefined],
    ["no edited object changes nothing", { id: "m", homeId: "u2" }, null, false, "u2"],
  ])("%s", (_what, row, objectId, moved, home) => {
    appStore.setState({ data: { ...normalizeDocument({}), media: [row, { id: "other", homeId: "u2" }] } });
    expect(rehomeRow("m", objectId)).toBe(moved);
    const media = appStore.getState().data!.media;
    expect(media.find((m) => m.id === "m")!.homeId).toBe(home);
    expect(media.find((m) => m.id === "other")!.homeId).toBe("u2");
  });
});

describe("a picture's source", () => {
  afterEach(() => vi.unstubAllGlobals());

  /** Pictures the page can load, by URL, with their natural size. */
  function pictures(sizes: Record<string, [number, number]>): void {
    vi.stubGlobal(
      "Image",
      class {
        src = "";
        naturalWidth = 0;
        naturalHeight = 0;
        async decode(): Promise<void> {
          const size = sizes[this.src];
          if (!size) throw new Error("not found");
          [this.naturalWidth, this.naturalHeight] = size;
        }
      },
    );
  }

  it.each([
    ["an outside file", { extPath: "/tmp/in/still.png" }, "/tmp/in/still.png", [1920, 1080], [1920, 1080]],
    ["a file that does not load", { extPath: "/tmp/in/gone.png" }, "/tmp/in/other.png", [10, 10], [0, 0]],
  ] as const)("of a row the import has just added (%s) records its size", async (_what, row, file, size, want) => {
    // The library's index is known and does not hold the new row yet.
    setLibraryIndex([]);
    const media = { id: "new-row", name: "still.png", type: "image/png", ...row };
    appStore.setState({ data: { ...normalizeDocument({}), media: [media] } });
    pictures({ [assetUrl(file)]: [...size] });
    const made = await makeSource(media);
    expect(made).toMatchObject({ kind: "still", mediaId: "new-row", w: want[0], h: want[1] });
  });
});
