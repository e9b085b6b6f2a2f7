// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetUiPrefsForTests } from "../../core/settings/ui";
import { createBoardState } from "../model/docState";
import type { CanvasItem } from "../model/types";
import { BoardEditor } from "../board/editor";
import type { MenuEntry } from "../board/commandNames";
import { boardMenuEntries } from "./itemMenu";
import { runMenuEntry } from "./menuActions";

// Whether a cloud model takes AI edits is the catalogue's; each case says.
const catalogue = vi.hoisted(() => ({ model: null as unknown }));
vi.mock("../neuro/model", () => ({ editModel: () => catalogue.model, editRefLimit: () => 9, FAMILY: "gpt-image" }));

const rect = (id: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "rect", x: 0, y: 0, w: 100, h: 50, rot: 0, ...extra });
const items: CanvasItem[] = [
  { id: "g", type: "group", x: 0, y: 0 },
  rect("g1", { parentId: "g" }),
  rect("a"),
  rect("m", { mask: true, maskIds: [] }),
  rect("b", { maskIds: ["m"] }),
  { id: "pic", type: "img", x: 0, y: 0, w: 40, h: 40, src: "local-media://p.png" },
  { id: "bd", type: "board", x: 0, y: 0, w: 480, h: 340 },
  { id: "web", type: "img", x: 0, y: 0, w: 40, h: 40, src: "data:image/png;base64,AAAA" },
  { id: "f", type: "frame", x: 0, y: 0, w: 200, h: 200 },
];

describe("item menu entries", () => {
  const groupsOf = (entries: MenuEntry[]) => entries.join(" ").split(" sep ");
  it.each<[string, string[], boolean, string[]]>([
    ["a group gets its name and colours first", ["g"], false, ["ungroup selectContent groupName groupColours", "copy duplicate", "group merge mergeNew", "order front turnRight turnLeft resetTurn", "mask drawMask useAsMask", "rename delete"]],
    ["a plain shape can carry a mask", ["a"], false, ["copy duplicate", "group merge", "order front turnRight turnLeft resetTurn", "mask drawMask useAsMask", "rename delete"]],
    ["masked and mask items can be released; several are not renamed", ["m", "b"], false, ["copy duplicate", "group merge mergeNew", "order front turnRight turnLeft resetTurn", "mask useAsMask releaseMask", "delete"]],
    ["a picture offers a fill region and background removal", ["pic"], false, ["copy duplicate copyPicture", "group merge", "order front turnRight turnLeft mirror resetTurn", "mask drawMask useAsMask genFill", "bgRemove", "replaceMedia", "revealFile openFile", "rename delete"]],
    ["a read-only board keeps what changes nothing", ["pic"], true, ["copy copyPicture", "revealFile openFile"]],
    ["a picture from outside the media store has no file entries", ["web"], false, ["copy duplicate copyPicture", "group merge", "order front turnRight turnLeft mirror resetTurn", "mask drawMask useAsMask genFill", "bgRemove", "rename delete"]],
    ["a board item opens or leaves the space", ["bd"], false, ["openTab removeFromSpace"]],
    ["a read-only board item only opens", ["bd"], true, ["openTab"]],
  ])("%s", (_name, selection, readOnly, expected) => {
    expect(groupsOf(boardMenuEntries(items, selection, {}, readOnly))).toEqual(expected);
  });
});

describe("the AI edit entry", () => {
  beforeEach(() => (catalogue.model = { id: "gpt-image-1", api: "agg", family: "gpt-image" }));
  const ai = (selection: string[], readOnly = false) => boardMenuEntries(items, selection, {}, readOnly).filter((e) => e === "neuroEdit" || e === "bgRemove");
  it.each<[string, string[], string[]]>([
    ["a picture with its file", ["pic"], ["neuroEdit", "bgRemove"]],
    ["a group with a child", ["g"], ["neuroEdit"]],
    ["a frame without children", ["f"], []],
    ["a shape", ["a"], []],
    ["two pictures", ["pic", "web"], []],
  ])("%s: %j", (_name, selection, expected) => {
    expect(ai(selection)).toEqual(expected);
  });

  it("is not offered without a model or on a read-only board", () => {
    expect(ai(["pic"], true)).toEqual([]);
    catalogue.model = null;
    expect(ai(["pic"])).toEqual(["bgRemove"]);
  });
});

describe("item menu actions", () => {
  beforeEach(() => resetUiPrefsForTests());
  const setup = () => {
    const board = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items }), save: () => undefined, warn: () => undefined, store: null, log: () => undefined });
    const ed = new BoardEditor({ board, viewKey: `menu:${Math.random()}`, log: () => undefined });
    ed.setArea(1000, 800);
    const item = (id: string) => ed.doc().items.find((i) => i.id === id)!;
    return { ed, board, item };
  };

  it("the AI edit opens the inspector on the item's section", () => {
    const { ed } = setup();
    expect(runMenuEntry(ed, "neuroEdit", "pic")).toBe(true);
    expect([ed.ui.getState().selection, ed.ui.getState().inspector, ed.ui.getState().revealSection]).toEqual([["pic"], true, "neuro"]);
  });

  it("a generative fill starts the pen on the picture and its closed outline becomes a fill region", () => {
    const { ed, item } = setup();
    expect(runMenuEntry(ed, "genFill", "pic")).toBe(true);
    const s = ed.ui.getState();
    expect([s.tool, s.maskTarget, s.maskFill, s.revealSection]).toEqual(["mask:pen", "pic", true, "genfill"]);
    const click = (x: number, y: number) => {
      const p = ed.pointerAt(x, y, { shiftKey: false, ctrlKey: false, metaKey: false, altKey: false });
      ed.press(p, 0, { item: "pic" });
      ed.release(p);
    };
    for (const [x, y] of [[5, 5], [35, 5], [35, 35], [5, 5]] as const) click(x, y);
    // Enter leaves an open outline, which never marks a region.
    for (const [x, y] of [[5, 5], [35, 5], [35, 35]] as const) click(x, y);
    ed.enter();
    expect((item("pic").masks as { mode: string }[]).map((m) => m.mode)).toEqual(["genfill", "none"]);
    ed.setTool("select");
    expect(ed.ui.getState().maskFill).toBe(false);
  });

  it("background removal adds one effect in one step and opens the inspector", () => {
    const { ed, board, item } = setup();
    expect(runMenuEntry(ed, "bgRemove", "pic")).toBe(true);
    expect((item("pic").effects ?? []).map((e) => e.type)).toEqual(["bgremove"]);
    expect(ed.ui.getState().inspector).toBe(true);
    board.undo();
    expect(item("pic").effects).toBeUndefined();
  });

  it("releasing the mask of a masked item leaves no mask behind", () => {
    const { ed, item } = setup();
    ed.select(["b"]);
    runMenuEntry(ed, "releaseMask", "b");
    expect(item("b").maskIds).toBeUndefined();
    expect(item("m").mask).not.toBe(true);
  });

  it("drawing a mask starts a mask tool aimed at the item", () => {
    const { ed } = setup();
    runMenuEntry(ed, "drawMask", "a");
    expect(ed.ui.getState().tool.startsWith("mask:")).toBe(true);
    expect(ed.ui.getState().maskTarget).toBe("a");
    expect(ed.ui.getState().selection).toEqual(["a"]);
  });

  it("renaming a frame edits its title, anything else a row of the opened layers panel", () => {
    const { ed } = setup();
    runMenuEntry(ed, "rename", "f");
    expect(ed.ui.getState()).toMatchObject({ editName: "f", renameLayer: null });
    runMenuEntry(ed, "rename", "a");
    expect(ed.ui.getState()).toMatchObject({ outliner: true, renameLayer: "a" });
  });

  it("taking a board item off the space deletes it", () => {
    const { ed, item } = setup();
    ed.select(["bd"]);
    runMenuEntry(ed, "removeFromSpace", "bd");
    expect(item("bd")).toBeUndefined();
  });
});
