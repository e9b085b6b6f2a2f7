// What the side panel says of the active model: file, model and scale.
import { t } from "../../core/texts";
import { displayUp, formatOf, lengthText, sizeText, trisText, unitFactor } from "./modelFormats";
import type { ModelSummary } from "./modelLoad";
import type { SceneModel } from "./scene";

export interface ScaleInfo {
  /** The heading: "В Blender будет:" with a unit, "Габариты в единицах файла" without. */
  title: string;
  /** The size line: metres with a unit, file units without. */
  size: string;
  /** A warning about foreign units, or the hint of a missing unit. */
  note: string;
  warn: boolean;
}

const dims3 = (v: [number, number, number], key: "d3.dims3" | "d3.dims3_m"): string =>
  t(key, { v0: lengthText(v[0]), v1: lengthText(v[1]), v2: lengthText(v[2]) });

export function scaleInfo(model: SceneModel, summary: ModelSummary): ScaleInfo {
  const { x, y, z } = summary.dims;
  // Blender stands Y-up files on Z: their Y and Z trade places there.
  const inFile: [number, number, number] = displayUp(model.name, model.up) === "y" ? [x, z, y] : [x, y, z];
  if (!model.unit) {
    const mm = formatOf(model.name)?.mmHint === true;
    return { title: t("d3.file_units"), size: dims3(inFile, "d3.dims3"), note: t(mm ? "d3.units_unknown_mm" : "d3.units_unknown"), warn: false };
  }
  const k = unitFactor(model.unit) * model.scale;
  const metres = inFile.map((v) => v * k) as [number, number, number];
  const largest = Math.max(...metres);
  const note = largest > 50 ? t("d3.foreign_big") : largest < 0.02 ? t("d3.foreign_small") : "";
  return { title: t("d3.in_blender"), size: dims3(metres, "d3.dims3_m"), note, warn: note !== "" };
}

export interface ModelFacts {
  file: string;
  size: string;
  tris: string;
  objects: number;
  materials: number;
  dims: string;
}

export function modelFacts(model: SceneModel, summary: ModelSummary, bytes: number | null): ModelFacts {
  const d = summary.dims;
  return {
    file: model.name,
    size: bytes === null ? "" : sizeText(bytes),
    tris: trisText(summary.tris),
    objects: summary.meshes,
    materials: summary.materials,
    dims: dims3([d.x, d.y, d.z], "d3.dims3"),
  };
}

/** Whether the panel offers the up axis (formats where it is chosen). */
export const upIsChosen = (name: string): boolean => formatOf(name)?.upSource === "chosen";
export const hasNoAxes = (name: string): boolean => formatOf(name)?.bare === true;
