// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { installAeKeyListener, registerAeCommands } from "../../frame";
import { patchUiPrefs } from "../../core/settings/ui";
import { mountRoot } from "../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests } from "../editorPages";
import { EditorViewer } from "./EditorViewer";
import { updateViewer, viewerStateOf } from "./viewerState";

afterEach(() => {
  resetEditorPagesForTests();
  patchUiPrefs({ editTlMode: undefined });
});
const view = mountRoot();

const CONTENT = JSON.stringify({
  v: 3,
  timelines: [{ id: "c1", name: "Сцена", fps: 25, w: 1920, h: 1080, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "k", trackId: "v1", at: 0, in: 0, out: 2, gen: { type: "solid" } }] }],
  activeId: "c1",
});

const CINEMA = { key: "F", code: "KeyF", ctrlKey: true, shiftKey: true };
const ESC = { key: "Escape", code: "Escape" };

function press(init: KeyboardEventInit, target: EventTarget = document.body): KeyboardEvent {
  const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  act(() => void target.dispatchEvent(e));
  return e;
}

let n = 0;
function mount() {
  const page = openEditorPage(`u:cin${++n}`, CONTENT, () => undefined);
  view.render(<EditorViewer page={page} />);
  const cinema = () => view.host.querySelector("[data-viewer]")?.getAttribute("data-cinema") === "1";
  return { page, cinema };
}

describe("the viewer's cinema key", () => {
  afterEach(() => act(() => void view.root.render(null)));

  it.each([
    ["the same key leaves", CINEMA],
    ["Escape leaves", ESC],
  ])("opens the cinema mode, and %s", (_, leave) => {
    const m = mount();
    expect(press(CINEMA).defaultPrevented).toBe(true);
    expect(m.cinema()).toBe(true);
    expect(viewerStateOf(m.page.key).cinema).toBe(true);
    press(leave);
    expect(m.cinema()).toBe(false);
  });

  it("does nothing on a held key's repeats, in a text field, or for other chords", () => {
    const m = mount();
    press(CINEMA);
    press({ ...CINEMA, repeat: true });
    press({ ...CINEMA, repeat: true });
    expect(m.cinema()).toBe(true);
    act(() => updateViewer(m.page.key, { cinema: false }));

    const field = document.createElement("input");
    document.body.append(field);
    try {
      expect(press(CINEMA, field).defaultPrevented).toBe(false);
    } finally {
      field.remove();
    }
    press({ ...CINEMA, shiftKey: false });
    press({ ...CINEMA, altKey: true });
    expect(m.cinema()).toBe(false);
  });

  it("toggles once where the composition-mode command holds the same key", () => {
    // The viewer hears keys before the command listener here, the harder order.
    const m = mount();
    installAeKeyListener();
    let runs = 0;
    const off = registerAeCommands({ "ae.cinema": { run: () => (runs++, updateViewer(m.page.key, { cinema: !viewerStateOf(m.page.key).cinema })) } });
    try {
      press(CINEMA);
      expect(runs).toBe(1);
      expect(m.cinema()).toBe(true);
    } finally {
      off();
    }
    // Without the command the viewer's own key is the one that runs.
    press(CINEMA);
    expect(m.cinema()).toBe(false);
  });
});

describe("the large-viewer key", () => {
  afterEach(() => act(() => void view.root.render(null)));
  const BIG = { key: "f", code: "KeyF", ctrlKey: true };

  it("toggles the large viewer apart from cinema, and leaves the key to a composition-mode command holding it", () => {
    const m = mount();
    expect(press(BIG).defaultPrevented).toBe(true);
    press({ ...BIG, repeat: true });
    expect(viewerStateOf(m.page.key).big).toBe(true);
    expect(m.cinema()).toBe(false);
    press(BIG);
    expect(viewerStateOf(m.page.key).big).toBe(false);

    installAeKeyListener();
    let finds = 0;
    const off = registerAeCommands({ "ae.findLayer": { run: () => void finds++ } });
    try {
      press(BIG);
      expect(finds).toBe(1);
      expect(viewerStateOf(m.page.key).big).toBe(false);
    } finally {
      off();
    }
  });
});
