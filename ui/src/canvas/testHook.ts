// Gives end-to-end tests the board's load steps and the alpha mask of an
// item's vector masks as pixels, by either blur road (automation mode only).
import { assistantContext } from "../assistant";
import { isAutomation } from "../core/bridge";
import { bytesToBase64 } from "../core/media/base64";
import { renderMaskAlpha } from "./masks/alpha";
import { context, filterBlurWorks, forceBlurRoad } from "./masks/blur";
import { masksOf } from "./masks/records";
import { loadBoard } from "./model/load";
import { itemBox } from "./model/readers";
import type { CanvasItem } from "./model/types";
import { activeEditor, openEditors, recordFrames, takeFrameTimes } from "./board/active";
import { getUiPrefs, patchUiPrefs } from "../core/settings/ui";
import { readView } from "./board/view";
import { pictureOf } from "./effects/picture";
import { nodeCatalogue } from "./nodes/catalogue";
import { refusalText, validateWire } from "./nodes/validate";
import { boardWires } from "./nodes/wires";
import { genNodeRunner } from "./runs/runner";

export interface MaskPixels {
  w: number;
  h: number;
  /** RGBA bytes, base64. */
  rgba: string;
}

function maskPixels(item: CanvasItem, scale: number, road?: "filter" | "software"): MaskPixels | null {
  forceBlurRoad(road ?? null);
  try {
    const box = itemBox(item);
    const alpha = renderMaskAlpha(masksOf(item), { w: box.w, h: box.h }, scale);
    if (!alpha) return null;
    const data = context(alpha).getImageData(0, 0, alpha.width, alpha.height).data;
    return { w: alpha.width, h: alpha.height, rgba: bytesToBase64(new Uint8Array(data.buffer, data.byteOffset, data.byteLength)) };
  } finally {
    forceBlurRoad(null);
  }
}

export function exposeCanvasForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  const hook = window.__qnTest as unknown as Record<string, unknown>;
  hook.canvas = {
    ...((hook.canvas as object | undefined) ?? {}),
    model: {
      load: (text: unknown) => {
        const loaded = loadBoard(text);
        return { doc: loaded.doc, readOnly: loaded.readOnly, warning: loaded.warning };
      },
      maskAlpha: maskPixels,
      filterBlurWorks,
    },
    doc: () => activeEditor()?.doc() ?? null,
    /** The canvas hooks as the assistant finds them in its context. */
    get hooks() {
      const ctx = assistantContext();
      return { canvasName: ctx.canvasName ?? null, genCompose: ctx.genCompose ?? null, genPlace: ctx.genPlace ?? null, genSavePic: ctx.genSavePic ?? null, compose: ctx.compose ?? null };
    },
    runs: { running: () => genNodeRunner.running(), lastCalls: () => genNodeRunner.lastCalls() },
    view: () => activeEditor()?.view() ?? null,
    setView: (v: unknown) => {
      const view = readView(v);
      const ed = activeEditor();
      if (!view || !ed) return false;
      ed.setView(view);
      return true;
    },
    selection: () => activeEditor()?.ui.getState().selection ?? [],
    /** Selects items of the board worked with last, as a click in the layers panel would. */
    select: (ids: string[]) => {
      const ed = activeEditor();
      if (!ed) return false;
      ed.select(ids);
      return true;
    },
    /** The media reference each item shows, with its effects as they are. */
    effects: {
      pictureOf: (id: string) => {
        const item = activeEditor()?.doc().items.find((i) => i.id === id);
        return item ? pictureOf(item) : null;
      },
    },
    /** Brush and eraser settings, as the inspector's sliders would set them. */
    paintPrefs: (prefs: { brush?: unknown; eraser?: unknown }) => {
      patchUiPrefs({ ...(prefs.brush ? { brush: prefs.brush } : {}), ...(prefs.eraser ? { eraser: prefs.eraser } : {}) });
      return { brush: getUiPrefs().brush, eraser: getUiPrefs().eraser };
    },
    /** Tool, switches and the running gesture of the board worked with last. */
    state: () => {
      const s = activeEditor()?.ui.getState();
      return s ? { tool: s.tool, snap: s.snap, rulers: s.rulers, gesture: s.gesture, editText: s.editText, editPath: s.editPath, modal: s.modal?.kind ?? null, maskTarget: s.maskTarget ?? null, maskNodes: s.maskDraft?.pen?.nodes.length ?? 0 } : null;
    },
    drawnIds: () => {
      const ed = activeEditor();
      if (!ed) return [];
      const root = [...document.querySelectorAll<HTMLElement>("[data-canvas]")].find((el) => el.dataset.canvas === ed.viewKey);
      const ids = new Set<string>();
      root?.querySelectorAll<HTMLElement>(".cv-items [data-item]").forEach((el) => ids.add(el.dataset.item!));
      return [...ids];
    },
    /** An open board by its view key: a space and its live boards are open at once. */
    byView: (viewKey: string) => {
      const ed = openEditors().find((e) => e.viewKey === viewKey);
      return ed ? { doc: ed.doc(), selection: ed.ui.getState().selection, view: ed.view(), tool: ed.ui.getState().tool } : null;
    },
    /** The frame times since the last call; the first call starts the count, so that no page pays for it before. */
    frameStats: () => {
      recordFrames();
      return takeFrameTimes();
    },
    /** The generation graph of the board worked with last: its drawn wires, and what a wire would be told. */
    nodes: {
      wires: () => {
        const ed = activeEditor();
        return ed ? boardWires(ed.doc().items, nodeCatalogue()).map((w) => ({ id: w.id, from: w.from, to: w.to, slot: w.slot, kind: w.kind, dead: w.dead?.key ?? null })) : [];
      },
      validate: (sourceId: string, targetId: string) => {
        const ed = activeEditor();
        const r = ed ? validateWire(sourceId, targetId, ed.doc().items, nodeCatalogue()) : { key: "cv.node.nothing_to_wire", values: [] };
        return r ? { key: r.key, text: refusalText(r) } : null;
      },
    },
    /** Runs the paste cases on the given text, as Mod+V with that text on the clipboard. */
    clipboard: {
      pasteText: async (text: string) => {
        const ed = activeEditor();
        if (!ed) return false;
        const { paste } = await import("./commands/paste");
        await paste(ed, text);
        return true;
      },
    },
    /** Who drew the board last (the engine or the page) and the engine's board figures. */
    engine: async () => {
      const { frameRendererState } = await import("../media/viewer/frameRenderer");
      const { engineBoardStats } = await import("../media/engine/bridge");
      const stats = engineBoardStats();
      return { ...frameRendererState().canvas, stats: stats ? (JSON.parse(stats) as unknown) : null };
    },
  };
}
