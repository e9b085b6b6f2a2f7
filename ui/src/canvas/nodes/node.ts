// Generation nodes are ordinary board items of type "gen". Their stored
// fields are read leniently here, so a damaged or older board still draws.
import { CARD_W, clamp, genKindOf, genZoom, num, text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { pictureOf } from "../effects/picture";
import type { NodeCatalogue, NodeModel } from "./catalogue";

export const GEN_KINDS = ["prompt", "enhance", "model", "upscale", "skill", "doc", "worldlabs", "elements"] as const;
export type GenKind = (typeof GEN_KINDS)[number];

/** Scale of a new card. */
export const NEW_K = 2.025;
export { CARD_W };
export const CARD_H = 132;
export const MAX_RESULTS = 60;

export interface GenResult {
  id: string;
  src: string;
  url?: string;
  sig?: string;
  key?: string;
  job?: string;
  path?: string;
  v?: string;
  w?: number;
  h?: number;
  /** When it was made, as an ISO time. */
  at?: number | string;
  ms?: number;
  kind?: string;
  dur?: number;
  model?: string;
  [key: string]: unknown;
}

export type GenNode = CanvasItem & { type: "gen" };

export const isNode = (item: CanvasItem | null | undefined): item is GenNode => !!item && item.type === "gen";

export const kindOf = (item: CanvasItem): GenKind => genKindOf(item) as GenKind;

/** The card's scale: 0.15..8, 1 when missing or not a number. */
export const scaleOf = genZoom;

/** The preview height in card units, or null when none is stored. */
export function previewHeight(item: CanvasItem): number | null {
  const th = num(item.th, 0);
  if (!(th > 0)) return null;
  return clamp(Math.round(th / scaleOf(item)), 52, 900);
}

export const innerWidth = (item: CanvasItem): number => Math.max(CARD_W, Math.round(num(item.w, CARD_W) / scaleOf(item)));

export const inputsOf = (item: CanvasItem): string[] => (Array.isArray(item.inputs) ? item.inputs.filter((v): v is string => typeof v === "string" && v !== "") : []);

export function resultsOf(item: CanvasItem): GenResult[] {
  if (!Array.isArray(item.results)) return [];
  return item.results.filter((r): r is GenResult => !!r && typeof r === "object" && typeof (r as GenResult).src === "string" && (r as GenResult).src !== "");
}

/** The index of the result shown on the card, -1 when there is none. */
export function pickOf(item: CanvasItem): number {
  const n = resultsOf(item).length;
  if (n === 0) return -1;
  const p = item.pick;
  return typeof p === "number" && Number.isFinite(p) ? clamp(Math.round(p), 0, n - 1) : n - 1;
}

export const shownResultOf = (item: CanvasItem): GenResult | null => resultsOf(item)[pickOf(item)] ?? null;

export const isMuted = (item: CanvasItem): boolean => item.mute === true;

const TEXT_KINDS = new Set<GenKind>(["prompt", "enhance", "skill", "doc"]);
export const isTextKind = (item: CanvasItem): boolean => isNode(item) && TEXT_KINDS.has(kindOf(item));

/** Any board item that is not a node (comments are not items of the list). */
export const isPlain = (item: CanvasItem): boolean => !isNode(item);

export function modelOf(node: CanvasItem, cat: NodeCatalogue): NodeModel | null {
  const id = text(node.provider);
  return id ? cat.model(id) : null;
}

/** What a node gives besides text: "image", "video", "audio", or null. */
export function givesOf(item: CanvasItem, cat: NodeCatalogue): string | null {
  if (!isNode(item)) return null;
  const kind = kindOf(item);
  if (kind === "upscale") return "image";
  if (kind !== "model") return null;
  return modelOf(item, cat)?.gives || "image";
}

export const takesAudio = (node: CanvasItem, cat: NodeCatalogue): boolean => kindOf(node) === "model" && modelOf(node, cat)?.takes === "audio";

export function imageSource(item: CanvasItem, cat: NodeCatalogue): string | null {
  if (isNode(item)) return givesOf(item, cat) === "image" ? (shownResultOf(item)?.src ?? null) : null;
  return pictureOf(item);
}

export function audioSource(item: CanvasItem, cat: NodeCatalogue): string | null {
  if (isNode(item)) return givesOf(item, cat) === "audio" ? (shownResultOf(item)?.src ?? null) : null;
  return item.type === "audio" && typeof item.src === "string" && item.src ? item.src : null;
}

export interface NewNode {
  id: string;
  kind: GenKind;
  x: number;
  y: number;
  provider?: string;
}

export function newGenNode({ id, kind, x, y, provider }: NewNode): GenNode {
  const node: GenNode = {
    id,
    type: "gen",
    kind,
    x: Math.round(x),
    y: Math.round(y),
    k: NEW_K,
    w: CARD_W * NEW_K,
    h: CARD_H * NEW_K,
    parentId: null,
    text: "",
    provider: kind === "model" || kind === "upscale" ? (provider ?? "") : "",
    opts: null,
    inputs: [],
  };
  if (kind === "skill" || kind === "doc") Object.assign(node, { src: "", fileName: "" });
  if (kind === "worldlabs") Object.assign(node, { quality: "medium", refs: [] });
  if (kind === "elements") Object.assign(node, { sets: [], active: null });
  return node;
}

const dataUrl = (v: unknown): boolean => typeof v === "string" && v.startsWith("data:");

function cleanResult(r: GenResult): GenResult {
  if (!dataUrl(r.url)) return r;
  const { url: _drop, ...rest } = r;
  return rest as GenResult;
}

/**
 * A run's batch added to the history: entries without a picture and repeats
 * of a kept run are skipped, the newest 60 kept, and the card shows the
 * batch's first result. Null when the batch adds nothing.
 */
export function mergeResults(node: CanvasItem, batch: readonly GenResult[]): { results: GenResult[]; pick: number } | null {
  const kept = resultsOf(node).map(cleanResult);
  const seen = (r: GenResult, list: readonly GenResult[]) => list.some((k) => (r.job && k.job === r.job) || (r.key && k.key === r.key));
  const added: GenResult[] = [];
  for (const r of batch) {
    if (!r || typeof r.src !== "string" || r.src === "") continue;
    if (seen(r, kept)) continue;
    added.push(cleanResult(r));
  }
  if (added.length === 0) return null;
  const all = [...kept, ...added];
  const results = all.slice(Math.max(0, all.length - MAX_RESULTS));
  return { results, pick: Math.max(0, results.length - added.length) };
}

/** The names a model node gives its references, by reference id. */
export function refNamesOf(node: CanvasItem): Record<string, string> {
  const raw = node.refNames && typeof node.refNames === "object" ? (node.refNames as Record<string, unknown>) : {};
  const out: Record<string, string> = {};
  for (const [id, name] of Object.entries(raw)) if (typeof name === "string" && name) out[id] = name;
  return out;
}
