// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import type { ViewerControls } from "../../media/viewer/Viewer";
import type { DrawTool } from "../viewer/drawTools";
import { setDrawTool, viewerStateOf } from "../viewer/viewerState";
import { viewerCommands } from "./viewerCommands";

let n = 0;
function setup(withViewer = true, shot = false) {
  const key = `vc:${++n}`;
  const controls: ViewerControls = { zoom: vi.fn(), hasShot: () => shot, holdShot: vi.fn() };
  const shoot = vi.fn();
  const cmd = viewerCommands({ key, controls: () => (withViewer ? controls : null), shoot });
  const state = () => viewerStateOf(key);
  return { key, cmd, controls, shoot, state };
}

describe("the viewer's tool commands", () => {
  it.each<[string, DrawTool | null, DrawTool]>([
    ["ae.toolType", null, "text"],
    ["ae.toolShape", null, "rect"],
    ["ae.toolShape", "rect", "ellipse"],
    ["ae.toolShape", "ellipse", "rect"],
    // The pen key starts at the pen and steps through the mask tools.
    ["ae.toolPen", null, "pen"],
    ["ae.toolPen", "text", "pen"],
    ["ae.toolPen", "pen", "maskRect"],
    ["ae.toolPen", "maskRect", "maskEllipse"],
    ["ae.toolPen", "maskEllipse", "pen"],
  ])("%s from %s chooses %s", (id, from, want) => {
    const { key, cmd, state } = setup();
    setDrawTool(key, from);
    cmd[id]!.run();
    expect(state().draw).toBe(want);
  });

  it.each([
    ["ae.toolSelect", "select"],
    ["ae.toolHand", "hand"],
    ["ae.toolZoom", "zoom"],
    ["ae.toolRotate", "rotate"],
    ["ae.toolAnchor", "anchor"],
  ])("%s puts a drawing tool down and takes the %s tool; a drawing tool hands back to the handles", (id, want) => {
    const { key, cmd, state } = setup();
    setDrawTool(key, "pen");
    cmd[id]!.run();
    expect([state().draw, state().tool]).toEqual([null, want]);
    setDrawTool(key, "rect");
    expect(state().tool).toBe("select");
  });

  it("the paint tool stays disabled and says why", () => {
    const { cmd } = setup();
    expect(cmd["ae.toolPaint"]!.enabled!()).toBe(false);
    expect(cmd["ae.toolPaint"]!.reason!()).toBe("Кистей в редакторе нет: рисовать по кадру нечем");
  });
});

describe("the viewer's view commands", () => {
  it("zoom through the viewer, and only while there is one", () => {
    const on = setup();
    for (const [id, how] of [["ae.viewZoomIn", "in"], ["ae.viewZoomOut", "out"], ["ae.view100", "100"], ["ae.viewFit", "fit"]] as const) {
      expect(on.cmd[id]!.enabled!()).toBe(true);
      on.cmd[id]!.run();
      expect(on.controls.zoom).toHaveBeenLastCalledWith(how);
    }
    expect(setup(false).cmd["ae.viewZoomIn"]!.enabled!()).toBe(false);
  });

  it("the layer controls switch the outlines and handles, with the check mark", () => {
    const { cmd, state } = setup();
    const before = state().options.outlines;
    cmd["ae.layerControls"]!.run();
    expect([state().options.outlines, cmd["ae.layerControls"]!.checked!()]).toEqual([!before, !before]);
  });

  it("the snapshot is taken by the viewer, and shown only once there is one", () => {
    const none = setup(true, false);
    none.cmd["ae.snapshot"]!.run();
    expect(none.shoot).toHaveBeenCalledTimes(1);
    expect(none.cmd["ae.showSnapshot"]!.enabled!()).toBe(false);
    const taken = setup(true, true);
    expect(taken.cmd["ae.showSnapshot"]!.enabled!()).toBe(true);
    taken.cmd["ae.showSnapshot"]!.run();
    expect(taken.controls.holdShot).toHaveBeenCalledTimes(1);
  });
});
