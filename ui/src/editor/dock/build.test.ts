// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { createDockview, type DockviewApi } from "dockview-core";
import { applyChrome, buildCut, buildWorkspace, hideDockPanel, showDockPanel, toggleSlot } from "./build";
import { panelIdsOf } from "./catalogue";
import { areaOf } from "./sizes";
import { pruneLayout } from "./stored";
import { workspaceLayout } from "./workspaceLayout";
import { workspaceOf } from "./workspaces";

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const area = areaOf(1600, 900);
let api: DockviewApi | null = null;

function dock(at = area): DockviewApi {
  const el = document.createElement("div");
  document.body.append(el);
  api = createDockview(el, {
    createComponent: () => ({ element: document.createElement("div"), init() {} }),
    createTabComponent: () => ({ element: document.createElement("div"), init() {} }),
    disableFloatingGroups: true,
  });
  api.layout(at.w, at.h);
  return api;
}

afterEach(() => (api?.dispose(), (api = null)));

const groupOf = (a: DockviewApi, id: string) => a.getPanel(id)!.group;
const idsByGroup = (a: DockviewApi) => a.groups.map((g) => g.panels.map((p) => p.id));

describe("the timeline mode's dock", () => {
  it("builds project, viewer and inspector above the full-width timeline at their default sizes", () => {
    const a = dock();
    buildCut(a, area);
    expect(idsByGroup(a)).toEqual([["media"], ["player"], ["inspector"], ["timeline"]]);
    expect(groupOf(a, "timeline").height).toBe(423);
    expect(groupOf(a, "timeline").width).toBe(1600);
    expect(groupOf(a, "media").width).toBe(336);
    expect(groupOf(a, "inspector").width).toBe(340);
    expect(a.activePanel?.id).toBe("player");
  });

  it("shows a panel beside the nearest open one of its row in catalogue order, at its width", () => {
    const a = dock();
    buildCut(a, area);
    showDockPanel(a, "cut", "markers", area);
    // markers comes after media in the catalogue: it goes to media's right.
    const top = (a.toJSON().grid.root.data as any[])[0].data.map((n: any) => n.data.views);
    expect(top).toEqual([["media"], ["markers"], ["player"], ["inspector"]]);
    expect(groupOf(a, "markers").width).toBe(336);
    hideDockPanel(a, "media");
    showDockPanel(a, "cut", "media", area);
    expect(a.getPanel("media")).toBeDefined();
  });

  it("gives the timeline a locked headerless group and a lone side panel no header", () => {
    const a = dock();
    buildCut(a, area);
    showDockPanel(a, "cut", "mixer", area);
    a.addPanel({ id: "markers", component: "markers", position: { referencePanel: "player", direction: "within" } });
    applyChrome(a, "cut");
    expect(groupOf(a, "timeline").header.hidden).toBe(true);
    expect(groupOf(a, "timeline").locked).toBe("no-drop-target");
    expect(groupOf(a, "media").header.hidden).toBe(true);
    expect(groupOf(a, "media").locked).toBe(false);
    expect(groupOf(a, "player").header.hidden).toBe(false);
  });

  it("toggles an inspector section as a slot: beside another member, which closes; then closed when visible", () => {
    const a = dock();
    buildCut(a, area);
    toggleSlot(a, "cut", "insAudio", area);
    expect(a.getPanel("insAudio")).toBeDefined();
    toggleSlot(a, "cut", "insVideo", area);
    expect(a.getPanel("insAudio")).toBeUndefined();
    expect(a.getPanel("insVideo")!.api.isVisible).toBe(true);
    toggleSlot(a, "cut", "insVideo", area);
    expect(a.getPanel("insVideo")).toBeUndefined();
  });

  it("reloads its own stored form after an unknown panel is pruned from it", () => {
    const a = dock();
    buildCut(a, area);
    const stored = a.toJSON() as any;
    stored.panels.ghost = { id: "ghost", contentComponent: "ghost" };
    stored.grid.root.data[0].data.push({ type: "leaf", data: { id: "99", views: ["ghost"], activeView: "ghost" }, size: 200 });
    const b = dock();
    b.fromJSON(pruneLayout(stored, panelIdsOf("cut")) as never);
    expect(idsByGroup(b)).toEqual([["media"], ["player"], ["inspector"], ["timeline"]]);
  });
});

describe("the composition mode's workspaces", () => {
  it("places the default workspace's columns at their widths", () => {
    // Tall enough that no group meets the dock's least height.
    const tall = areaOf(1600, 1400);
    const a = dock(tall);
    buildWorkspace(a, workspaceOf("default")!, tall);
    expect(idsByGroup(a)).toEqual(
      expect.arrayContaining([["composition"], ["project", "effectControls"], ["info", "audio"], ["preview"], ["effects"], ["properties", "character", "paragraph", "align"], ["timeline"]]),
    );
    expect(groupOf(a, "timeline").height).toBe(560);
    expect(groupOf(a, "timeline").width).toBe(1600);
    expect(groupOf(a, "project").width).toBe(336);
    expect(groupOf(a, "info").width).toBe(352);
    expect(a.activePanel?.id).toBe("composition");
    expect(groupOf(a, "info").activePanel?.id).toBe("info");
  });

  it.each([
    // The dock's area in a 1600 × 1000 window: above the timeline four groups would share 467 px.
    ["default", areaOf(1600, 778), true, [220, 120, 218, 220]],
    ["standard", areaOf(1600, 778), true, [220, 124, 434]],
    // In a 1920 × 1200 window 587 px above the timeline are still short of the default's four rooms, not of the standard's three.
    ["default", areaOf(1920, 979), true, [220, 120, 407, 232]],
    ["standard", areaOf(1920, 979), false, [220, 120, 247]],
    // Room enough above the bottom: the column stays there.
    ["smallScreen", areaOf(1600, 778), false, [120, 347]],
    ["default", areaOf(1600, 1400), false, [220, 120, 280, 220]],
  ])("gives %s's right column the whole height beside the timeline where above it the groups lack room (%o)", (id, at, full, heights) => {
    const a = dock(at);
    buildWorkspace(a, workspaceOf(id)!, at);
    const ws = workspaceOf(id)!;
    const got = ws.right.map((g) => groupOf(a, g[0]!).height);
    got.forEach((h, i) => expect(Math.abs(h - heights[i]!)).toBeLessThanOrEqual(1));
    const timeline = groupOf(a, "timeline");
    const rightW = Math.round(at.w * ws.sizes.right);
    expect([timeline.width, timeline.height]).toEqual([full ? at.w - rightW : at.w, Math.round(at.h * ws.sizes.bottom)]);
    expect(groupOf(a, ws.right[0]![0]!).width).toBe(rightW);
  });

  it("shares the right column's height above the bottom by weight", () => {
    const tall = areaOf(1600, 1400);
    const a = dock(tall);
    buildWorkspace(a, workspaceOf("animation")!, tall);
    // The bottom takes half; 700 px above it: weights 1, 1 and 3.5 of 5.5.
    expect(groupOf(a, "timeline").height).toBe(700);
    // The dock hands the odd pixel of its rounding to one of them.
    const got = [groupOf(a, "info").height, groupOf(a, "preview").height, groupOf(a, "effects").height];
    [127, 127, 445].forEach((h, i) => expect(Math.abs(got[i]! - h)).toBeLessThanOrEqual(1));
  });

  it("adds a shown panel as a tab of its column, or a new group on that side", () => {
    const a = dock();
    buildWorkspace(a, workspaceOf("minimal")!, area);
    showDockPanel(a, "fx", "info", area);
    showDockPanel(a, "fx", "preview", area);
    expect(groupOf(a, "preview")).toBe(groupOf(a, "info"));
    showDockPanel(a, "fx", "layer", area);
    expect(groupOf(a, "layer")).toBe(groupOf(a, "composition"));
  });

  it("adds the render queue as a tab beside the timeline, whose group then has tabs to come back by", () => {
    const a = dock();
    buildWorkspace(a, workspaceOf("default")!, area);
    applyChrome(a, "fx");
    showDockPanel(a, "fx", "renderQueue", area);
    applyChrome(a, "fx");
    const g = groupOf(a, "renderQueue");
    expect(g.panels.map((p) => p.id)).toEqual(["timeline", "renderQueue"]);
    expect([g.header.hidden, g.locked]).toEqual([false, false]);
    hideDockPanel(a, "renderQueue");
    applyChrome(a, "fx");
    expect([groupOf(a, "timeline").header.hidden, groupOf(a, "timeline").locked]).toEqual([true, "no-drop-target"]);
  });
});

describe("a workspace as a serialised layout", () => {
  const sizes = (a: DockviewApi) => a.groups.map((g) => [g.panels.map((p) => p.id).join("+"), g.width, g.height]).sort((x, y) => String(x[0]).localeCompare(String(y[0])));

  it.each(["default", "standard", "animation", "effects", "minimal", "text", "smallScreen"].flatMap((id) => [[id, 1600, 1400], [id, 1600, 778], [id, 1920, 979]] as const))("%s loads as the built one stands at %i × %i", (id, w, h) => {
    const tall = areaOf(w, h);
    const built = dock(tall);
    buildWorkspace(built, workspaceOf(id)!, tall);
    const want = sizes(built);
    const active = built.activePanel?.id;
    built.dispose();
    const a = dock(tall);
    a.fromJSON(workspaceLayout(workspaceOf(id)!, tall, (p) => p) as never);
    const got = sizes(a);
    expect(got.map((g) => g[0])).toEqual(want.map((g) => g[0]));
    // Both round the right column's shares; the dock hands the odd pixel to one group or another.
    got.forEach((g, i) => [1, 2].forEach((k) => expect(Math.abs(Number(g[k]) - Number(want[i]![k]))).toBeLessThanOrEqual(1)));
    expect(a.activePanel?.id).toBe(active);
  });

  it("keeps the panels both workspaces have mounted and makes only the new ones", () => {
    let made = 0;
    const el = document.createElement("div");
    document.body.append(el);
    api = createDockview(el, {
      createComponent: () => (made++, { element: document.createElement("div"), init() {} }),
      createTabComponent: () => ({ element: document.createElement("div"), init() {} }),
      disableFloatingGroups: true,
    });
    api.layout(area.w, area.h);
    const load = (id: string) => api!.fromJSON(workspaceLayout(workspaceOf(id)!, area, (p) => p) as never, { reuseExistingPanels: true });
    load("default");
    const timeline = api.getPanel("timeline");
    made = 0;
    load("animation");
    expect(made).toBe(0);
    expect(api.getPanel("timeline")).toBe(timeline);
    load("text");
    // character, paragraph, properties and align are new; the timeline is the same panel.
    expect(made).toBe(4);
    expect(api.getPanel("timeline")).toBe(timeline);
  });
});
