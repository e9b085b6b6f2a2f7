// The model formats the 3D area knows, their units and axes, the size and
// triangle limits, and the texts of a model's numbers.
import { t, type TextKey } from "../../core/texts";
import { extOf } from "../../core/media/kinds";

export type Loader = "gltf" | "fbx" | "obj" | "stl" | "ply";
export type UpAxis = "y" | "z";
export type UnitId = "m" | "cm" | "mm" | "in";

export interface ModelFormat {
  ext: string;
  loader: Loader;
  /** The up axis stored in the file ("fixed"), read from it ("file"), or chosen by the user. */
  upSource: "fixed" | "file" | "chosen";
  /** The default up axis: the file's when fixed, else the one a new model takes. */
  up: UpAxis;
  /** A fixed unit, or null when the user chooses it. */
  unit: UnitId | null;
  /** CAD files of this format usually come in millimetres. */
  mmHint: boolean;
  /** Neither axes nor units are stored in the file. */
  bare: boolean;
  label: TextKey;
}

export const modelFormats: readonly ModelFormat[] = [
  { ext: "glb", loader: "gltf", upSource: "fixed", up: "y", unit: "m", mmHint: false, bare: false, label: "d3.fmt.glb" },
  { ext: "gltf", loader: "gltf", upSource: "fixed", up: "y", unit: "m", mmHint: false, bare: false, label: "d3.fmt.gltf" },
  { ext: "fbx", loader: "fbx", upSource: "file", up: "y", unit: null, mmHint: false, bare: false, label: "d3.fmt.fbx" },
  { ext: "obj", loader: "obj", upSource: "chosen", up: "y", unit: null, mmHint: true, bare: false, label: "d3.fmt.obj" },
  { ext: "stl", loader: "stl", upSource: "chosen", up: "z", unit: null, mmHint: true, bare: true, label: "d3.fmt.stl" },
  { ext: "ply", loader: "ply", upSource: "chosen", up: "z", unit: null, mmHint: false, bare: true, label: "d3.fmt.ply" },
];

export const USD_EXTS: readonly string[] = ["usd", "usda", "usdc", "usdz"];
export const BLEND_EXT = "blend";

export const UNITS: readonly { id: UnitId; factor: number; label: TextKey }[] = [
  { id: "m", factor: 1, label: "d3.unit.m" },
  { id: "cm", factor: 0.01, label: "d3.unit.cm" },
  { id: "mm", factor: 0.001, label: "d3.unit.mm" },
  { id: "in", factor: 0.0254, label: "d3.unit.in" },
];

export const MAX_FILE_MB = 100;
export const MAX_FILE_BYTES = MAX_FILE_MB * 1024 * 1024;
export const ASK_TRIS = 1_500_000;
export const MAX_TRIS = 2_000_000;
export const FOLDER_ASK_MODELS = 8;

export { extOf };

export function formatOf(name: string): ModelFormat | null {
  const ext = extOf(name);
  return modelFormats.find((f) => f.ext === ext) ?? null;
}

export const isUsd = (name: string): boolean => USD_EXTS.includes(extOf(name));
export const isBlend = (name: string): boolean => extOf(name) === BLEND_EXT;

/** Files the area takes: the viewer's formats, USD and Blender's own. */
export function isModelFile(name: string): boolean {
  return formatOf(name) !== null || isUsd(name) || isBlend(name);
}

/** The scale of a unit; a unit outside the list scales by 1. */
export function unitFactor(unit: unknown): number {
  return UNITS.find((u) => u.id === unit)?.factor ?? 1;
}

/** The unit and up axis a new model of this file takes. */
export function modelDefaults(name: string): { unit: UnitId | null; up: UpAxis } {
  const format = formatOf(name);
  if (!format) return { unit: null, up: "z" };
  return { unit: format.unit, up: format.up };
}

/** The axis the viewer stands the model on: Z for .blend previews, the file's for glTF and FBX, else the model's own. */
export function displayUp(name: string, up: UpAxis): UpAxis {
  if (isBlend(name)) return "z";
  const format = formatOf(name);
  if (format && format.upSource !== "chosen") return "y";
  return up;
}

export interface Verdict {
  open: boolean;
  ask: boolean;
  tris: number;
  why: string;
}

/** Whether a model of this many triangles opens, asks first, or is refused. */
export function trisVerdict(tris: number): Verdict {
  if (tris > MAX_TRIS) return { open: false, ask: false, tris, why: t("d3.too_many_tris", { v0: trisText(tris), v1: trisText(MAX_TRIS) }) };
  if (tris > ASK_TRIS) return { open: true, ask: true, tris, why: t("d3.heavy_ask", { v0: trisText(tris) }) };
  return { open: true, ask: false, tris, why: "" };
}

/** Refusal of a file by its size, or null when it may open. */
export function sizeRefusal(bytes: number): string | null {
  if (bytes <= MAX_FILE_BYTES) return null;
  return t("d3.too_big_file", { v0: (bytes / (1024 * 1024)).toFixed(0), v1: MAX_FILE_MB });
}

const trimZero = (s: string): string => s.replace(/\.0$/, "");

/** "2 млн", "1,6 млн" style from a million, whole thousands from 10,000, else the number. */
export function trisText(n: number): string {
  if (n >= 1_000_000) return t("d3.mln", { v0: trimZero((Math.round(n / 100_000) / 10).toFixed(1)) });
  if (n >= 10_000) return t("d3.thousand", { v0: Math.floor(n / 1000) });
  return String(n);
}

/** A file size as megabytes with one decimal, or whole kilobytes below one. */
export function sizeText(bytes: number): string {
  const mb = bytes / (1024 * 1024);
  if (mb >= 1) return t("d3.mb", { v0: mb.toFixed(1) });
  return t("d3.kb", { v0: Math.max(1, Math.round(bytes / 1024)) });
}

/** A length in the panel: whole from 100, one decimal from 10, three decimals below 0.1, else two. */
export function lengthText(v: number): string {
  const a = Math.abs(v);
  if (a >= 100) return String(Math.round(v));
  if (a >= 10) return v.toFixed(1);
  if (a < 0.1) return v.toFixed(3);
  return v.toFixed(2);
}
