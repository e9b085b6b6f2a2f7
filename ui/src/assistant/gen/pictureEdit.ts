// What an AI edit of a picture sends besides the picture: the shape, size
// and quality taken from the picture, the prompt and quality remembered per
// picture for the page's life, and the prompt kept on the picture item.
import { t } from "../../core/texts";
import { allowedShapes, allowedSizes, DEFAULT_QUALITY, isQuality, nearestShape, pictureFamily, QUALITIES, SIZES, variantOf } from "./catalogue";

/** The picture family the edit panel sends to. */
export const EDIT_FAMILY = "gpt-image";
export const NEURO_PROMPT_MAX = 2000;
export const MEMO_MAX = 50;

export interface EditParams {
  variant: string;
  shape: string;
  size: string;
  quality: string | null;
  /** Size, shape and quality joined by " · ". */
  label: string;
}

/** Shape by the nearest ratio, size by the nearest long side; without positive sides the first shape and the last size. */
export function editParams(w: number, h: number, quality: string | null): EditParams {
  const family = pictureFamily(EDIT_FAMILY)!;
  const variant = variantOf(family, undefined);
  const shapes = allowedShapes(variant);
  const sizes = allowedSizes(family, variant);
  const sided = w > 0 && h > 0;
  const shape = sided ? nearestShape(variant, { w, h }) : shapes[0]!.id;
  const long = Math.max(w, h);
  const sideOf = (id: string) => SIZES.find((s) => s.id === id)!.long;
  const size = sided ? sizes.reduce((best, id) => (Math.abs(sideOf(id) - long) < Math.abs(sideOf(best) - long) ? id : best)) : sizes[sizes.length - 1]!;
  const level = family.quality ? (quality ?? DEFAULT_QUALITY) : null;
  const levelLabel = level ? (QUALITIES.find((q) => q.id === level)?.label ?? level) : null;
  return { variant: variant.id, shape, size, quality: level, label: [size, shape, levelLabel].filter((x) => x !== null).join(" · ") };
}

/** A map of the newest entries: setting one makes it the newest, the oldest go beyond the limit. */
export class EditMemo<V> {
  private readonly map = new Map<string, V>();
  constructor(private readonly max = MEMO_MAX) {}
  get(id: string): V | undefined {
    return this.map.get(id);
  }
  set(id: string, value: V): void {
    this.map.delete(id);
    this.map.set(id, value);
    while (this.map.size > this.max) this.map.delete(this.map.keys().next().value as string);
  }
}

/** The last typed prompt and the last chosen quality of each picture, for the page's life. */
export const promptMemo = new EditMemo<string>();
export const qualityMemo = new EditMemo<string>();

export interface NeuroField {
  prompt: string;
  quality: string;
}

/** The item's stored prompt and quality; a missing or broken field reads as empty and the default. */
export function readNeuro(raw: unknown): NeuroField {
  const f = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  const prompt = typeof f.prompt === "string" ? f.prompt.trim().slice(0, NEURO_PROMPT_MAX) : "";
  return { prompt, quality: isQuality(f.quality) ? f.quality : DEFAULT_QUALITY };
}

/** The field to store, or undefined for an empty prompt, which leaves nothing on the item. */
export function writeNeuro(prompt: string, quality: string | null): NeuroField | undefined {
  const p = prompt.trim().slice(0, NEURO_PROMPT_MAX);
  if (p === "") return undefined;
  const levels = pictureFamily(EDIT_FAMILY)?.quality === true;
  return { prompt: p, quality: levels && quality && isQuality(quality) ? quality : DEFAULT_QUALITY };
}

/** The prompt a panel opens with: the remembered one, else the stored one. */
export const panelPrompt = (itemId: string, stored: unknown): string => promptMemo.get(itemId) ?? readNeuro(stored).prompt;

/** The quality a panel opens with: remembered, else stored on the item, else the canvas's last choice. */
export function panelQuality(itemId: string, stored: unknown, canvasLast: unknown): string {
  const remembered = qualityMemo.get(itemId);
  if (remembered !== undefined) return remembered;
  const f = stored && typeof stored === "object" ? (stored as Record<string, unknown>) : null;
  if (f && isQuality(f.quality)) return f.quality;
  return isQuality(canvasLast) ? canvasLast : DEFAULT_QUALITY;
}

/** The prompt with the instruction that keeps the model inside the outlined area. */
export const withMaskInstruction = (prompt: string): string => `${prompt.trim()}\n\n${t("gen.neuro.mask_instruction")}`;
