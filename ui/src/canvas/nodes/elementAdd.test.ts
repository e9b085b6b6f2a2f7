import { describe, expect, it, vi } from "vitest";
import { setAdd, setById, setCreate } from "../../assistant";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, Rec } from "../../core/model/types";
import type { CanvasItem } from "../model/types";
import { addElements, drawnName, type AddPorts, type AddSource } from "./elementAdd";

// "m1" is a library picture already in the set, "m2" a picture that is not, "v1" a video.
function world(projectId: string | null = "p1", opts: { library?: AddPorts["library"] } = {}) {
  const made = setCreate({ ...defaultDocument(), media: [{ id: "m1", name: "cat.png" }, { id: "m2", name: "dog.png" }, { id: "v1", name: "clip.mp4" }] }, "p1", "Герои");
  const start = setAdd(made.data, made.id, [{ mediaId: "m1", name: "Кот" }]).data;
  const state = { doc: start, steps: [] as { next: KestrixDocument; tabs?: { sets: string[]; active: string } }[], puts: 0 };
  let n = 0;
  const library = vi.fn(
    opts.library ??
      (async (files: readonly File[]) => {
        const ids = files.map(() => `new${++n}`);
        state.doc = { ...state.doc, media: [...state.doc.media, ...files.map((f, i) => ({ id: ids[i]!, name: f.name, projectId: "p1" }))] };
        return ids;
      }),
  );
  const draw = vi.fn(async () => "data:image/png;base64,iVBORw0K");
  const ports: AddPorts = {
    library,
    path: async () => "m2",
    isPicture: (id) => id.startsWith("m") || id.startsWith("new"),
    isPictureFile: (name) => /\.(png|jpe?g)$/i.test(name),
    draw,
  };
  const host = (node: { sets?: string[]; active?: string | null } = { sets: [made.id], active: made.id }) => ({
    projectId,
    node,
    doc: () => state.doc,
    put: (d: KestrixDocument) => void ((state.doc = d), state.puts++),
    step: (next: KestrixDocument, tabs?: { sets: string[]; active: string }) => (state.steps.push(tabs ? { next, tabs } : { next }), (state.doc = next), null),
    ports,
  });
  return { state, host, setId: made.id, library, draw };
}

const folderPath = (doc: KestrixDocument, mediaId: string): string[] => {
  const folders = doc.mediaFolders as Rec[];
  const out: string[] = [];
  let at = folders.find((f) => f.id === doc.media.find((m) => m.id === mediaId)?.folderId);
  while (at) {
    out.unshift(String(at.name));
    at = folders.find((f) => f.id === at!.parentId);
  }
  return out;
};

const file = (name: string, type = "image/png") => new File(["x"], name, { type });
const img = (extra: Partial<CanvasItem> = {}): CanvasItem => ({ id: "i1", type: "img", x: 0, y: 0, w: 100, h: 80, src: "library://m2", ...extra });

describe("adding pictures to an element set", () => {
  it("imports dropped picture files into the set's folder under «Элементы», leaving the rest out", async () => {
    const w = world();
    const note = await addElements(w.host(), { kind: "files", files: [file("ёлка-зимняя ночь.png"), file("notes.txt", "text/plain")] });
    expect(note).toBe("В набор «Герои» добавлено: 1. Элементами бывают только картинки — остальное пропущено");
    expect(w.library).toHaveBeenCalledTimes(1);
    expect(w.library.mock.calls[0]![0].map((f) => f.name)).toEqual(["ёлка-зимняя ночь.png"]);
    expect(folderPath(w.state.doc, "new1")).toEqual(["Элементы", "Герои"]);
    expect(setById(w.state.doc, w.setId)?.items.map((i) => [i.mediaId, i.name])).toEqual([["m1", "Кот"], ["new1", "ёлка_зимняя_ночь"]]);
    // Filing is not part of the board's step: the step only changes the sets.
    expect([w.state.puts, w.state.steps.length]).toEqual([1, 1]);
    // A second add into the same set reuses its folder.
    await addElements(w.host(), { kind: "files", files: [file("b.png")] });
    expect(folderPath(w.state.doc, "new2")).toEqual(["Элементы", "Герои"]);
    expect((w.state.doc.mediaFolders as Rec[]).length).toBe(2);
  });

  it.each<[string, AddSource, string]>([
    ["a library video", { kind: "media", ids: ["v1"] }, "Элементами бывают только картинки — остальное пропущено"],
    ["files with no picture", { kind: "files", files: [file("a.txt", "text/plain")] }, "Элементами бывают только картинки — остальное пропущено"],
    ["a project file that is not a picture", { kind: "path", path: "/w/clip.mov" }, "Элементами бывают только картинки — остальное пропущено"],
    ["a picture the set holds", { kind: "media", ids: ["m1"] }, "Эти картинки уже есть в наборе «Герои»"],
  ])("refuses %s without a board step", async (_, src, note) => {
    const w = world();
    expect(await addElements(w.host(), src)).toBe(note);
    expect(w.state.steps).toEqual([]);
    expect(w.library).not.toHaveBeenCalled();
  });

  it("shows an import failure with its reason cut to 90 characters and adds nothing", async () => {
    const w = world("p1", { library: async () => Promise.reject(new Error("x".repeat(120))) });
    expect(await addElements(w.host(), { kind: "files", files: [file("a.png")] })).toBe(`Картинку не удалось положить в медиатеку: ${"x".repeat(90)}…`);
    expect(w.state.steps).toEqual([]);
    expect(w.state.doc.mediaFolders).toEqual([]);
  });

  it("refuses a board of no project before anything is imported", async () => {
    const w = world(null);
    expect(await addElements(w.host(), { kind: "files", files: [file("a.png")] })).toMatch(/^У этого документа нет проекта/);
    expect(w.library).not.toHaveBeenCalled();
  });

  it("takes a plain library picture from the board as it is and draws any other item to «<name>.png»", async () => {
    const plain = world();
    expect(await addElements(plain.host(), { kind: "item", item: img(), items: [img()] })).toBe("В набор «Герои» добавлено: 1");
    expect([plain.draw.mock.calls.length, plain.library.mock.calls.length]).toEqual([0, 0]);
    expect(setById(plain.state.doc, plain.setId)?.items.map((i) => i.mediaId)).toEqual(["m1", "m2"]);

    const turned = img({ rot: 15, name: "Фон/ночь" });
    const drawn = world();
    await addElements(drawn.host(), { kind: "item", item: turned, items: [turned] });
    expect(drawn.draw).toHaveBeenCalledWith(turned, [turned]);
    const sent = drawn.library.mock.calls[0]![0][0]!;
    expect([sent.name, sent.type]).toEqual(["Фон_ночь.png", "image/png"]);
    expect(folderPath(drawn.state.doc, "new1")).toEqual(["Элементы", "Герои"]);
    expect(drawnName({ id: "s", type: "rect" })).toMatch(/\.png$/);
  });

  it("gives a node without a set a new one, opened and made active, in the same step", async () => {
    const w = world();
    await addElements(w.host({ sets: [], active: null }), { kind: "media", ids: ["m2"] });
    const step = w.state.steps[0]!;
    const made = setById(step.next, step.tabs!.active);
    expect([made?.name, made?.items.map((i) => i.mediaId), step.tabs!.sets]).toEqual(["Набор 1", ["m2"], [step.tabs!.active]]);
  });
});
