// @vitest-environment jsdom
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
      tracks: [
        { id: "v1", kind: "video" },
        { id: "v2", kind: "video" },
        { id: "t3", kind: "audio" },
      ],
      clips: [
        {
          id: "s1",
          trackId: "v1",
          at: 0,
          in: 0,
          out: 5,
          gen: { type: "solid", color: "#336699" },
          effects: [{ id: "e1", type: "blur", sigma: 8 }],
        },
        { id: "au", trackId: "t3", at: 0, in: 0, out: 5, afx: [{ id: "q1", type: "eq", bands: [{ kind: "lowshelf", f: 120, g: 0, q: 0.7 }] }] },
        { id: "s2", trackId: "v2", at: 0, in: 0, out: 5, gen: { type: "solid" }, kf: { opacity: [{ t: 0, v: 0.2, ki: "lin" }, { t: 2, v: 0.8, ki: "lin" }] } },
        {
          id: "sh",
          trackId: "v2",
          at: 5,
          in: 0,
          out: 5,
          gen: { type: "shape", kind: "rect", w: 100, h: 100 },
          masks: [{ id: "p1", shape: "path", name: "Контур", d: [0, 0, 50, 0, 50, 50] }],
        },
      ],
      adjust: [
        {
          id: "a1",
          above: "v1",
          scope: "all",
          at: 0,
          in: 0,
          out: 4,
          effects: [
            { id: "e2", type: "invert" },
            { id: "e3", type: "blur", sigma: 4 },
          ],
          kf: { "fx:e3:sigma": [{ t: 0, v: 4, ki: "lin" }, { t: 1, v: 9, ki: "lin" }] },
        },
      ],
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

const keysMenu = () => document.querySelector("[data-tl-menu='keys']");
const menuItem = (label: string) => [...document.querySelectorAll<HTMLButtonElement>("[data-tl-menu='keys'] [role^=menuitem]")].find((b) => b.textContent?.includes(label));
const rightClick = (el: Element) => act(() => void el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));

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
    expect(page.session.project().timelines[0]!.adjust[0]!.effects!.map((e) => e.id)).toEqual(["e3"]);
  });

  it.each([
    ["a clip's row", ["s2"], '[data-prop="opacity"]', (page: ReturnType<typeof open>) => page.session.project().timelines[0]!.clips[2]!.kf!.opacity!],
    ["an adjustment layer's effect row", ["a1"], '[data-prop="fx:e3:sigma"]', (page: ReturnType<typeof open>) => page.session.project().timelines[0]!.adjust[0]!.kf!["fx:e3:sigma"]!],
  ])("the key menu of %s sets the frame key's kind as one undo step", (_name, selection, row, keys) => {
    const page = open(selection);
    rightClick(view.host.querySelector(`${row} .qn-rowkeys`)!);
    expect(keysMenu()).not.toBeNull();
    act(() => menuItem("Плавный")!.click());
    expect(keysMenu()).toBeNull();
    expect(keys(page).map((k) => k.ki)).toEqual(["bez", "lin"]);
    act(() => page.session.undo());
    expect(keys(page).map((k) => k.ki)).toEqual(["lin", "lin"]);
  });

  it("edits an equaliser's bands: a typed gain is clamped, a band is added and removed, each one undo step", () => {
    const page = open(["au"]);
    const bands = () => page.session.project().timelines[0]!.clips[1]!.afx![0]!.bands as { kind: string; f: number; g: number }[];
    const gain = () => view.host.querySelectorAll<HTMLInputElement>('[data-eq-band="0"] input')[1]!;
    type(gain(), "40");
    expect(bands()[0]).toMatchObject({ kind: "lowshelf", f: 120, g: 24 });
    act(() => view.host.querySelector<HTMLButtonElement>("[data-eq-add]")!.click());
    expect(bands().map((b) => b.kind)).toEqual(["lowshelf", "peaking"]);
    act(() => view.host.querySelector<HTMLButtonElement>('[data-eq-band="0"] [data-eq-remove]')!.click());
    expect(bands().map((b) => b.kind)).toEqual(["peaking"]);
    act(() => page.session.undo());
    act(() => page.session.undo());
    expect(bands()).toEqual([{ kind: "lowshelf", f: 120, g: 24, q: 0.7 }]);
  });

  it("shows the compressor's reduction of the clip's latest chain under its effect; none for an equaliser", async () => {
    const { noteChain } = await import("../../media/audio/chain");
    const page = open(["au"]);
    expect(view.host.querySelector("[data-afx-reduction]")).toBeNull();
    noteChain("au", { nodes: [], reduction: () => -6.34 });
    act(() => page.session.commit({ ...page.session.timeline(), clips: page.session.timeline().clips.map((c) => (c.id === "au" ? { ...c, afx: [...(c.afx ?? []), { id: "k1", type: "comp", on: true }] } : c)) }));
    expect(view.host.querySelector<HTMLElement>('[data-afx="comp"] [data-afx-reduction]')?.dataset.afxReduction).toBe("-6.3");
  });

  it("lets a shape's path follow one of its drawn masks, and stop following it", () => {
    const page = open(["sh"]);
    const gen = () => page.session.project().timelines[0]!.clips[3]!.gen!;
    const pick = (value: string) => {
      const select = view.host.querySelector<HTMLSelectElement>('[data-prop="gen:pathMask"] select')!;
      act(() => {
        select.value = value;
        select.dispatchEvent(new Event("change", { bubbles: true }));
      });
    };
    expect([...view.host.querySelectorAll('[data-prop="gen:pathMask"] option')].map((o) => o.textContent)).toEqual(["Нет", "Контур"]);
    pick("p1");
    expect(gen().pathMask).toBe("p1");
    pick("");
    expect(gen().pathMask).toBeNull();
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
      [["color"], { ids: ["color"], props: [], text: false }],
      [["ctrl"], { ids: ["ctrl"], props: [], text: false }],
    ])("%j shows only its sections", (sections, want) => {
      expect(shown(sections)).toEqual(want);
    });

    it("the colour and control panels show their effects alone, move them among themselves and add only their kind", () => {
      const content = JSON.stringify({
        v: 3,
        timelines: [{ id: "c1", tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "s", trackId: "v1", at: 0, in: 0, out: 5, gen: { type: "solid" }, effects: [
          { id: "e1", type: "color", on: true },
          { id: "e2", type: "invert", on: true },
          { id: "e3", type: "hue", on: true },
          { id: "e4", type: "xslider", on: true },
        ] }] }],
        activeId: "c1",
      });
      const page = openEditorPage("o:s", content, () => {});
      setSelection(page, ["s"]);
      const fx = () => page.session.timeline().clips[0]!.effects!.map((e) => e.id);
      const listed = () => [...view.host.querySelectorAll("[data-fx]")].map((e) => e.getAttribute("data-fx"));
      view.render(<Inspector page={page} sections={["color"]} />);
      expect(listed()).toEqual(["e1", "e3"]);
      expect(view.host.querySelector('[data-prop="fxOff"]')).toBeNull();
      // Down on the first grade swaps it with the next grade, past the effect between them.
      act(() => view.host.querySelector<HTMLButtonElement>('[data-fx="e1"] button[title="Ниже"]')!.click());
      expect(fx()).toEqual(["e3", "e2", "e1", "e4"]);
      const types = () => page.session.timeline().clips[0]!.effects!.map((e) => e.type);
      // Typing and Enter add the first hit: none for an effect of another kind.
      type(input("[data-fx-search]"), "инверсия");
      expect(types()).toEqual(["hue", "invert", "color", "xslider"]);
      type(input("[data-fx-search]"), "оттенок");
      expect(types()).toEqual(["hue", "invert", "color", "xslider", "hue"]);
      view.render(<Inspector page={page} sections={["ctrl"]} />);
      expect(listed()).toEqual(["e4"]);
      type(input("[data-fx-search]"), "ползунком");
      expect(types().at(-1)).toBe("xslider");
    });
  });
});
