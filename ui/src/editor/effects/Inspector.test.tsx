import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests, setSelection } from "../editorPages";
import { Inspector } from "./Inspector";

afterEach(() => resetEditorPagesForTests());
const view = mountRoot();

const CONTENT = JSON.stringify({
  v: 3,
  timelines: [
    {
      id: "c1",
      name: "Сцена",
      tracks: [{ id: "v1", kind: "video" }],
      clips: [{ id: "s1", trackId: "v1", at: 0, in: 0, out: 5, gen: { type: "solid", color: "#336699" }, effects: [{ id: "e1", type: "blur", sigma: 8 }] }],
      adjust: [{ id: "a1", above: "v1", scope: "all", at: 0, in: 0, out: 4, effects: [{ id: "e2", type: "invert" }] }],
    },
  ],
  activeId: "c1",
});

function open(selection: string[]) {
  const page = openEditorPage("o:p", CONTENT, () => {});
  setSelection(page, selection);
  view.render(<Inspector page={page} />);
  return page;
}

const input = (css: string) => view.host.querySelector<HTMLInputElement>(css)!;
const clipOf = (page: ReturnType<typeof open>) => page.session.project().timelines[0]!.clips[0]!;

function type(el: HTMLInputElement, text: string) {
  act(() => {
    el.focus();
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    set.call(el, text);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
}

describe("Inspector", () => {
  it("types display units into one undoable edit per field", () => {
    const page = open(["s1"]);
    type(input('[data-prop="sxy"] input'), "150");
    expect(clipOf(page).scale).toBe(1.5);
    type(input('[data-prop="opacity"] input'), "40");
    expect(clipOf(page).opacity).toBeCloseTo(0.4, 9);
    page.session.undo();
    expect(clipOf(page).opacity ?? 1).toBe(1);
    expect(clipOf(page).scale).toBe(1.5);
  });

  it("puts a modifier on a row through its modifier button", () => {
    const page = open(["s1"]);
    act(() => view.host.querySelector<HTMLButtonElement>('[data-prop="rot"] [data-mod-toggle]')!.click());
    const pick = view.host.querySelector<HTMLSelectElement>("[data-mod-pick]")!;
    act(() => {
      pick.value = "noise";
      pick.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(clipOf(page).kfMod?.rot?.type).toBe("noise");
    expect(view.host.querySelector('[data-prop="rot"] [data-mod-toggle][data-on]')).not.toBeNull();
  });

  it("adds, switches off and removes effects of the list", () => {
    const page = open(["s1"]);
    expect(view.host.querySelector('[data-fx="e1"]')).not.toBeNull();
    act(() => input('[data-fx="e1"] input[type="checkbox"]').click());
    expect(clipOf(page).effects![0]!.on).toBe(false);
    act(() => view.host.querySelector<HTMLButtonElement>('[data-fx="e1"] [data-fx-remove]')!.click());
    expect(clipOf(page).effects).toEqual([]);
  });

  it("edits an adjustment layer's effects and shows no transform for it", () => {
    const page = open(["a1"]);
    expect(view.host.querySelector('[data-inspector-section="video"]')).toBeNull();
    act(() => view.host.querySelector<HTMLButtonElement>('[data-fx="e2"] [data-fx-remove]')!.click());
    expect(page.session.project().timelines[0]!.adjust[0]!.effects).toEqual([]);
  });

  describe("as the dock's separate section panels", () => {
    const TITLE = JSON.stringify({
      v: 3,
      timelines: [{ id: "c1", name: "Сцена", tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "t1", trackId: "v1", at: 0, in: 0, out: 5, gen: { type: "text", text: "Привет" } }] }],
      activeId: "c1",
    });
    const shown = (sections: string[]) => {
      const page = openEditorPage("o:t", TITLE, () => {});
      setSelection(page, ["t1"]);
      view.render(<Inspector page={page} sections={sections} />);
      const ids = [...view.host.querySelectorAll("[data-inspector-section]")].map((e) => e.getAttribute("data-inspector-section"));
      const props = ["gen:font", "gen:align", "gen:color"].filter((p) => view.host.querySelector(`[data-prop="${p}"]`));
      return { ids, props, text: !!view.host.querySelector("[data-gen-text]") };
    };

    it.each([
      [["video", "speed"], { ids: ["video", "speed"], props: [], text: false }],
      [["effects"], { ids: ["effects"], props: [], text: false }],
      // The title's section split in two: the character and the paragraph.
      [["text:character"], { ids: ["text"], props: ["gen:font", "gen:color"], text: true }],
      [["text:paragraph"], { ids: ["text"], props: ["gen:align"], text: false }],
      [["text"], { ids: ["text"], props: ["gen:font", "gen:align", "gen:color"], text: true }],
    ])("%j shows only its sections", (sections, want) => {
      expect(shown(sections)).toEqual(want);
    });
  });
});
