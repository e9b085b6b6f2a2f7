// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests } from "../editorPages";
import { selectionTargets } from "../props/keys/commands";
import { KeyDialogHost, type KeyDialogKind } from "./KeyDialogHost";
import { fxPanelCommands, type FxPanelState } from "./useFxCommands";

const view = mountRoot();
afterEach(() => resetEditorPagesForTests());

const keys = (kind: string) => [0, 1, 2].map((t) => ({ t, v: t * 10, ki: kind }));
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
        { id: "a", trackId: "v1", at: 0, in: 0, out: 10, gen: { type: "solid" }, kf: { x: keys("lin") } },
        { id: "b", trackId: "v1", at: 10, in: 0, out: 10, gen: { type: "solid" }, kf: { x: keys("bez") } },
      ],
    },
  ],
  activeId: "c1",
});

function open(kind: KeyDialogKind, selection: string[]) {
  const page = openEditorPage("u:p", CONTENT, () => undefined);
  const onClose = vi.fn();
  const targets = selectionTargets(page.session.timeline().clips, new Set(selection));
  view.render(<KeyDialogHost page={page} kind={kind} targets={targets} onClose={onClose} />);
  const box = document.querySelector<HTMLElement>(`[data-key-dialog="${kind}"]`)!;
  return { page, onClose, box, kinds: (id: string) => page.session.timeline().clips.find((c) => c.id === id)!.kf!.x!.map((k) => k.ki) };
}

function choose(select: HTMLSelectElement, value: string): void {
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!.call(select, value);
  select.dispatchEvent(new Event("change", { bubbles: true }));
}

describe("the key dialogs' host", () => {
  it("sets the chosen kind on the keys of every clip as one edit, and focuses the field on opening", () => {
    const { page, onClose, box, kinds } = open("interp", ["a|x|0", "b|x|1"]);
    const select = box.querySelector("select")!;
    expect(document.activeElement).toBe(select);
    act(() => choose(select, "hold"));
    act(() => box.querySelector<HTMLButtonElement>('button[type="submit"]')!.click());
    expect([kinds("a"), kinds("b")]).toEqual([
      ["hold", "lin", "lin"],
      ["bez", "hold", "bez"],
    ]);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(page.session.undo()).toBe(true);
    expect([kinds("a"), kinds("b")]).toEqual([
      ["lin", "lin", "lin"],
      ["bez", "bez", "bez"],
    ]);
    expect(page.session.undo()).toBe(false);
  });

  it("the velocity dialog over stored keys without handles starts at 33.3 and sets the influence typed", () => {
    const { box, page } = open("velocity", ["a|x|1"]);
    const [vin, vout] = [...box.querySelectorAll("input")];
    expect([vin!.value, vout!.value]).toEqual(["33.3", "33.3"]);
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(vin, "100");
      vin!.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => box.querySelector<HTMLButtonElement>('button[type="submit"]')!.click());
    const k = page.session.timeline().clips.find((c) => c.id === "a")!.kf!.x![1]!;
    expect(k).toMatchObject({ ki: "bez", ei: [0, expect.any(Number)] });
  });

  it.each([
    ["Escape", (box: HTMLElement) => box.querySelector("form")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))],
    ["a press outside", (box: HTMLElement) => box.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }))],
    ["the cancel button", (box: HTMLElement) => box.querySelector<HTMLButtonElement>('button[type="button"]')!.click()],
  ])("%s closes the velocity dialog and changes nothing", (_how, leave) => {
    const { page, onClose, box } = open("velocity", ["a|x|1"]);
    act(() => leave(box));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(page.session.canUndo()).toBe(false);
  });
});

describe("the key dialog commands of the timeline panel", () => {
  it.each([
    ["ae.keyInterp", "interp"],
    ["ae.keyVelocity", "velocity"],
  ])("%s is enabled with a key selection only and opens the %s dialog", (id, kind) => {
    const page = openEditorPage("u:p", CONTENT, () => undefined);
    let selection: ReadonlySet<string> = new Set();
    const openKeyDialog = vi.fn();
    const state = { v: { page }, keySelection: selection, openKeyDialog } as unknown as FxPanelState;
    const cmd = fxPanelCommands(() => ({ ...state, keySelection: selection }))[id]!;
    expect(cmd.enabled!()).toBe(false);
    selection = new Set(["a|x|1"]);
    expect(cmd.enabled!()).toBe(true);
    cmd.run();
    expect(openKeyDialog).toHaveBeenCalledWith(kind);
  });
});
