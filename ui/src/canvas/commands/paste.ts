// The board's paste: the clipboard text is taken case by case in the fixed
// order, then the clipboard picture, then the board's own copied items.
import type { BoardEditor } from "../board/editor";
import { editorPlaceHost } from "../picture/boardDrop";
import { placeDrop, placePastedPicture } from "../picture/placeMedia";
import { clipboardPicture } from "../../core/media/clipboardPicture";
import { savePictureFromDataUrl } from "../../core/media/refs";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { clipboardItems, pasteItems } from "./clipboard";
import { centreOf, placeNew } from "./place";
import { pasteKind } from "./pasteKind";
import { importMessage, importSvg, type SvgImportDeps } from "./svgImport";
import { pageMeasure } from "./svgMeasure";
import { importSnapshot } from "./figmaSnapshot";

const VIDEO_BOX = { w: 300, h: 210 };

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("image"));
    img.src = url;
  });
}

/** An SVG text drawn as a picture through an image, where the web view runs no script and loads nothing outside. */
export async function svgPicture(svg: string, w: number, h: number): Promise<string> {
  const img = await loadImage(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`);
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(w));
  canvas.height = Math.max(1, Math.round(h));
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("canvas");
  ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
  return savePictureFromDataUrl(canvas.toDataURL("image/png"));
}

export const pageSvgDeps = (ed: BoardEditor): SvgImportDeps => ({ measure: pageMeasure, picture: svgPicture, newId: ed.newId });

export async function pasteSvg(ed: BoardEditor, text: string, deps: SvgImportDeps = pageSvgDeps(ed)): Promise<void> {
  let out: Awaited<ReturnType<typeof importSvg>>;
  try {
    out = await importSvg(text, deps);
  } catch (e) {
    return ed.warn(cvText("svg.failed", e instanceof Error ? e.message : String(e)));
  }
  if ("error" in out) return ed.warn(cvText("svg.failed", out.error));
  if (placeNew(ed, out.items)) ed.warn(importMessage(out));
}

/** The board's own copied items (Mod+Shift+V, or the last case of Mod+V). */
export function pasteCopied(ed: BoardEditor): boolean {
  if (ed.readOnly()) return ed.warnReadOnly(), true;
  const doc = ed.doc();
  const out = pasteItems(doc.items, clipboardItems(), { newId: ed.newId, lastMove: ed.lastMove, centre: centreOf(ed), allowBoards: ed.allowsBoards(), selection: ed.ui.getState().selection });
  if (!out) return false;
  if (ed.board.commit({ ...doc, items: out.items })) ed.select(out.roots);
  return true;
}

/** Mod+V with the clipboard's text and files. */
export async function paste(ed: BoardEditor, text: string, files: readonly File[] = []): Promise<void> {
  if (ed.readOnly()) return ed.warnReadOnly();
  const kind = pasteKind(text);
  if (kind.kind === "figma") return importSnapshot(ed, kind.snapshot);
  if (kind.kind === "svg") return pasteSvg(ed, kind.text);
  if (kind.kind === "video") {
    const c = centreOf(ed);
    const item: CanvasItem = { id: ed.newId(), type: "video", x: Math.round(c.x - VIDEO_BOX.w / 2), y: Math.round(c.y - VIDEO_BOX.h / 2), ...VIDEO_BOX, rot: 0, vid: kind.vid, url: kind.url };
    const doc = ed.doc();
    if (ed.board.commit({ ...doc, items: [...doc.items, item] })) ed.select([item.id]);
    return;
  }
  const host = editorPlaceHost(ed);
  if (kind.kind === "image") return placeDrop(host, { kind: "url", url: kind.url }, host.centre());
  const file = files.find((f) => f.type.startsWith("image/")) ?? (await clipboardPicture().catch(() => null));
  if (file) return placePastedPicture(host, file);
  pasteCopied(ed);
}
