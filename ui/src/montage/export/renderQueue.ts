// The render queue kept in the project: one item per composition to render,
// with the export options it was queued with. Items of compositions the
// project does not know are dropped by the normaliser; every operation here
// is pure and answers a new list.
import { uid } from "../../core/model/uid";
import { CODECS, QUALITY, RATE_MODES } from "./codecs";
import { DEFAULT_EXPORT_OPTIONS, type ExportOptions } from "./options";

export type RenderState = "queued" | "done" | "failed" | "cancelled";

export interface RenderItem {
  id: string;
  compId: string;
  /** The output file's name; the format gives the extension. */
  name: string;
  options: ExportOptions;
  /** Render only the work area when the composition has one. */
  workArea: boolean;
  state: RenderState;
  /** The file made, once done. */
  path?: string;
  /** Why the render failed. */
  error?: string;
  [extra: string]: unknown;
}

type Raw = Record<string, unknown>;
const isObj = (v: unknown): v is Raw => typeof v === "object" && v !== null && !Array.isArray(v);

const STATES: readonly RenderState[] = ["queued", "done", "failed", "cancelled"];

// Option fields that take one of a few texts; the others only need their default's type.
const CHOICES: Partial<Record<keyof ExportOptions, readonly unknown[]>> = {
  quality: [...QUALITY.map((q) => q.id), "custom"],
  rateMode: [...RATE_MODES.map((m) => m.id), "size"],
  sizeMode: ["comp", "50", "25", "custom"],
  outFit: ["fit", "fill", "stretch"],
  colorTags: ["", "709full", "srgb"],
};

const sameKind = (v: unknown, def: unknown) => typeof v === typeof def && (typeof v !== "number" || Number.isFinite(v));

/** A stored options record: each field of the right kind kept, the rest from the defaults. */
export function normalizeExportOptions(raw: unknown): ExportOptions {
  const r = isObj(raw) ? raw : {};
  const out: Raw = { ...DEFAULT_EXPORT_OPTIONS };
  for (const [key, def] of Object.entries(DEFAULT_EXPORT_OPTIONS)) {
    const v = r[key];
    const choices = CHOICES[key as keyof ExportOptions];
    if (choices ? choices.includes(v) : sameKind(v, def)) out[key] = v;
  }
  // Codec ids are matched ignoring letter case; an unknown one falls back to the default.
  const asked = typeof r.codec === "string" ? r.codec.toLowerCase() : "";
  const codec = CODECS.find((c) => c.id === asked);
  out.codec = codec?.id ?? DEFAULT_EXPORT_OPTIONS.codec;
  if (typeof r.profile === "string") out.profile = r.profile;
  return out as unknown as ExportOptions;
}

const nameOr = (v: unknown, fallback: string): string => (typeof v === "string" && v.trim() ? v.trim() : fallback.trim() || "export");

function normalizeItem(r: Raw, compName: string, id: string): RenderItem {
  const { path, error, ...rest } = r;
  const state = STATES.includes(r.state as RenderState) ? (r.state as RenderState) : "queued";
  return {
    ...rest,
    id,
    compId: r.compId as string,
    name: nameOr(r.name, compName),
    options: normalizeExportOptions(r.options),
    workArea: r.workArea !== false,
    state,
    ...(state === "done" && typeof path === "string" ? { path } : {}),
    ...(state === "failed" ? { error: typeof error === "string" && error ? error : "?" } : {}),
  };
}

/** The stored queue against the project's compositions: items of unknown ones are dropped, a repeated id is made anew. */
export function normalizeRenderQueue(raw: unknown, comps: readonly { id: string; name: string }[]): RenderItem[] {
  if (!Array.isArray(raw)) return [];
  const names = new Map(comps.map((c) => [c.id, c.name]));
  const seen = new Set<string>();
  const out: RenderItem[] = [];
  for (const r of raw) {
    if (!isObj(r) || typeof r.compId !== "string" || !names.has(r.compId)) continue;
    let id = typeof r.id === "string" && r.id ? r.id : uid();
    while (seen.has(id)) id = uid();
    seen.add(id);
    out.push(normalizeItem(r, names.get(r.compId)!, id));
  }
  return out;
}

/** The name itself when no item has it, else with the smallest free number from 2. */
export function freeName(base: string, taken: readonly string[]): string {
  const used = new Set(taken.map((n) => n.toLowerCase()));
  if (!used.has(base.toLowerCase())) return base;
  for (let n = 2; ; n++) if (!used.has(`${base} ${n}`.toLowerCase())) return `${base} ${n}`;
}

/** A new queued item for a composition; its file name differs from every other item's, so no render overwrites another's file. */
export function queueComposition(queue: readonly RenderItem[], comp: { id: string; name: string; range?: unknown }, options: ExportOptions): { queue: RenderItem[]; item: RenderItem } {
  const item: RenderItem = {
    id: uid(),
    compId: comp.id,
    name: freeName(nameOr(comp.name, "export"), queue.map((i) => i.name)),
    options: { ...options },
    workArea: !!comp.range,
    state: "queued",
  };
  return { queue: [...queue, item], item };
}

/** The item with the given fields changed; a state other than done or failed leaves no path or error behind. */
export function patchItem(queue: readonly RenderItem[], id: string, patch: Partial<Omit<RenderItem, "id" | "compId">>): RenderItem[] {
  return queue.map((i) => {
    if (i.id !== id) return i;
    const { path, error, ...rest } = { ...i, ...patch };
    return { ...rest, ...(rest.state === "done" && path ? { path } : {}), ...(rest.state === "failed" && error ? { error } : {}) } as RenderItem;
  });
}

export const requeueItem = (queue: readonly RenderItem[], id: string): RenderItem[] => patchItem(queue, id, { state: "queued" });

export const removeItems = (queue: readonly RenderItem[], ids: readonly string[]): RenderItem[] => queue.filter((i) => !ids.includes(i.id));

/** The next item waiting to render, skipping the ones already tried in this run. */
export const nextQueued = (queue: readonly RenderItem[], tried: ReadonlySet<string>): RenderItem | null => queue.find((i) => i.state === "queued" && !tried.has(i.id)) ?? null;
