// Files given to a tool node: pictures and videos dropped as a World Labs
// node's material, and the text file a skill node reads its instruction
// from, read again when the user asks, since it is edited elsewhere.
import { kindOf } from "../../core/media/kinds";
import { assetUrl } from "../../core/media/assetUrl";
import { libraryEntry, libraryFilePath } from "../../core/media/refs";
import { shellApi } from "../../core/native/shell";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { DISK_PATH_TYPE, MEDIA_MULTI_TYPE, MEDIA_TYPE, planDrop, type DropData } from "../picture/dropPlan";

export interface Material {
  path: string;
  name: string;
}

export const baseName = (path: string): string => path.split(/[\\/]/).pop() ?? path;

/** Whether a drag from inside the window may end on the node, by its types alone. */
export const acceptsFileDrop = (types: readonly string[]): boolean => [MEDIA_TYPE, MEDIA_MULTI_TYPE, DISK_PATH_TYPE].some((t) => types.includes(t));

const isMaterial = (name: string, mime = ""): boolean => {
  const kind = kindOf(name, mime);
  return kind === "image" || kind === "video";
};

export const materialOf = (item: CanvasItem): Material[] =>
  Array.isArray(item.refs)
    ? item.refs.filter((r): r is Material => !!r && typeof r === "object" && typeof (r as Material).path === "string" && (r as Material).path !== "").map((r) => ({ path: r.path, name: typeof r.name === "string" && r.name ? r.name : baseName(r.path) }))
    : [];

export const materialFromPaths = (paths: readonly string[]): Material[] => paths.filter((p) => isMaterial(p)).map((path) => ({ path, name: baseName(path) }));

/** The project file a drag inside the window carries; "" when it carries none. */
export function droppedPath(d: DropData): string {
  const plan = planDrop(d, false);
  return plan.kind === "path" ? plan.path : "";
}

/** The pictures and videos a drop from the media library or the project's files brings, by their paths on disk. */
export async function readMaterialDrop(d: DropData, filePath: (mediaId: string) => Promise<string> = libraryFilePath): Promise<Material[]> {
  const plan = planDrop(d, false);
  if (plan.kind === "path") return materialFromPaths([plan.path]);
  if (plan.kind !== "library") return [];
  const out: Material[] = [];
  for (const id of plan.ids) {
    const row = libraryEntry(id);
    const name = text(row?.name);
    if (!row || !isMaterial(name, text(row.mime))) continue;
    const path = await filePath(id).catch(() => "");
    if (path) out.push({ path, name: name || baseName(path) });
  }
  return out;
}

/** The material with the new files after it, each path once; null when nothing is new. */
export function withMaterial(material: readonly Material[], adds: readonly Material[]): Material[] | null {
  const have = new Set(material.map((m) => m.path));
  const fresh = adds.filter((m) => !have.has(m.path) && (have.add(m.path), true));
  return fresh.length ? [...material, ...fresh] : null;
}

export const isSkillFile = (path: string): boolean => /\.(md|markdown|txt)$/i.test(path);

/** A skill is an instruction: a file beyond this is not one. */
export const SKILL_MAX = 1024 * 1024;

export interface TextReader {
  allow: (path: string) => Promise<unknown>;
  load: (url: string) => Promise<Response>;
}

const READER: TextReader = { allow: (p) => shellApi.allowAssetPath(p), load: (url) => fetch(url) };

/** The text of a skill file, read through the page's file address; a failure rejects with a message for the node. */
export async function readSkillFile(path: string, reader: TextReader = READER): Promise<string> {
  const name = baseName(path);
  let blob: Blob;
  try {
    await reader.allow(path);
    const res = await reader.load(assetUrl(path));
    if (!res.ok) throw new Error(String(res.status));
    blob = await res.blob();
  } catch {
    throw new Error(cvText("node.skill.unread", name));
  }
  if (blob.size > SKILL_MAX) throw new Error(cvText("node.skill.too_big", name));
  return (await blob.text()).replace(/^\uFEFF/, "");
}

type Patch = (id: string, patch: Partial<CanvasItem>) => void;

/** Ties the file to the skill node and reads it in; a failure goes into the node's error, the text it had stays. */
export async function readSkillInto(id: string, path: string, onPatch: Patch, read: (path: string) => Promise<string> = readSkillFile): Promise<void> {
  try {
    const body = await read(path);
    onPatch(id, { src: path, fileName: baseName(path), text: body, error: "" });
  } catch (e) {
    onPatch(id, { src: path, fileName: baseName(path), error: e instanceof Error ? e.message : String(e) });
  }
}
