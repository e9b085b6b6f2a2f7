// The record every effect type has in the registry. Later parts (the
// export, the GPU packers, the review looks, the canvas) read these records
// and extend the table with their own entries through `registerEffect`.
import type { FieldTable } from "../params/fields";
import type { ClipObject } from "../clip";
import { t } from "../../core/texts";

export type EffectCategory = "grade" | "blur" | "stylize" | "distort" | "key" | "control" | "audio";

export interface FilterOptions {
  /** Unique text for the labels of this effect's inner graph links (letters and digits only). */
  tag: string;
  w: number;
  h: number;
  /** Label of the input that carries the effect's image (vignette). */
  img?: string;
  /** The export's colour switch, on when the texts match the render engine: grain in grey. */
  export?: boolean;
}

export interface SizeOptions {
  w: number;
  h: number;
}

export interface EffectDef {
  type: string;
  readonly label: string;
  readonly hint: string;
  category: EffectCategory;
  /** The inspector section that edits it. */
  panel: "effects" | "audio" | "controls";
  hidden?: boolean;
  legacy?: boolean;
  aeOnly?: boolean;
  audio?: boolean;
  /** Takes premultiplied input when masked. */
  premul: boolean;
  /** Extra room of the preview around the picture, px. */
  previewPad: number;
  defaults: Readonly<Record<string, unknown>>;
  /** The fields that a newly applied effect writes on its record. */
  touched: readonly string[];
  fields: FieldTable;
  /** Extra words the search finds it by. */
  words: readonly string[];
  /** The encoder filter text; null when it leaves the picture unchanged. */
  ffmpeg?: (fx: ClipObject, o: FilterOptions) => string | null;
  spread?: (fx: ClipObject, o: SizeOptions) => number;
  image?: (fx: ClipObject, o: SizeOptions) => string | null;
  imageForFile?: (fx: ClipObject, o: SizeOptions) => string | null;
  imageKind?: "clut" | "atlas";
  evolving?: (fx: ClipObject) => boolean;
  draws: boolean;
  gl?: true;
  /** A CSS or SVG filter can draw it on the page. */
  pageFilter?: boolean;
  /** Its page filter only comes near the encoder's picture: the page's WebGL stage draws it where it can, the filter where it cannot. */
  pageApprox?: boolean;
}

/** Gives a record its label and hint from the dictionary, read in the language shown at the time. */
export function withTexts<T extends object>(record: T, key: string): T & { readonly label: string; readonly hint: string } {
  return Object.defineProperties(record, {
    label: { get: () => t(key), enumerable: true },
    hint: { get: () => t(`${key}.hint`), enumerable: true },
  }) as T & { readonly label: string; readonly hint: string };
}
