// @vitest-environment jsdom
// Files picked for the 3D area: the refused ones never reach the project, the
// models of the rest come back for the scene, and the status line says both.
// The toolbar's choices read through the dictionary in either language.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { hasText, setLanguage, t } from "../../core/texts";
import { claimedImport, claimImport } from "../areaImport";
import { importPathsIntoScene, type SceneImportDeps } from "./importModels";
import { choiceLabelKey, choiceTitleKey, VIEW_CHOICES } from "./viewChoices";

const doc = { media: [] } as unknown as KestrixDocument;
const unit: Rec = { id: "u1", root: "/work/u1" };
const row = (name: string): Rec => ({ id: `m-${name}`, name });

function deps(refused: Record<string, string>, folder = true) {
  const imported: string[][] = [];
  const d: SceneImportDeps = {
    refusal: async (path) => refused[path] ?? null,
    importPaths: async (_obj, paths) => {
      imported.push(paths);
      return paths.map((p) => row(p.split("/").pop()!));
    },
    hasFolder: async () => folder,
  };
  return { d, imported };
}

afterEach(() => setLanguage("ru"));

describe("importing picked files into the scene", () => {
  it("imports only what passed, answers its models and names every refusal", async () => {
    const bad = "«broken.obj» не добавлен: файл повреждён или это не модель OBJ — в файле нет ни одной грани.";
    const fake = "«fake.png» не добавлен: файл повреждён или это не картинка PNG — в начале нет метки PNG.";
    const { d, imported } = deps({ "/in/broken.obj": bad, "/in/fake.png": fake });
    const out = await importPathsIntoScene(doc, unit, ["/in/pyramid.obj", "/in/broken.obj", "/in/car.gltf", "/in/fake.png", "/in/wood.png"], d);
    expect(imported).toEqual([["/in/pyramid.obj", "/in/car.gltf", "/in/wood.png"]]);
    expect(out.models.map((r) => r.name)).toEqual(["pyramid.obj", "car.gltf"]);
    expect(out.refused).toEqual([bad, fake]);
    expect(out.text).toBe(`${bad}  ${fake}  ${t("d3.drop_done", { v0: 2 })}  Положено в проект, но не модели: wood.png.`);
  });

  it("imports nothing when every file is refused, and nothing without a project folder", async () => {
    const all = deps({ "/in/a.obj": "a", "/in/b.glb": "b" });
    expect(await importPathsIntoScene(doc, unit, ["/in/a.obj", "/in/b.glb"], all.d)).toEqual({ models: [], refused: ["a", "b"], text: "a  b" });
    expect(all.imported).toEqual([]);
    const none = deps({}, false);
    expect((await importPathsIntoScene(doc, unit, ["/in/a.obj"], none.d)).text).toBe("У этого документа нет проекта — класть модель некуда.");
    expect(none.imported).toEqual([]);
  });
});

describe("the claim of a work's imports", () => {
  it("goes to the area that claimed it last, for its unit only, until it gives it up", () => {
    const first = vi.fn();
    const second = vi.fn();
    const dropFirst = claimImport("u1", first);
    const dropSecond = claimImport("u1", second);
    expect(claimedImport("u1")).toBe(second);
    expect(claimedImport("u2")).toBeNull();
    // An older claim given up late does not take the newer one away.
    dropFirst();
    expect(claimedImport("u1")).toBe(second);
    dropSecond();
    expect(claimedImport("u1")).toBeNull();
  });
});

describe("the toolbar's choices", () => {
  it.each(["ru", "en"] as const)("have a name and a label for every value in %s", async (language) => {
    await setLanguage(language);
    for (const c of VIEW_CHOICES) {
      expect(hasText(choiceTitleKey(c.name))).toBe(true);
      const labels = c.options.map((o) => t(choiceLabelKey(c.name, o)));
      // A label is a word of the dictionary, never the stored value or the key itself.
      labels.forEach((label, i) => expect([c.options[i], choiceLabelKey(c.name, c.options[i]!)]).not.toContain(label));
      expect(new Set(labels).size).toBe(labels.length);
    }
  });

  it("reads in Russian", () => {
    expect(VIEW_CHOICES.map((c) => t(choiceLabelKey(c.name, c.options[0]!)))).toEqual(["Глина", "Без сетки", "Тёмный фон", "Как в Blender"]);
  });
});
