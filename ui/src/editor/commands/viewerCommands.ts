// The composition viewer's commands: the zoom steps, 100 % and fit, the
// layer controls, the snapshot and showing it, and the tools. The viewer
// registers them while the editor is in composition mode with an active
// composition.
import { translate } from "../../core/texts";
import type { AeCommand } from "../../frame";
import type { ViewZoom } from "../../media/viewer/options";
import type { ViewerControls } from "../../media/viewer/Viewer";
import { nextTool, type DrawTool } from "../viewer/drawTools";
import { setDrawTool, setViewTool, updateViewer, viewerStateOf, type ViewTool } from "../viewer/viewerState";

const ZOOMS: Readonly<Record<string, ViewZoom>> = { "ae.viewZoomIn": "in", "ae.viewZoomOut": "out", "ae.view100": "100", "ae.viewFit": "fit" };

const VIEW_TOOLS: Readonly<Record<string, ViewTool>> = {
  "ae.toolSelect": "select",
  "ae.toolHand": "hand",
  "ae.toolZoom": "zoom",
  "ae.toolRotate": "rotate",
  "ae.toolAnchor": "anchor",
};

/** The mask drawing tools the pen key steps through, from the pen. */
const MASK_TOOLS: readonly DrawTool[] = ["pen", "maskRect", "maskEllipse"];

export function nextMaskTool(now: DrawTool | null): DrawTool {
  const i = now ? MASK_TOOLS.indexOf(now) : -1;
  return MASK_TOOLS[(i + 1) % MASK_TOOLS.length]!;
}

export interface ViewerCommandHost {
  key: string;
  controls(): ViewerControls | null;
  shoot(): void;
}

export function viewerCommands(h: ViewerCommandHost): Record<string, AeCommand> {
  const viewer = () => viewerStateOf(h.key);
  const out: Record<string, AeCommand> = {};
  for (const [id, how] of Object.entries(ZOOMS)) out[id] = { run: () => h.controls()?.zoom(how), enabled: () => h.controls() !== null };
  for (const [id, tool] of Object.entries(VIEW_TOOLS)) out[id] = { run: () => setViewTool(h.key, tool) };
  return Object.assign(out, {
    "ae.layerControls": { run: () => updateViewer(h.key, { options: { ...viewer().options, outlines: !viewer().options.outlines } }), checked: () => viewer().options.outlines },
    "ae.snapshot": { run: () => h.shoot() },
    "ae.showSnapshot": { run: () => h.controls()?.holdShot(), enabled: () => h.controls()?.hasShot() === true },
    "ae.toolType": { run: () => setDrawTool(h.key, "text") },
    "ae.toolShape": { run: () => setDrawTool(h.key, nextTool(viewer().draw, "edit.shapes") ?? null) },
    "ae.toolPen": { run: () => setDrawTool(h.key, nextMaskTool(viewer().draw)) },
    // No paint tools exist; the key and the entry say so rather than do nothing.
    "ae.toolPaint": { run: () => undefined, enabled: () => false, reason: () => translate("editor.ae.why.paint") },
  } satisfies Record<string, AeCommand>);
}
