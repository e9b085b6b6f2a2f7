import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: { cmd: string; args: Record<string, unknown> }[] = [];
vi.mock("../../core/bridge", () => ({
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    if (cmd === "save_media") return `h${calls.length}.${String(args.ext)}`;
    if (cmd === "get_media_path") return `/root/media/${String(args.relpath)}`;
    throw new Error(`unexpected ${cmd}`);
  },
}));
const { MAX_FILES, pictureWarning, storeFiles, withAttachments, withFiles } = await import("./attachments");
const { modelById, seeingAlternative } = await import("../models");

beforeEach(() => {
  calls.length = 0;
});

describe("pasted and dropped files", () => {
  it("stores a pasted screenshot under its bytes and attaches it by the pasted item's name", async () => {
    const shot = new File([new Uint8Array([137, 80, 78, 71])], "image.png", { type: "image/png" });
    // The clipboard offers the same picture twice: as a file and as an image item.
    const [only, ...rest] = await storeFiles([shot, new File([new Uint8Array([137, 80, 78, 71])], "image.png", { type: "image/png" })], MAX_FILES);
    expect(rest).toEqual([]);
    expect(only).toMatchObject({ name: "image.png", kind: "image", path: "/root/media/h1.png" });
    expect(calls.map((c) => c.cmd)).toEqual(["save_media", "get_media_path"]);
    expect(calls[0]!.args).toEqual({ base64Data: "iVBORw==", ext: "png" });
  });

  it("takes the extension from the type when the name has none, and stores no more than there is room for", async () => {
    const unnamed = new File(["x"], "", { type: "image/jpeg" });
    const notes = [1, 2, 3].map((i) => new File([`${i}`], `n${i}.md`));
    const stored = await storeFiles([unnamed, ...notes], 2);
    expect(stored.map((f) => f.kind)).toEqual(["image", "text"]);
    expect(calls.filter((c) => c.cmd === "save_media").map((c) => c.args.ext)).toEqual(["jpg", "md"]);
  });

  it("a list keeps each path once and at most eight files", () => {
    const list = withFiles([], ["/a/1.png", "/a/1.png", "/a/2.pdf"]);
    expect(list.map((f) => f.path)).toEqual(["/a/1.png", "/a/2.pdf"]);
    const many = withAttachments(list, withFiles([], Array.from({ length: 10 }, (_, i) => `/b/${i}.txt`)));
    expect(many).toHaveLength(MAX_FILES);
    expect(many[2]!.path).toBe("/b/0.txt");
  });

  it("a picture to a model that does not see names one that does; to one that sees, warns of the cost", () => {
    const pic = withFiles([], ["/a/1.png"]);
    const glm = modelById("glm-flash")!;
    expect(pictureWarning(pic, glm)).toBe(`GLM Flash картинок не видит: запрос с картинкой она отвергает целиком. Возьмите ${seeingAlternative(glm)!.label}: она смотрит.`);
    expect(pictureWarning(pic, modelById("claude-opus"))).toBe("Картинка удорожает разговор: она уезжает модели в каждом следующем сообщении этого чата.");
    expect(pictureWarning(withFiles([], ["/a/notes.md"]), glm)).toBeNull();
  });
});
