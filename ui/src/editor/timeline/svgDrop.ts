// SVG files dropped on the timeline become shape layers: one shape is one
// layer on the target track; several are precomposed into one composition
// named after the file, one track a shape, later shapes on top, and that
// composition is placed instead.
import { uid } from "../../core/model/uid";
import { figmaApi } from "../../core/native/figma";
import { translate } from "../../core/texts";
import { toast } from "../../frame";
import type { EditorPage } from "../editorPages";
import { setSelection } from "../editorPages";
import { generatorDef } from "../../montage/effects";
import { clipEnd, frameRound, newComposition, normalizeClip, normalizeTrack, overwrite, placeComposition, precompFolder, workingTimeline, writeBack, type MontageProject, type WorkingTimeline } from "../../montage";
import type { TimelineClip } from "../../montage/clip";
import { readSvg, type SvgDrawing, type SvgShape } from "./svgShapes";

/** Larger files are no drawing a layer should hold. */
export const SVG_MAX_BYTES = 8 * 1024 * 1024;

export const isSvgPath = (path: string): boolean => /\.svg$/i.test(path);
const stem = (path: string) => (path.split(/[\\/]/).pop() ?? path).replace(/\.svg$/i, "") || "SVG";

/** The layer fields of one shape, the drawing fitted into the frame (only ever made smaller) and centred. */
export function shapeLayer(shape: SvgShape, drawing: SvgDrawing, frame: { w: number; h: number; fps: number }, at: number): Partial<TimelineClip> {
  const k = Math.min(1, frame.w / drawing.w, frame.h / drawing.h);
  const def = generatorDef("shape")!;
  const made = def.makeClip(def.defaults, at, frame);
  const gen = {
    ...made.gen,
    type: "shape",
    kind: shape.kind,
    w: shape.w * k,
    h: shape.h * k,
    fill: { ...shape.fill },
    stroke: { ...shape.stroke, width: shape.stroke.width * k },
    ...(shape.round ? { round: shape.round * k } : {}),
    ...(shape.d ? { d: shape.d.map((v) => v * k), open: shape.open === true } : {}),
  };
  return { ...made, gen, name: shape.name, x: (shape.cx - drawing.w / 2) * k, y: (shape.cy - drawing.h / 2) * k };
}

/** A free composition name: the file's, or with a number after it. */
function freeName(project: MontageProject, base: string): string {
  const used = new Set(project.timelines.map((c) => c.name.toLowerCase()));
  if (!used.has(base.toLowerCase())) return base;
  let n = 2;
  while (used.has(`${base} ${n}`.toLowerCase())) n++;
  return `${base} ${n}`;
}

/**
 * The drawing placed at `at` on the track: the project after it and the new clips.
 * The track is a video track of the active composition, not locked.
 */
export function placeDrawing(project: MontageProject, drawing: SvgDrawing, name: string, trackId: string, at: number): { project: MontageProject; ids: string[]; toast?: string } {
  const tl = workingTimeline(project);
  const t = frameRound(Math.max(0, at), tl.fps);
  const frame = { w: tl.w, h: tl.h, fps: tl.fps };
  if (drawing.shapes.length === 1) {
    const clip = normalizeClip({ ...shapeLayer(drawing.shapes[0]!, drawing, frame, t), name: drawing.shapes[0]!.name ?? name, id: uid(), trackId });
    return { project: writeBack(project, overwrite({ ...tl, clips: [...tl.clips, clip] }, new Set([clip.id]))), ids: [clip.id] };
  }
  const tracks = drawing.shapes.map((_, i) => normalizeTrack({ id: uid(), kind: "video", name: `Видео ${i + 1}` }));
  const clips = drawing.shapes.map((s, i) => normalizeClip({ ...shapeLayer(s, drawing, frame, 0), id: uid(), trackId: tracks[i]!.id }));
  const { folders, folderId } = precompFolder(project);
  const comp = {
    ...newComposition({ id: uid(), name: freeName(project, name), fps: tl.fps, w: tl.w, h: tl.h, precomp: true, folderId }),
    tracks: [...tracks, normalizeTrack({ id: uid(), kind: "audio", name: "Аудио 1" })],
    clips,
  };
  const withComp: MontageProject = { ...project, compFolders: folders, timelines: [...project.timelines, comp] };
  const placed = placeComposition(withComp, workingTimeline(withComp), comp.id, trackId, t);
  return { project: writeBack(withComp, placed.tl), ids: placed.ids, ...(placed.toast ? { toast: placed.toast } : {}) };
}

function decodeBase64(b64: string): string {
  const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  return new TextDecoder().decode(bytes);
}

/** The file's text: from the dropped file when the web view handed one over, else read by its path. */
async function svgText(path: string, file: File | undefined): Promise<string> {
  if (file) {
    if (file.size > SVG_MAX_BYTES) throw new Error("too large");
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result ?? ""));
      reader.onerror = () => reject(reader.error ?? new Error("unreadable"));
      reader.readAsText(file);
    });
  }
  return decodeBase64(await figmaApi.readMedia(path, SVG_MAX_BYTES));
}

/** Places one dropped SVG file; the end of what it placed, or null when nothing was. */
export async function dropSvg(page: EditorPage, tl: WorkingTimeline, path: string, file: File | undefined, trackId: string, at: number): Promise<number | null> {
  const name = stem(path || file?.name || "");
  let drawing: SvgDrawing | string;
  try {
    drawing = readSvg(await svgText(path, file));
  } catch {
    drawing = "unreadable";
  }
  if (typeof drawing === "string") {
    toast(translate(`editor.tl.svg.${drawing}`, { v0: name }));
    return null;
  }
  const out = placeDrawing(writeBack(page.session.project(), tl), drawing, name, trackId, at);
  if (out.toast) toast(out.toast);
  if (!out.ids.length || !page.session.commitProject(out.project)) return null;
  setSelection(page, out.ids);
  return Math.max(...page.session.timeline().clips.filter((c) => out.ids.includes(c.id)).map(clipEnd));
}
