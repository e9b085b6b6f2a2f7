// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests, type EditorPage } from "../editorPages";
import { handleDrop } from "../timeline/drops";
import { EffectLibrary, libraryGroups, startLibraryDrag, type LibraryEntry } from "./EffectLibrary";

const view = mountRoot();
afterEach(() => resetEditorPagesForTests());

const CONTENT = JSON.stringify({
  v: 3,
  timelines: [
    {
      id: "c1",
      fps: 25,
      w: 640,
      h: 360,
      tracks: [{ id: "v1", kind: "video" }],
      clips: [
        { id: "a", trackId: "v1", at: 0, in: 0, out: 2, gen: { type: "solid" } },
        { id: "b", trackId: "v1", at: 2, in: 0, out: 2, gen: { type: "solid" } },
      ],
    },
  ],
  activeId: "c1",
});
const open = (selection: string[] = []): EditorPage => {
  const page = openEditorPage("u:p", CONTENT, () => undefined);
  page.selection = selection;
  return page;
};

/** A drag's data as the library sets it, handed to the timeline's drop. */
function dragged(entry: LibraryEntry): DataTransfer {
  const store = new Map<string, string>();
  const data = { setData: (k: string, v: string) => store.set(k, v), effectAllowed: "" };
  startLibraryDrag({ dataTransfer: data as unknown as DataTransfer }, entry);
  return { types: [...store.keys()], getData: (k: string) => store.get(k) ?? "" } as unknown as DataTransfer;
}
const entry = (kind: LibraryEntry["kind"], type: string) => libraryGroups("").flatMap(([, list]) => list).find((e) => e.kind === kind && e.type === type)!;
const at = (t: number, extra: Record<string, unknown> = {}) => ({ trackId: "v1", newTrack: null, adjustAbove: null, clipId: null, adjustId: null, t, ...extra });

describe("the effect library", () => {
  it("lists the effects by category, then the transitions and the generators with the adjustment layer", () => {
    const cats = libraryGroups("").map(([c]) => c);
    expect(cats.slice(-2)).toEqual(["transitions", "generators"]);
    expect(cats.length).toBeGreaterThan(3);
    const [, transitions] = libraryGroups("").find(([c]) => c === "transitions")!;
    expect(transitions.map((e) => e.label)).toEqual(["Кроссдиссолв", "Через чёрное", "Через белое"]);
    expect(libraryGroups("").find(([c]) => c === "generators")![1].map((e) => e.type)).toContain("adjust");
  });

  it("finds transitions and generators with the effect search, below the effects it finds", () => {
    expect(libraryGroups("кроссдиссолв").flatMap(([, l]) => l.map((e) => `${e.kind}:${e.type}`))).toContain("transition:cross");
    expect(libraryGroups("корректирующий").flatMap(([, l]) => l.map((e) => `${e.kind}:${e.type}`))).toContain("generator:adjust");
    const found = libraryGroups("размытие");
    expect(found[0]![1][0]!.kind).toBe("effect");
  });

  it.each<[string, LibraryEntry["kind"], string, (p: EditorPage) => unknown, unknown]>([
    ["an effect onto the clip under the pointer", "effect", "invert", (p) => p.session.timeline().clips.find((c) => c.id === "b")?.effects?.map((f) => f.type), ["invert"]],
    ["a transition onto the junction", "transition", "black", (p) => p.session.timeline().transitions.map((x) => [x.aId, x.bId, x.type]), [["a", "b", "black"]]],
    ["a generator as a new layer", "generator", "text", (p) => p.session.timeline().clips.filter((c) => c.gen?.type === "text").length, 1],
    ["the adjustment layer above the track", "generator", "adjust", (p) => p.session.timeline().adjust.length, 1],
  ])("drags %s with the type the timeline takes", (_what, kind, type, read, want) => {
    const page = open();
    expect(handleDrop(page, dragged(entry(kind, type)), at(2, { clipId: "b" }))).toBe(true);
    expect(read(page)).toEqual(want);
  });

  it("a click applies an effect to the selection and a transition after the first selected clip; without a partner it does nothing", () => {
    const page = open(["a"]);
    view.render(<EffectLibrary page={page} />);
    const click = (id: string) => act(() => document.querySelector<HTMLElement>(`[data-fx-entry='${id}']`)!.click());
    click("effect:invert");
    click("transition:cross");
    const tl = page.session.timeline();
    expect(tl.clips.find((c) => c.id === "a")?.effects?.map((f) => f.type)).toEqual(["invert"]);
    expect(tl.transitions.map((x) => [x.aId, x.bId, x.type])).toEqual([["a", "b", "cross"]]);
    page.selection = ["b"];
    act(() => view.render(<EffectLibrary page={page} />));
    expect(document.querySelector("[data-fx-entry='transition:white']")?.getAttribute("aria-disabled")).toBe("true");
    click("transition:white");
    expect(page.session.timeline().transitions).toHaveLength(1);
  });

  it("a click on a generator places it at the playhead; every entry can be dragged even when it cannot be applied", () => {
    const page = open();
    page.time = 1;
    view.render(<EffectLibrary page={page} />);
    const items = [...document.querySelectorAll<HTMLElement>("[data-fx-entry]")];
    expect(items.every((i) => i.draggable)).toBe(true);
    expect(document.querySelector("[data-fx-entry='effect:invert']")?.getAttribute("aria-disabled")).toBe("true");
    act(() => document.querySelector<HTMLElement>("[data-fx-entry='generator:solid']")!.click());
    expect(page.session.timeline().clips.filter((c) => c.id !== "a" && c.id !== "b").map((c) => [c.at, c.gen?.type])).toEqual([[1, "solid"]]);
  });
});
