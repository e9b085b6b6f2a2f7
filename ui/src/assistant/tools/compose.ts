// The layout of a picture placed from the chat onto the canvas: the
// picture, a frame of its size when asked or when there is a caption, the
// caption's box and type size worked out from the picture, the layer
// properties, and the phrases that tell the model what was done.
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { applyProps, type LayerPatch } from "./layerProps";

export interface ComposeSpec {
  frame?: boolean;
  text?: string;
  place?: string;
  hplace?: string;
  pad?: number;
  font?: string;
  props?: Rec | null;
}

export interface Item {
  type: "frame" | "img" | "text";
  name: string;
  x: number;
  y: number;
  w: number;
  h: number;
  inFrame?: boolean;
  text?: string;
  size?: number;
  font?: { family: string; variant: string };
  patch?: LayerPatch;
}

export interface FontFamily {
  family: string;
  variants: { label: string; weight: number; italic: boolean }[];
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The installed family the user's name points at, with its regular face. */
export function findFont(fonts: readonly FontFamily[], request: string): { family: string; variant: string } | null {
  const q = request.trim().toLowerCase();
  if (q === "") return null;
  const name = (f: FontFamily) => f.family.toLowerCase();
  const hit =
    fonts.find((f) => name(f) === q) ??
    fonts.find((f) => name(f).startsWith(`${q} `)) ??
    fonts.find((f) => name(f).startsWith(q)) ??
    fonts.find((f) => name(f).includes(q));
  if (!hit) return null;
  const v =
    hit.variants.find((x) => /regular|book|normal/i.test(x.label)) ?? hit.variants.find((x) => x.weight === 400 && !x.italic) ?? hit.variants[0];
  return { family: hit.family, variant: v?.label ?? "" };
}

function captionBox(w: number, h: number, spec: ComposeSpec, size: number) {
  const margin = Math.round(h * 0.04);
  const bh = Math.round(size * 1.4);
  const bw = Math.max(1, w - 2 * margin);
  const place = spec.place === "bottom" || spec.place === "center" ? spec.place : "top";
  const aligned = (typeof spec.pad === "number" && spec.pad >= 0) || typeof spec.hplace === "string";
  if (!aligned) {
    const y = place === "bottom" ? Math.max(margin, h - margin - bh) : place === "center" ? Math.round((h - bh) / 2) : margin;
    return { x: margin, y, w: bw, h: bh, place };
  }
  const pad = typeof spec.pad === "number" && spec.pad >= 0 ? spec.pad : margin;
  const x = spec.hplace === "left" ? pad : spec.hplace === "right" ? Math.max(0, w - bw - pad) : Math.round((w - bw) / 2);
  const y = place === "top" ? pad : place === "bottom" ? Math.max(0, h - bh - pad) : Math.round((h - bh) / 2);
  return { x, y, w: bw, h: bh, place };
}

/** The items at `at`, and what was done in words. */
export function composePicture(pic: { src: string; w: number; h: number }, at: { x: number; y: number }, spec: ComposeSpec, fonts: readonly FontFamily[]) {
  const items: Item[] = [];
  const what: string[] = [];
  const caption = (spec.text ?? "").trim();
  const framed = spec.frame === true || (spec.frame !== false && caption !== "");
  if (framed) {
    items.push({ type: "frame", name: t("tool.compose.frame"), x: at.x, y: at.y, w: pic.w, h: pic.h });
    what.push(t("tool.compose.framed"));
  }
  const picture: Item = { type: "img", name: t("tool.compose.picture"), x: at.x, y: at.y, w: pic.w, h: pic.h, ...(framed ? { inFrame: true } : {}) };
  items.push(picture);
  let target: Item = picture;
  if (caption !== "") {
    const size = clamp(Math.round(pic.h / 12), 12, 220);
    const box = captionBox(pic.w, pic.h, spec, size);
    const font = spec.font ? findFont(fonts, spec.font) : null;
    const text: Item = { type: "text", name: caption.slice(0, 40), x: at.x + box.x, y: at.y + box.y, w: box.w, h: box.h, text: caption, size, ...(framed ? { inFrame: true } : {}), ...(font ? { font } : {}) };
    items.push(text);
    target = text;
    what.push(t("tool.compose.caption", { v0: caption, v1: t(`tool.compose.place.${box.place}`) }));
    if (spec.font && !font) what.push(t("tool.compose.no_font", { v0: spec.font }));
    else if (font) what.push(t("tool.compose.font", { v0: font.family }));
  }
  if (spec.props && typeof spec.props === "object") {
    const { patch, set, refused } = applyProps(target.type, spec.props);
    if (set.length) {
      target.patch = patch;
      what.push(t("tool.compose.set", { v0: set.join(", ") }));
    }
    for (const r of refused) what.push(t("tool.compose.refused", { v0: r }));
  }
  return { items, what };
}
