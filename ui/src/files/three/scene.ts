// The scene document of a 3D page: its normaliser and the pure edits on it.
import type { Rec } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { t } from "../../core/texts";
import { formatOf, isModelFile, isUsd, modelDefaults, sizeRefusal, type UpAxis } from "./modelFormats";

export interface SceneModel {
  id: string;
  mediaId: string;
  name: string;
  pos: [number, number, number];
  rot: [number, number, number];
  scale: number;
  unit: string | null;
  up: UpAxis;
  hidden: boolean;
}

export interface SceneDoc extends Rec {
  v: 1;
  objects: SceneModel[];
  activeId: string | null;
}

const isRec = (v: unknown): v is Rec => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === "string" ? v : v == null ? "" : String(v));
const finite = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function triple(v: unknown): [number, number, number] {
  const list = Array.isArray(v) ? v : [];
  return [finite(list[0]), finite(list[1]), finite(list[2])];
}

function modelOf(raw: Rec): SceneModel {
  const scale = raw.scale;
  return {
    id: text(raw.id) || uid(),
    mediaId: text(raw.mediaId),
    name: text(raw.name),
    pos: triple(raw.pos),
    rot: triple(raw.rot),
    scale: typeof scale === "number" && Number.isFinite(scale) && scale > 0 ? scale : 1,
    unit: typeof raw.unit === "string" ? raw.unit : null,
    up: raw.up === "y" ? "y" : "z",
    hidden: raw.hidden === true,
  };
}

export function newScene(): SceneDoc {
  return { v: 1, objects: [], activeId: null };
}

/** The scene of a page's text or value; keys the scene does not know are kept. */
export function normalizeScene(value: unknown): SceneDoc {
  let raw: unknown = value;
  if (typeof value === "string") {
    try {
      raw = JSON.parse(value);
    } catch {
      raw = null;
    }
  }
  const rec = isRec(raw) ? raw : {};
  const list = Array.isArray(rec.objects) ? rec.objects : [];
  const objects = list.filter((o): o is Rec => isRec(o) && o.mediaId != null && text(o.mediaId) !== "").map(modelOf);
  const active = objects.some((o) => o.id === rec.activeId) ? (rec.activeId as string) : (objects.at(-1)?.id ?? null);
  return { ...rec, v: 1, objects, activeId: active };
}

export const sceneText = (scene: SceneDoc): string => JSON.stringify(scene);

/** The media row facts the scene needs to take a model. */
export interface ModelRow {
  id: string;
  name: string;
  size?: number;
}

/** Why a media row cannot join a scene, or null when it can. */
export function addRefusal(row: ModelRow): string | null {
  if (isUsd(row.name)) return t("d3.usd_soon");
  if (!isModelFile(row.name)) return t("d3.not_model", { v0: row.name });
  if (formatOf(row.name) && typeof row.size === "number") return sizeRefusal(row.size);
  return null;
}

/** The scene with the row appended as the active model; a refusal text instead when it cannot join. */
export function addModel(scene: SceneDoc, row: ModelRow): SceneDoc | string {
  const refusal = addRefusal(row);
  if (refusal) return refusal;
  const { unit, up } = modelDefaults(row.name);
  const model: SceneModel = { id: uid(), mediaId: row.id, name: row.name, pos: [0, 0, 0], rot: [0, 0, 0], scale: 1, unit, up, hidden: false };
  return { ...scene, objects: [...scene.objects, model], activeId: model.id };
}

export function removeModel(scene: SceneDoc, id: string): SceneDoc {
  const objects = scene.objects.filter((o) => o.id !== id);
  const activeId = scene.activeId !== id && objects.some((o) => o.id === scene.activeId) ? scene.activeId : (objects.at(-1)?.id ?? null);
  return { ...scene, objects, activeId };
}

/** Every model of one media row leaves the scene (a failed or cancelled load). */
export function removeMedia(scene: SceneDoc, mediaId: string): SceneDoc {
  return scene.objects.filter((o) => o.mediaId === mediaId).reduce((s, o) => removeModel(s, o.id), scene);
}

export function selectModel(scene: SceneDoc, id: string): SceneDoc {
  return scene.objects.some((o) => o.id === id) ? { ...scene, activeId: id } : scene;
}

export type ModelPatch = Partial<Pick<SceneModel, "unit" | "up" | "scale" | "pos" | "rot" | "hidden">>;

/** The model patched; the result passes the normaliser's rules again. */
export function patchModel(scene: SceneDoc, id: string, patch: ModelPatch): SceneDoc {
  const objects = scene.objects.map((o) => (o.id === id ? modelOf({ ...o, ...patch }) : o));
  return { ...scene, objects };
}

export const activeModel = (scene: SceneDoc): SceneModel | null => scene.objects.find((o) => o.id === scene.activeId) ?? null;
