// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));

const { imageColorProfile, saveExportImage, linkExportImage, webImageFetch } = await import("./pictures");
const { viewCacheApi } = await import("./viewCache");
const { figmaApi } = await import("./figma");

beforeEach(() => {
  invoke.mockReset();
  invoke.mockResolvedValue(null);
});

describe("the picture wrappers", () => {
  it("send the keys the commands read", async () => {
    await webImageFetch("https://example.test/a.png");
    await saveExportImage("frame 001.png", "data:image/png;base64,AAAA");
    await linkExportImage("frame 001.png", "frame 002.png");
    await viewCacheApi.put("comp-1", 3, "abc", "/r/files/_export/c.mp4");
    await viewCacheApi.clear();
    await figmaApi.readMedia("/r/a.png");
    expect(invoke.mock.calls).toEqual([
      ["web_image_fetch", { url: "https://example.test/a.png" }],
      ["save_export_image", { name: "frame 001.png", base64Data: "data:image/png;base64,AAAA" }],
      ["link_export_image", { from: "frame 001.png", to: "frame 002.png" }],
      ["view_cache_put", { comp: "comp-1", index: 3, hash: "abc", src: "/r/files/_export/c.mp4", limitBytes: null }],
      ["view_cache_clear", { comp: null }],
      ["figma_read_media", { path: "/r/a.png", limit: null }],
    ]);
  });

  it("read a colour profile as false whenever the command fails", async () => {
    invoke.mockResolvedValueOnce(true);
    expect(await imageColorProfile("/a.png")).toBe(true);
    invoke.mockRejectedValueOnce("Command image_color_profile not found");
    expect(await imageColorProfile("/a.png")).toBe(false);
    invoke.mockResolvedValueOnce(null);
    expect(await imageColorProfile("/a.png")).toBe(false);
  });
});
