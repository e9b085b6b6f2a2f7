import { describe, expect, it, vi } from "vitest";
import { noteLibraryRow } from "../../core/media/refs";
import { DISK_PATH_TYPE, MEDIA_MULTI_TYPE, MEDIA_TYPE } from "../picture/dropPlan";
import { readMaterialDrop, readSkillFile, readSkillInto, SKILL_MAX, withMaterial, type TextReader } from "./fileDrops";

const drag = (data: Record<string, string>) => ({ types: Object.keys(data), get: (t: string) => data[t] ?? "", files: [] });

describe("a World Labs node's material from a drop", () => {
  noteLibraryRow({ id: "pic", name: "Двор.png", mime: "image/png" });
  noteLibraryRow({ id: "clip", name: "Проход.mp4", mime: "video/mp4" });
  noteLibraryRow({ id: "song", name: "Тема.mp3", mime: "audio/mpeg" });
  noteLibraryRow({ id: "lost", name: "Нет.png", mime: "image/png" });
  const filePath = (id: string) => (id === "lost" ? Promise.reject(new Error("gone")) : Promise.resolve(`/lib/${id}`));

  it.each([
    ["library items: pictures and videos by their files, others and unreadable ones left out", drag({ [MEDIA_MULTI_TYPE]: "pic clip song lost" }), [{ path: "/lib/pic", name: "Двор.png" }, { path: "/lib/clip", name: "Проход.mp4" }]],
    ["one library item", drag({ [MEDIA_TYPE]: "clip" }), [{ path: "/lib/clip", name: "Проход.mp4" }]],
    ["a project file", drag({ [DISK_PATH_TYPE]: "/work/Исходники/кадр.JPG" }), [{ path: "/work/Исходники/кадр.JPG", name: "кадр.JPG" }]],
    ["a project file that is no picture", drag({ [DISK_PATH_TYPE]: "/work/смета.xlsx" }), []],
    ["text", drag({ "text/plain": "кадр" }), []],
  ])("%s", async (_, d, want) => {
    expect(await readMaterialDrop(d, filePath)).toEqual(want);
  });

  it("adds only the files it does not hold yet, each once", () => {
    const held = [{ path: "/a.png", name: "a.png" }];
    expect(withMaterial(held, [{ path: "/a.png", name: "a.png" }])).toBeNull();
    expect(withMaterial(held, [{ path: "/b.mp4", name: "b" }, { path: "/b.mp4", name: "b" }, { path: "/a.png", name: "x" }])).toEqual([...held, { path: "/b.mp4", name: "b" }]);
  });
});

describe("a skill node's file", () => {
  const reader = (body: BlobPart, status = 200): TextReader & { allowed: string[] } => {
    const allowed: string[] = [];
    return { allowed, allow: async (p) => void allowed.push(p), load: async () => new Response(body, { status }) };
  };

  it("is read as text through the page's file address once its path is allowed, without a byte order mark", async () => {
    const r = reader("\uFEFFТолько тёплые тона.");
    expect(await readSkillFile("/s/стиль.md", r)).toBe("Только тёплые тона.");
    expect(r.allowed).toEqual(["/s/стиль.md"]);
  });

  it.each([
    ["a missing file", reader("", 404), "«стиль.md» не прочитался"],
    ["a refused path", { allow: () => Promise.reject(new Error("no")), load: () => Promise.reject(new Error("unreached")) }, "«стиль.md» не прочитался"],
    ["a file too long for an instruction", reader(new Uint8Array(SKILL_MAX + 1)), "«стиль.md» больше 1 МБ — для инструкции скилла это слишком много текста"],
  ])("refuses %s with a message for the node", async (_, r, message) => {
    await expect(readSkillFile("/s/стиль.md", r as TextReader)).rejects.toThrow(message);
  });

  it("ties the file and its text to the node, and on a failure keeps the text it had with the error", async () => {
    const onPatch = vi.fn();
    await readSkillInto("s", "/s/стиль.md", onPatch, async () => "Коротко.");
    expect(onPatch).toHaveBeenLastCalledWith("s", { src: "/s/стиль.md", fileName: "стиль.md", text: "Коротко.", error: "" });
    await readSkillInto("s", "/s/стиль.md", onPatch, () => Promise.reject(new Error("«стиль.md» не прочитался")));
    expect(onPatch).toHaveBeenLastCalledWith("s", { src: "/s/стиль.md", fileName: "стиль.md", error: "«стиль.md» не прочитался" });
  });
});
