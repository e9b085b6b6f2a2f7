// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { openEditorPage, resetEditorPagesForTests } from "../editorPages";
import type { KeyHost } from "../timeline/keyActions";
import { aeCommands } from "./aeCommands";
import { layerPanelOf, SHOW_PANEL_EVENT } from "./panels/layerView";
import { footageOf } from "./panels/footage";
import { TOAST_EVENT } from "../../core/notices/toast";
import { rememberLastPreset, type StylePreset } from "../../montage/effects/stylePresets";
import { timelineAction } from "../timeline/keys";
import { PROJECT_DOOR_EVENT, PROJECT_SETTINGS_EVENT } from "./appCommands";

afterEach(() => resetEditorPagesForTests());

const CONTENT = JSON.stringify({
  v: 3,
  timelines: [
    {
      id: "c1",
      fps: 25,
      w: 640,
      h: 360,
      tracks: [{ id: "v1", kind: "video" }, { id: "v2", kind: "video" }, { id: "a1", kind: "audio" }],
      clips: [
        { id: "g", trackId: "v2", at: 0, in: 0, out: 2, gen: { type: "solid" }, z: 0 },
        { id: "m", trackId: "v1", at: 1, in: 0, out: 2, sourceId: "s1", z: 1 },
        { id: "s", trackId: "a1", at: 1, in: 0, out: 2, sourceId: "s2" },
      ],
    },
  ],
  activeId: "c1",
  sources: [
    { id: "s1", kind: "media", mediaId: "r1", name: "a.mp4", duration: 5, hasVideo: true, hasAudio: false, w: 640, h: 360, fps: 25 },
    { id: "s2", kind: "media", mediaId: "r2", name: "b.wav", duration: 5, hasVideo: false, hasAudio: true },
  ],
});
const host: KeyHost = { mode: "fx", tool: "select", fit: vi.fn(), zoomKey: vi.fn(), setMode: vi.fn(), setTool: vi.fn(), openSearch: vi.fn() };

function setup(selection: string[]) {
  const page = openEditorPage("u:p", CONTENT, () => undefined);
  page.selection = selection;
  return { page, cmd: aeCommands(page, () => host) };
}

describe("the composition-mode command table", () => {
  it.each([
    ["ae.cut", [], false],
    ["ae.cut", ["g"], true],
    ["ae.group", ["g"], false],
    ["ae.group", ["g", "m"], true],
    ["ae.goLayerIn", [], false],
    ["ae.workGoStart", ["g"], false],
    ["ae.unlockAll", [], false],
    ["ae.openLayer", ["s"], false],
    ["ae.openLayer", ["s", "m"], true],
    ["ae.openLayerSource", ["g"], false],
    ["ae.interpretFootage", ["s"], false],
    ["ae.interpretFootage", ["m"], true],
    ["ae.layerCrisp", ["g"], false],
    ["ae.centerAnchor", [], false],
    ["ae.centerInView", ["m"], true],
    ["ae.newMask", ["g"], true],
    ["ae.newMask", ["s"], false],
    ["ae.newMask", ["g", "m"], false],
    ["ae.invertMask", ["g"], false],
    ["ae.newVideoGen", ["g"], false],
    ["ae.projectSettings", [], true],
    // Outside the management mode there is no management document to open.
    ["ae.openManage", [], false],
  ])("%s with %j selected is enabled: %s", (id, selection, want) => {
    const { cmd } = setup(selection);
    expect(cmd[id]!.enabled ? cmd[id]!.enabled() : true).toBe(want);
  });

  it("opens the layer, the footage and the interpretation through the panels' event", () => {
    const { page, cmd } = setup(["s", "m"]);
    const heard: unknown[] = [];
    const hear = (e: Event) => heard.push((e as CustomEvent).detail);
    window.addEventListener(SHOW_PANEL_EVENT, hear);
    try {
      cmd["ae.openLayer"]!.run();
      cmd["ae.openLayerSource"]!.run();
      cmd["ae.interpretFootage"]!.run();
    } finally {
      window.removeEventListener(SHOW_PANEL_EVENT, hear);
    }
    expect(layerPanelOf(page.key).clipId).toBe("m");
    expect(footageOf(page.key).sourceId).toBe("s1");
    expect(heard).toEqual([
      { pageKey: page.key, panel: "layer", item: undefined },
      { pageKey: page.key, panel: "footage", item: undefined },
      { pageKey: page.key, panel: "interpret", item: "s1" },
    ]);
  });

  it("a new mask becomes the active one, which ae.invertMask then inverts alone, in one step each", () => {
    const { page, cmd } = setup(["g"]);
    cmd["ae.newMask"]!.run();
    cmd["ae.newMask"]!.run();
    expect(cmd["ae.invertMask"]!.enabled!()).toBe(true);
    cmd["ae.invertMask"]!.run();
    const masks = () => page.session.timeline().clips.find((c) => c.id === "g")!.masks!.map((m) => m.invert);
    expect(masks()).toEqual([false, true]);
    expect(page.session.undo()).toBe(true);
    expect(masks()).toEqual([false, false]);
  });

  it("asks the root for its project windows and the header for the project settings", () => {
    const { page, cmd } = setup([]);
    const heard: unknown[] = [];
    const hear = (e: Event) => heard.push([e.type, (e as CustomEvent).detail]);
    for (const name of [PROJECT_DOOR_EVENT, PROJECT_SETTINGS_EVENT]) window.addEventListener(name, hear);
    try {
      for (const id of ["ae.newProject", "ae.openProject", "ae.openManage", "ae.projectSettings"]) cmd[id]!.run();
    } finally {
      for (const name of [PROJECT_DOOR_EVENT, PROJECT_SETTINGS_EVENT]) window.removeEventListener(name, hear);
    }
    expect(heard).toEqual([
      [PROJECT_DOOR_EVENT, { kind: "new", bindTo: null }],
      [PROJECT_DOOR_EVENT, { kind: "open" }],
      [PROJECT_DOOR_EVENT, { kind: "manage" }],
      [PROJECT_SETTINGS_EVENT, { pageKey: page.key }],
    ]);
  });

  it("the video generation entry stays disabled and says why", () => {
    const { cmd } = setup(["g"]);
    expect(cmd["ae.newVideoGen"]!.reason!()).toBe("Генерации видео в редакторе нет: слою не из чего получить кадры");
  });

  it("selects a row by its numpad digit and clears the selection", () => {
    const { page, cmd } = setup([]);
    cmd["ae.layerByNumber"]!.run(new KeyboardEvent("keydown", { code: "Numpad2" }));
    expect(page.selection).toEqual(["m"]);
    cmd["ae.deselectAll"]!.run();
    expect(page.selection).toEqual([]);
  });

  it("a new solid goes onto the selected clip's video track and becomes the selection", () => {
    const { page, cmd } = setup(["m"]);
    page.time = 1.5;
    cmd["ae.newSolid"]!.run();
    const made = page.session.timeline().clips.find((c) => c.id === page.selection[0]);
    expect(made).toMatchObject({ trackId: "v1", at: 1.52, gen: expect.objectContaining({ type: "solid" }) });
  });
});

describe("the centring commands", () => {
  it("run the editor's own actions, one step each: the anchor to the centre, then the layer to the frame's", () => {
    const { page, cmd } = setup(["g"]);
    const from = page.session.timeline();
    page.session.commit({ ...from, clips: from.clips.map((c) => (c.id === "g" ? { ...c, x: 40, ax: 10 } : c)) });
    const g = () => page.session.timeline().clips.find((c) => c.id === "g")!;
    cmd["ae.centerAnchor"]!.run();
    expect([g().ax, g().x]).toEqual([0, 40]);
    cmd["ae.centerInView"]!.run();
    expect(g().x).toBe(0);
    page.session.undo();
    page.session.undo();
    expect([g().ax, g().x]).toEqual([10, 40]);
  });

  it.each([
    [{ code: "Home", ctrlKey: true }, "edit.layerCenter"],
    [{ code: "Home", ctrlKey: true, altKey: true }, "edit.anchorCenter"],
    [{ code: "Home" }, "edit.zoomSel"],
  ])("the key %o is %s in the timeline mode", (init, want) => {
    expect(timelineAction(new KeyboardEvent("keydown", init), { mode: "cut", focused: false })).toBe(want);
  });
});

describe("the render queue commands", () => {
  it("ae.addRenderQueue queues the active composition; ae.saveFrame is enabled while no export runs", async () => {
    const { queueOf } = await import("../export/queueRunner");
    const { page, cmd } = setup([]);
    cmd["ae.addRenderQueue"]!.run();
    expect(queueOf(page.session.project()).map((i) => [i.compId, i.state])).toEqual([["c1", "queued"]]);
    expect(cmd["ae.saveFrame"]!.enabled!()).toBe(true);
  });
});

describe("the viewer commands", () => {
  it("choose the resolution and flip the safe zones, grid and guides, each with its check mark", async () => {
    const { viewerStateOf } = await import("../viewer/viewerState");
    const { page, cmd } = setup([]);
    cmd["ae.resHalf"]!.run();
    expect(viewerStateOf(page.key).options).toMatchObject({ quality: "half", adaptive: false });
    expect([cmd["ae.resHalf"]!.checked!(), cmd["ae.resFull"]!.checked!()]).toEqual([true, false]);
    for (const [id, k] of [["ae.toggleSafe", "safe"], ["ae.toggleGrid", "grid"], ["ae.toggleGuides", "guides"]] as const) {
      const before = viewerStateOf(page.key).options[k];
      cmd[id]!.run();
      expect(viewerStateOf(page.key).options[k]).toBe(!before);
      expect(cmd[id]!.checked!()).toBe(!before);
    }
  });
});

describe("ae.applyLastPreset", () => {
  // A fixture preset: solids take half opacity at the playhead, media layers refuse in its own words, audio has nothing of it.
  const seenTimes: number[] = [];
  const preset: StylePreset = {
    id: "half",
    label: "Half",
    apply: (clip, time) => {
      seenTimes.push(time);
      if (clip.gen?.type === "solid") return { patch: { opacity: 0.5 } };
      if (clip.sourceId === "s1") return { error: "Только для сплошных слоёв" };
      return undefined;
    },
  };
  afterEach(() => rememberLastPreset(null));
  const toasts = (run: () => void) => {
    const seen: string[] = [];
    const take = (e: Event) => seen.push(String((e as CustomEvent).detail?.msg ?? ""));
    window.addEventListener(TOAST_EVENT, take);
    try {
      run();
    } finally {
      window.removeEventListener(TOAST_EVENT, take);
    }
    return seen;
  };

  it("is enabled with a remembered preset and a selection only", () => {
    expect(setup(["g"]).cmd["ae.applyLastPreset"]!.enabled!()).toBe(false);
    rememberLastPreset(preset);
    expect(setup(["g"]).cmd["ae.applyLastPreset"]!.enabled!()).toBe(true);
    expect(setup([]).cmd["ae.applyLastPreset"]!.enabled!()).toBe(false);
  });

  it.each<[string, string[], string[], number | undefined]>([
    ["applies to the clips that take it, as one step, quietly", ["g", "m"], [], 0.5],
    ["shows the preset's own refusal when no clip takes it", ["m"], ["Только для сплошных слоёв"], undefined],
    ["says the layer has none of the style's properties when the preset answers nothing", ["s"], ["У выделенного слоя нет свойств этого стиля"], undefined],
    ["asks for a layer without a selection", [], ["Выделите слой, к которому применить стиль"], undefined],
  ])("%s", (_name, selection, wantToasts, opacity) => {
    rememberLastPreset(preset);
    const { page, cmd } = setup(selection);
    page.time = 1.2;
    seenTimes.length = 0;
    expect(toasts(() => cmd["ae.applyLastPreset"]!.run())).toEqual(wantToasts);
    const clips = page.session.timeline().clips;
    expect(clips.find((c) => c.id === "g")!.opacity ?? 1).toBe(opacity ?? 1);
    expect(clips.find((c) => c.id === "m")!.opacity ?? 1).toBe(1);
    expect(seenTimes.every((t) => t === 1.2)).toBe(true);
    if (opacity !== undefined) {
      expect(page.session.undo()).toBe(true);
      expect(page.session.timeline().clips.find((c) => c.id === "g")!.opacity ?? 1).toBe(1);
      expect(page.session.undo()).toBe(false);
    }
  });

  it("counts a preset that throws as taking nothing", () => {
    rememberLastPreset({ ...preset, apply: () => { throw new Error("broken"); } });
    const { page, cmd } = setup(["g"]);
    expect(toasts(() => cmd["ae.applyLastPreset"]!.run())).toEqual(["У выделенного слоя нет свойств этого стиля"]);
    expect(page.session.timeline().clips.find((c) => c.id === "g")!.opacity ?? 1).toBe(1);
  });
});
