// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { insertLook, lookSpans, newLook } from "./looks";
import { viewKey, toolAfterKey } from "./keys";
import { sessionNameOf, sortFiles } from "./versionFiles";
import { stillPartners } from "./Compare";
import { normalizeSession } from "../model/session";

describe("looks", () => {
  it("put a grading effect after the grading ones and before the rest; any other at the end", () => {
    const list = [newLook("color")!, newLook("blur")!];
    expect(insertLook(list, newLook("curves")!).map((fx) => fx.type)).toEqual(["color", "curves", "blur"]);
    expect(insertLook(list, newLook("glow")!).map((fx) => fx.type)).toEqual(["color", "blur", "glow"]);
    expect(newLook("mosaic")).toBeNull();
  });

  it("offer the note's own shot, the whole clip and each segment once there are cuts", () => {
    expect(lookSpans({ cuts: [2, 5], dur: 8 }, 3)).toEqual([
      { kind: "shot", n: 2, a: 2, b: 5 },
      { kind: "whole", a: 0, b: 8 },
      { kind: "segment", n: 1, a: 0, b: 2 },
      { kind: "segment", n: 2, a: 2, b: 5 },
      { kind: "segment", n: 3, a: 5, b: 8 },
    ]);
    expect(lookSpans({ cuts: [], dur: 8 }, 3)).toEqual([{ kind: "whole", a: 0, b: 8 }]);
  });
});

describe("files brought in", () => {
  it.each([
    ["a video session takes videos and pictures", ["/a/клип.mp4", "/a/кадр.PNG"], false, ["/a/клип.mp4", "/a/кадр.PNG"], []],
    ["a still session refuses videos by name", ["/a/x.mov", "/a/y.jpg", "/a/z.mkv"], true, ["/a/y.jpg"], ["Это сессия статики: ролик в неё не кладётся — у него другой способ отсчитывать место правки. Не добавлено: x.mov, z.mkv"]],
    ["other files are refused", ["/a/смета.pdf", "/a/v.webm"], false, ["/a/v.webm"], ["Фидбек принимает видео и картинки. Не добавлено: смета.pdf"]],
  ])("%s", (_, paths, still, taken, refusals) => {
    const got = sortFiles(paths, still);
    expect(got.taken.map((f) => f.path)).toEqual(taken);
    expect(got.refusals).toEqual(refusals);
  });

  it("names a dropped session after its first file", () => {
    expect(sessionNameOf(["/x/Финал v2.mp4", "/x/b.png"])).toBe("Финал v2");
  });
});

describe("the view's keys", () => {
  const ev = (code: string, more: Partial<KeyboardEvent> = {}) => ({ code, key: code, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, target: document.body, ...more });
  const own = { still: false, readOnly: false };
  it.each([
    ["Space plays", ev("Space"), own, { kind: "play" }],
    ["B chooses the brush", ev("KeyB"), own, { kind: "tool", tool: "brush" }],
    ["Shift+Right goes a second on", ev("ArrowRight", { shiftKey: true }), own, { kind: "step", by: 1 }],
    ["Left goes a frame back", ev("ArrowLeft"), own, { kind: "step", by: -0.04 }],
    ["Right steps through the works of pictures", ev("ArrowRight"), { still: true, readOnly: false }, { kind: "work", dir: 1 }],
    ["Ctrl+Z undoes", ev("KeyZ", { ctrlKey: true }), own, { kind: "undo" }],
    ["Ctrl+Y redoes", ev("KeyY", { ctrlKey: true }), own, { kind: "redo" }],
    ["Ctrl+R shows the rulers", ev("KeyR", { ctrlKey: true }), own, { kind: "rulers" }],
    ["R alone is the rectangle", ev("KeyR"), own, { kind: "tool", tool: "rect" }],
    ["an answer takes no undo", ev("KeyZ", { ctrlKey: true }), { still: false, readOnly: true }, null],
    ["an answer takes no tools", ev("KeyB"), { still: false, readOnly: true }, null],
    ["an answer still plays", ev("Space"), { still: false, readOnly: true }, { kind: "play" }],
  ])("%s", (_, e, ctx, want) => {
    expect(viewKey(e, ctx)).toEqual(want);
  });

  it("are ignored in a text field; the chosen tool's key again drops it", () => {
    const input = document.createElement("input");
    expect(viewKey(ev("Space", { target: input }), own)).toBeNull();
    expect([toolAfterKey("brush", "brush"), toolAfterKey("cursor", "brush"), toolAfterKey("cursor", "cursor")]).toEqual(["cursor", "brush", "cursor"]);
  });
});

describe("comparing pictures", () => {
  it("takes the current item from each exchange version that has it with a source, in version order", () => {
    const pic = (id: string, v: number, item: string, src = `${id}.png`) => ({ id, kind: "image", src, fbVersionId: v, fbItemId: item });
    const s = normalizeSession({ mode: "static", versions: [pic("c", 3, "logo"), pic("a", 1, "logo"), pic("n", 2, "logo", ""), pic("o", 2, "other"), pic("b", 2, "logo")] })!;
    expect(stillPartners(s, s.versions[0]!).map((v) => v.id)).toEqual(["a", "b", "c"]);
    expect(stillPartners(s, s.versions.find((v) => v.id === "o")!).map((v) => v.id)).toEqual(["o"]);
  });
});
