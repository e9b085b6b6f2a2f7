// What an open board lets the assistant do: put a picture on it, compose a
// picture with a frame and a caption, or only keep a picture in the
// project's media library. Each hook commits at most one undo step and
// answers instead of throwing; a refused address adds nothing.
import type { ComposeSpec, PictureSaveHow } from "../../assistant";
import type { FontFamily } from "../../core/native/desktop";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import type { CanvasItem, Point } from "../model/types";
import { stepPastShown } from "../runs/placeResult";
import { pictureRef, readAddress, type AddressDeps } from "./address";
import { composeItems } from "./compose";

export const SIZE_WAIT_MS = 1500;
const FALLBACK = { w: 1024, h: 1024 };

type Size = { w: number; h: number };

export interface HookBoard {
  items(): readonly CanvasItem[];
  /** Replaces the items as one undo step. */
  commit(items: CanvasItem[]): boolean;
  select(ids: string[]): void;
  newId(): string;
  /** The centre of the visible board. */
  centre(): Point;
  projectId: string | null;
  textColour(): string;
  say(text: string): void;
}

export interface HookDeps extends AddressDeps {
  /** The picture's pixel size once it has loaded; may never settle. */
  naturalSize(ref: string): Promise<Size | null>;
  /** Keeps a stored picture in the project's media library ("Генерации") under its model's name; answers its "library://" address. */
  keep(ref: string, projectId: string, model: string): Promise<string>;
  fonts(): Promise<readonly FontFamily[]>;
  wait(ms: number): Promise<void>;
}

export type ComposeAnswer = { ok: true; said: string[]; count: number } | { ok: false; error: string };

export interface CanvasHooks {
  canvasName: string | null;
  genPlace: ((src: string) => Promise<boolean>) | null;
  genSavePic: ((src: string, how?: PictureSaveHow) => Promise<string | null>) | null;
  genCompose: ((spec: Rec) => Promise<ComposeAnswer>) | null;
  /** The composition as the assistant's tool reads it. */
  compose: ((spec: Rec) => Promise<{ ok: boolean; what?: string[]; error?: string }>) | null;
}

const reason = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/** The picture's size, waited for at most 1500 ms. */
export function sizeWithin(deps: HookDeps, ref: string): Promise<Size | null> {
  const late = deps.wait(SIZE_WAIT_MS).then(() => null);
  return Promise.race([deps.naturalSize(ref).catch(() => null), late]);
}

/** A box of the size centred on the view, stepped past the visible items it would cover. */
function placedBox(board: HookBoard, size: Size) {
  const c = board.centre();
  return stepPastShown({ x: Math.round(c.x - size.w / 2), y: Math.round(c.y - size.h / 2), w: Math.round(size.w), h: Math.round(size.h) }, board.items());
}

async function storedRef(deps: HookDeps, src: unknown): Promise<string | null> {
  const address = readAddress(src);
  if (!address) return null;
  return pictureRef(address, deps).catch(() => null);
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** The fields of the assistant's request that the layout reads; the caption stays plain text. */
function readSpec(spec: Rec): ComposeSpec {
  const out: ComposeSpec = { props: spec.props && typeof spec.props === "object" && !Array.isArray(spec.props) ? (spec.props as Rec) : null };
  if (typeof spec.frame === "boolean") out.frame = spec.frame;
  for (const key of ["text", "place", "hplace", "font"] as const) {
    const v = spec[key];
    if (typeof v === "string" && v !== "") out[key] = v;
  }
  const pad = num(spec.pad);
  if (pad !== null && pad >= 0) out.pad = pad;
  return out;
}

export async function genPlace(board: HookBoard, deps: HookDeps, src: string): Promise<boolean> {
  const ref = await storedRef(deps, src);
  if (!ref) return false;
  const size = (await sizeWithin(deps, ref)) ?? FALLBACK;
  const item: CanvasItem = { id: board.newId(), type: "img", ...placedBox(board, size), src: ref, flip: 1, rot: 0, ai: true };
  if (!board.commit([...board.items(), item])) return false;
  board.select([item.id]);
  return true;
}

// The assistant's own pictures have no model of their own to be named by.
const OWN_MODEL = "assistant";

export async function genSavePic(board: HookBoard, deps: HookDeps, src: string, how: PictureSaveHow = {}): Promise<string | null> {
  try {
    const address = readAddress(src);
    if (!address) throw new Error(t("gen.nothing_to_put"));
    if (address.kind === "managed" && address.ref.startsWith("library://")) return address.ref;
    if (!board.projectId) throw new Error(t("cv.no_project"));
    return await deps.keep(await pictureRef(address, deps), board.projectId, how.model || OWN_MODEL);
  } catch (e) {
    if (how.quiet !== true) board.say(t("cv.pic_save_failed_c") + reason(e));
    return null;
  }
}

export async function genCompose(board: HookBoard, deps: HookDeps, spec: Rec): Promise<ComposeAnswer> {
  const nothing = { ok: false as const, error: t("gen.nothing_to_put") };
  if (typeof spec.src !== "string" || spec.src.trim() === "") return nothing;
  const ref = await storedRef(deps, spec.src);
  if (!ref) return nothing;
  const w = num(spec.w);
  const h = num(spec.h);
  const size = w !== null && h !== null && w > 1 && h > 1 ? { w: Math.round(w), h: Math.round(h) } : ((await sizeWithin(deps, ref)) ?? FALLBACK);
  const at = placedBox(board, size);
  const { items, said } = composeItems({ src: ref, ...size }, at, readSpec(spec), { newId: board.newId, textColour: board.textColour(), fonts: await deps.fonts().catch(() => []) });
  const now = board.items();
  if (!board.commit(spec.back === true ? [...items, ...now] : [...now, ...items])) return { ok: false, error: t("gen.nothing_to_put") };
  board.select(items.filter((i) => i.parentId == null).map((i) => i.id));
  board.say(t("cv.hooks.placed"));
  return { ok: true, said, count: items.length };
}

/** The hooks of a board; a read-only one offers none but its name. */
export function boardHooks(board: HookBoard, deps: HookDeps, name: string | null, readOnly: boolean): CanvasHooks {
  if (readOnly) return { canvasName: name, genPlace: null, genSavePic: null, genCompose: null, compose: null };
  const compose = (spec: Rec) => genCompose(board, deps, spec);
  return {
    canvasName: name,
    genPlace: (src) => genPlace(board, deps, src),
    genSavePic: (src, how) => genSavePic(board, deps, src, how),
    genCompose: compose,
    compose: async (spec) => {
      const out = await compose(spec);
      return out.ok ? { ok: true, what: out.said } : { ok: false, error: out.error };
    },
  };
}
