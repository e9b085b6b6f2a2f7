import { describe, expect, it, vi } from "vitest";
import { rehostWebPicture, webPictureName } from "./webPictures";

describe("web pictures", () => {
  it.each([
    ["https://example.test/pics/cat.photo.jpeg?x=1", "image/jpeg", "cat.photo.jpg"],
    ["http://example.test/logo", "image/svg+xml", "logo.svg"],
    ["https://example.test/", "image/webp", "image.webp"],
    ["https://example.test/%D0%BA%D0%BE%D1%82.png", "", "кот.png"],
  ])("names %s of type %j as %s", (url, mime, name) => {
    expect(webPictureName(url, mime)).toBe(name);
  });

  it("hands the downloaded bytes to the upload as a file and answers the stored address", async () => {
    const upload = vi.fn(async (_file: File) => "local-media://a.png");
    const fetched = vi.fn(async () => ({ data: btoa("PNGDATA"), mime: "image/png" }));
    expect(await rehostWebPicture("https://example.test/a.png", upload, fetched)).toBe("local-media://a.png");
    const file = upload.mock.calls[0]![0];
    expect([file.name, file.type, file.size]).toEqual(["a.png", "image/png", "PNGDATA".length]);
  });

  it("passes a failed download on and uploads nothing", async () => {
    const upload = vi.fn(async () => "x");
    await expect(rehostWebPicture("https://example.test/a.png", upload, () => Promise.reject(new Error("http:404")))).rejects.toThrow("http:404");
    expect(upload).not.toHaveBeenCalled();
  });
});
