// Files picked for the 3D area (Mod+I, the palette's import): each one's bytes
// are checked against its extension first, so a damaged model or a picture
// that is not one is refused and never copied; the rest go into the project
// and its models join the scene.
import { assetUrl } from "../../core/media/assetUrl";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { shellApi } from "../../core/native";
import { t } from "../../core/texts";
import { splitPath } from "../../core/units/unitRule";
import { bytesFault, checkNeeds, HEAD_BYTES, refusalText } from "../fileCheck";
import { fileSize } from "../../core/media/fileReads";
import { importToProject } from "../importToProject";
import { workFolder } from "../workObject";
import { extOf, isModelFile, MAX_FILE_BYTES } from "./modelFormats";

export interface SceneImport {
  /** The model rows to add to the scene, new and already known alike. */
  models: Rec[];
  /** One text per refused file. */
  refused: string[];
  /** The status line: the refusals, then what came in. */
  text: string;
}

/** The first `limit` bytes of a file on disk (all of them without a limit), through the asset protocol. */
async function readPath(path: string, limit: number | null): Promise<Uint8Array> {
  await shellApi.allowAssetPath(path).catch(() => undefined);
  const headers: Record<string, string> = limit === null ? {} : { Range: `bytes=0-${limit - 1}` };
  const res = await fetch(assetUrl(path), { headers });
  if (!res.ok) throw new Error(String(res.status));
  const bytes = new Uint8Array(await res.arrayBuffer());
  return limit === null ? bytes : bytes.subarray(0, limit);
}

// How much of a file the check reads: its head, all of it, or nothing. The viewer
// refuses a file above its limit anyway; a GLB's head still shows what it is.
function reach(name: string, size: number): "head" | "whole" | null {
  const needs = checkNeeds(name);
  if (needs === "none" || size === 0) return null;
  if (needs === "head") return "head";
  if (size <= MAX_FILE_BYTES) return "whole";
  return extOf(name) === "glb" ? "head" : null;
}

/** The refusal of a file on disk whose bytes are not of its kind, or null. */
export async function pathRefusal(path: string): Promise<string | null> {
  const name = splitPath(path).name;
  if (checkNeeds(name) === "none") return null;
  // A missing or empty file is the import's own failure to report.
  const size = await fileSize(path);
  const part = reach(name, size);
  if (!part) return null;
  let bytes: Uint8Array;
  try {
    bytes = await readPath(path, part === "head" ? HEAD_BYTES : null);
  } catch {
    // Unreadable here: the import or the loader names the fault.
    return null;
  }
  const bad = bytesFault(name, bytes, size);
  return bad ? refusalText(name, bad) : null;
}

/** The refusal of a dropped file whose bytes are not of its kind, or null. */
export async function fileRefusal(file: File): Promise<string | null> {
  const part = reach(file.name, file.size);
  if (!part) return null;
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await (part === "head" ? file.slice(0, HEAD_BYTES) : file).arrayBuffer());
  } catch {
    return null;
  }
  const bad = bytesFault(file.name, bytes, file.size);
  return bad ? refusalText(file.name, bad) : null;
}

export interface SceneImportDeps {
  refusal: (path: string) => Promise<string | null>;
  importPaths: (obj: Rec, paths: string[]) => Promise<Rec[]>;
  hasFolder: (doc: KestrixDocument, obj: Rec) => Promise<boolean>;
}

const defaultDeps: SceneImportDeps = {
  refusal: pathRefusal,
  importPaths: (obj, paths) => importToProject(obj, { paths, withKnown: true }),
  hasFolder: async (doc, obj) => !!(await workFolder(doc, obj)),
};

/** Checks the picked paths, imports those that pass into the work's project and answers its models. */
export async function importPathsIntoScene(
  doc: KestrixDocument,
  obj: Rec,
  paths: readonly string[],
  deps: SceneImportDeps = defaultDeps,
): Promise<SceneImport> {
  if (!(await deps.hasFolder(doc, obj))) return { models: [], refused: [], text: t("d3.drop_no_project") };
  const verdicts = await Promise.all(paths.map(async (path) => ({ path, refusal: await deps.refusal(path).catch(() => null) })));
  const refused = verdicts.map((v) => v.refusal).filter((r): r is string => r !== null);
  const passed = verdicts.filter((v) => v.refusal === null).map((v) => v.path);
  const rows = passed.length > 0 ? await deps.importPaths(obj, passed) : [];
  const models = rows.filter((r) => isModelFile(String(r.name ?? "")));
  const others = rows.filter((r) => !models.includes(r)).map((r) => String(r.name ?? ""));
  const lines = [...refused];
  if (models.length > 0) lines.push(t("d3.drop_done", { v0: models.length }));
  if (others.length > 0) lines.push(t("d3.imported_other", { v0: others.join(", ") }));
  return { models, refused, text: lines.join("  ") };
}
