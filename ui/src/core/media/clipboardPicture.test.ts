import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a), listen: async () => () => undefined }));
const { clipboardPicture } = await import("./clipboardPicture");

let paths: string[] = [];
beforeEach(() => {
  paths = [];
  invoke.mockReset();
  invoke.mockImplementation(async (cmd: string, args: { path?: string }) => {
    if (cmd === "plugin:clipboard-manager|read_image") throw "no image on the clipboard";
    if (cmd === "read_clipboard_file_paths") return paths;
    if (cmd === "read_clipboard_image_file") return btoa(`bytes of ${args.path}`);
    return null;
  });
});

describe("the clipboard picture", () => {
  it("without a clipboard picture takes the first copied picture file, typed by its extension", async () => {
    paths = ["/a/notes.txt", "/a/Shot.JPG", "/a/b.png"];
    const file = await clipboardPicture();
    expect(file).toMatchObject({ name: "clipboard.jpg", type: "image/jpeg", size: "bytes of /a/Shot.JPG".length });
    expect(invoke).toHaveBeenCalledWith("read_clipboard_image_file", { path: "/a/Shot.JPG" });
  });

  it("answers nothing when neither a picture nor a picture file is there", async () => {
    paths = ["/a/notes.txt"];
    expect(await clipboardPicture()).toBeNull();
    expect(invoke).not.toHaveBeenCalledWith("read_clipboard_image_file", expect.anything());
  });
});
