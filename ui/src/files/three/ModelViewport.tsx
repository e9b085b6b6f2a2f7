// The 3D viewer: the models of a scene on three.js, moved with the chosen
// navigation preset, framed on request, its pose kept per scene.
import { useEffect, useRef } from "react";
import { navAction, type NavAction, type NavPreset } from "./camera";
import type { LoadedModel } from "./modelLoad";
import { displayUp, unitFactor } from "./modelFormats";
import { poseSaver, savedPose } from "./poses";
import type { SceneModel } from "./scene";
import { ViewerCore, type Placed, type ViewSettings } from "./viewerCore";

export interface ModelViewportProps {
  objects: readonly SceneModel[];
  loaded: ReadonlyMap<string, LoadedModel>;
  view: ViewSettings;
  nav: NavPreset;
  /** Changes when the user asks to frame all. */
  fitAt: number;
  /** Changes when models arrive; frames them unless the scene has a saved pose. */
  autoFitAt: number;
  /** The scene page whose pose is kept. */
  poseKey: string;
}

function placedOf(objects: readonly SceneModel[], loaded: ReadonlyMap<string, LoadedModel>): Placed[] {
  const used = new Set<string>();
  const out: Placed[] = [];
  for (const o of objects) {
    const model = loaded.get(o.mediaId);
    if (!model || o.hidden) continue;
    // A second model of the same file draws a copy of it.
    const object = used.has(o.mediaId) ? model.object.clone() : model.object;
    used.add(o.mediaId);
    out.push({ key: o.id, object, scale: unitFactor(o.unit) * o.scale, rot: o.rot, pos: o.pos, zUp: displayUp(o.name, o.up) === "z" });
  }
  return out;
}

export function ModelViewport({ objects, loaded, view, nav, fitAt, autoFitAt, poseKey }: ModelViewportProps) {
  const host = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const core = useRef<ViewerCore | null>(null);
  const navRef = useRef(nav);
  navRef.current = nav;

  useEffect(() => {
    const el = canvas.current;
    const box = host.current;
    if (!el || !box) return;
    let viewer: ViewerCore;
    try {
      viewer = new ViewerCore(el);
    } catch (e) {
      box.dataset.d3Error = e instanceof Error ? e.message : String(e);
      return;
    }
    core.current = viewer;
    viewer.onFrame = () => {
      box.dataset.d3Frames = String(viewer.frames);
      box.dataset.d3Dist = viewer.orbit.dist.toFixed(4);
      box.dataset.d3Theta = viewer.orbit.theta.toFixed(4);
      box.dataset.d3Phi = viewer.orbit.phi.toFixed(4);
      box.dataset.d3Target = [viewer.orbit.tx, viewer.orbit.ty, viewer.orbit.tz].map((v) => v.toFixed(4)).join(",");
    };
    const size = new ResizeObserver(() => viewer.resize(box.clientWidth, box.clientHeight));
    size.observe(box);
    viewer.resize(box.clientWidth, box.clientHeight);
    let action: NavAction | null = null;
    let last = { x: 0, y: 0 };
    const down = (e: PointerEvent) => {
      action = navAction(navRef.current, e.button, { alt: e.altKey, shift: e.shiftKey, ctrl: e.ctrlKey || e.metaKey });
      if (!action) return;
      e.preventDefault();
      last = { x: e.clientX, y: e.clientY };
      try {
        el.setPointerCapture(e.pointerId);
      } catch {
        // A pointer that is gone already cannot be captured; the drag still works inside.
      }
    };
    const move = (e: PointerEvent) => {
      if (!action) return;
      viewer.act(action, e.clientX - last.x, e.clientY - last.y);
      last = { x: e.clientX, y: e.clientY };
    };
    const up = () => {
      action = null;
    };
    const turn = (e: WheelEvent) => {
      e.preventDefault();
      viewer.wheel(e.deltaY);
    };
    const menu = (e: Event) => e.preventDefault();
    el.addEventListener("pointerdown", down);
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", up);
    el.addEventListener("pointercancel", up);
    el.addEventListener("wheel", turn, { passive: false });
    el.addEventListener("contextmenu", menu);
    return () => {
      size.disconnect();
      el.removeEventListener("pointerdown", down);
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", up);
      el.removeEventListener("pointercancel", up);
      el.removeEventListener("wheel", turn);
      el.removeEventListener("contextmenu", menu);
      viewer.dispose();
      core.current = null;
    };
  }, []);

  // The scene's own pose comes back when it opens; changes are kept 400 ms after the last.
  useEffect(() => {
    const viewer = core.current;
    if (!viewer) return;
    const pose = savedPose(poseKey);
    if (pose) viewer.setOrbit(pose, true);
    const saver = poseSaver(poseKey);
    viewer.onOrbit = (o) => saver.changed(o);
    return () => {
      viewer.onOrbit = null;
      saver.flush();
    };
  }, [poseKey]);

  useEffect(() => {
    core.current?.applyView(view);
  }, [view.fill, view.wire, view.bg, view.grid, view.light]);

  useEffect(() => {
    core.current?.setModels(placedOf(objects, loaded));
    if (host.current) host.current.dataset.d3Drawn = String(objects.filter((o) => !o.hidden && loaded.has(o.mediaId)).length);
  }, [objects, loaded]);

  useEffect(() => {
    if (fitAt) core.current?.fit();
  }, [fitAt]);

  useEffect(() => {
    if (autoFitAt && !savedPose(poseKey)) core.current?.fit();
  }, [autoFitAt]);

  return (
    <div ref={host} className="qn-d3-viewport" data-d3-viewport="">
      <canvas ref={canvas} className="qn-d3-viewport__canvas" />
    </div>
  );
}

