// Composition settings as the dialog edits them: the working copy, its
// normalisation, the size fields and ratio label, and the size presets.
import { locale, translate } from "../../core/texts";
import type { Composition } from "../../montage";

export type Anchor = "c" | NonNullable<Composition["anchor"]>;
export type FitNew = "fit" | "fill" | "stretch" | "none";

export interface WorkingCopy {
  name: string;
  w: number;
  h: number;
  fps: number;
  dropFrame: boolean;
  tcStart: number;
  durMode: "auto" | "fixed";
  durSec: number;
  bg: string | null;
  fitNew: FitNew;
  anchor: Anchor;
  keepRate: boolean;
  shutterAngle: number;
  shutterPhase: number;
  mbSamples: number;
  mbLimit: number;
  depth: 8 | 16 | 32;
  linear: boolean;
  tracksV: number;
  tracksA: number;
}

/** The settings a composition stores, in the order they are written. */
export const SETTINGS_KEYS = [
  "w", "h", "fps", "durMode", "durSec", "bg", "shutterAngle", "shutterPhase", "dropFrame", "tcStart",
  "fitNew", "anchor", "keepRate", "depth", "linear", "mbSamples", "mbLimit",
] as const;

export const STANDARD_RATES = [23.976, 24, 25, 29.97, 30, 48, 50, 59.94, 60, 100, 120];
export const MAX_OWN_PRESETS = 50;

const fin = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** A working copy of a composition, every missing value at its default; without one, the defaults. */
export function workingCopyOf(comp: Partial<Composition> | null | undefined, name = comp?.name ?? ""): WorkingCopy {
  const c = comp ?? {};
  return {
    name,
    w: fin(c.w) ? c.w : 1920,
    h: fin(c.h) ? c.h : 1080,
    fps: fin(c.fps) && c.fps > 0 ? c.fps : 25,
    dropFrame: c.dropFrame === true,
    tcStart: fin(c.tcStart) ? c.tcStart : 0,
    durMode: c.durMode === "fixed" ? "fixed" : "auto",
    durSec: fin(c.durSec) ? c.durSec : 0,
    bg: typeof c.bg === "string" ? c.bg : null,
    fitNew: c.fitNew ?? "fit",
    anchor: c.anchor ?? "c",
    keepRate: c.keepRate === true,
    shutterAngle: fin(c.shutterAngle) ? c.shutterAngle : 180,
    shutterPhase: fin(c.shutterPhase) ? c.shutterPhase : -90,
    mbSamples: fin(c.mbSamples) ? c.mbSamples : 16,
    mbLimit: fin(c.mbLimit) ? c.mbLimit : 128,
    depth: c.depth === 16 || c.depth === 32 ? c.depth : 8,
    linear: c.linear === true,
    tracksV: 3,
    tracksA: 3,
  };
}

export const isDropRate = (fps: number): boolean => Math.abs(fps - 29.97) < 0.01 || Math.abs(fps - 59.94) < 0.01;

/** The stored form of a working copy: defaults left out, so they vanish from the record. */
export function normalizeSettings(wc: WorkingCopy): Partial<Composition> {
  const size = (v: number, def: number) => (fin(v) ? Math.max(16, Math.round(v)) : def);
  const fps = fin(wc.fps) ? clamp(wc.fps, 1, 240) : 25;
  const bg = typeof wc.bg === "string" && /^#[0-9a-fA-F]{6}$/.test(wc.bg) && wc.bg.toLowerCase() !== "#000000" ? wc.bg.toLowerCase() : null;
  const samples = fin(wc.mbSamples) ? clamp(Math.round(wc.mbSamples), 2, 64) : 16;
  const limit = fin(wc.mbLimit) ? Math.max(samples, clamp(Math.round(wc.mbLimit), 16, 256)) : 128;
  const out: Partial<Composition> = {
    w: size(wc.w, 1920),
    h: size(wc.h, 1080),
    fps,
    durMode: wc.durMode === "fixed" ? "fixed" : "auto",
    durSec: fin(wc.durSec) ? Math.max(0, wc.durSec) : 0,
    bg,
    shutterAngle: fin(wc.shutterAngle) ? clamp(wc.shutterAngle, 0, 720) : 180,
    shutterPhase: fin(wc.shutterPhase) ? clamp(wc.shutterPhase, -360, 360) : -90,
  };
  if (wc.dropFrame === true && isDropRate(fps)) out.dropFrame = true;
  if (fin(wc.tcStart) && wc.tcStart > 0) out.tcStart = Math.min(86400, wc.tcStart);
  if (wc.fitNew === "fill" || wc.fitNew === "stretch" || wc.fitNew === "none") out.fitNew = wc.fitNew;
  if (wc.anchor !== "c") out.anchor = wc.anchor;
  if (wc.keepRate === true) out.keepRate = true;
  if (wc.depth === 16 || wc.depth === 32) out.depth = wc.depth;
  if (wc.linear === true) out.linear = true;
  if (samples !== 16) out.mbSamples = samples;
  if (limit !== 128) out.mbLimit = limit;
  return out;
}

/** The composition with every setting replaced by the working copy's; a blank name keeps the old one. */
export function writeSettings(comp: Composition, wc: WorkingCopy): Composition {
  const next: Record<string, unknown> = { ...comp };
  for (const key of SETTINGS_KEYS) delete next[key];
  Object.assign(next, normalizeSettings(wc));
  const name = wc.name.trim();
  if (name) next.name = name;
  return next as Composition;
}

/** A typed width or height made even, 16 to 16384. */
export const evenSize = (v: number): number => Math.min(16384, Math.max(16, Math.round((fin(v) ? v : 16) / 2) * 2));

/** The size after one side was typed; with the lock the other side follows the old ratio. */
export function typedSize(side: "w" | "h", value: number, w: number, h: number, locked: boolean): { w: number; h: number } {
  const v = evenSize(value);
  if (side === "w") return { w: v, h: locked && w > 0 ? evenSize((v * h) / w) : h };
  return { w: locked && h > 0 ? evenSize((v * w) / h) : w, h: v };
}

const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));

/** "16:9 · 2,07 Мп" in the interface's number format. */
export function ratioLabel(width: number, height: number, numbers: string = locale()): string {
  const w = Math.max(1, Math.round(width));
  const h = Math.max(1, Math.round(height));
  const g = gcd(w, h);
  const two = (v: number) => v.toLocaleString(numbers, { minimumFractionDigits: 2, maximumFractionDigits: 2, useGrouping: false });
  const ratio = w / g <= 32 && h / g <= 32 ? `${w / g}:${h / g}` : w >= h ? `${two(w / h)}:1` : `1:${two(h / w)}`;
  return `${ratio} · ${translate("editor.comp.mp", { v0: two((w * h) / 1e6) })}`;
}

export interface SizePreset {
  id: string;
  label: string;
  w: number;
  h: number;
  fps?: number;
}

export const BUILTIN_PRESETS: { group: "social" | "video" | "cinema"; items: SizePreset[] }[] = [
  {
    group: "social",
    items: [
      { id: "b:916", label: "Reels · Shorts · TikTok 9:16", w: 1080, h: 1920 },
      { id: "b:45", label: "4:5", w: 1080, h: 1350 },
      { id: "b:sq", label: "Квадрат 1:1", w: 1080, h: 1080 },
      { id: "b:916k", label: "9:16 4K", w: 2160, h: 3840 },
    ],
  },
  {
    group: "video",
    items: [
      { id: "b:720", label: "HD 720p", w: 1280, h: 720 },
      { id: "b:1080", label: "Full HD 1080p", w: 1920, h: 1080 },
      { id: "b:1440", label: "QHD 1440p", w: 2560, h: 1440 },
      { id: "b:4k", label: "4K UHD", w: 3840, h: 2160 },
      { id: "b:8k", label: "8K", w: 7680, h: 4320 },
    ],
  },
  {
    group: "cinema",
    items: [
      { id: "b:dci2k", label: "DCI 2K", w: 2048, h: 1080 },
      { id: "b:dci4k", label: "DCI 4K", w: 4096, h: 2160 },
      { id: "b:239", label: "Широкий 2,39:1", w: 1920, h: 804 },
    ],
  },
];

const builtins = (): SizePreset[] => BUILTIN_PRESETS.flatMap((g) => g.items);

/** The user's own presets from the settings value; anything malformed is left out. */
export function ownPresets(value: unknown): SizePreset[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (p): p is SizePreset => !!p && typeof p === "object" && typeof p.id === "string" && typeof p.label === "string" && fin(p.w) && fin(p.h) && fin(p.fps),
  );
}

/** The entry the list shows as chosen: an own preset of this size and rate, a built-in of this size, else "custom". */
export function selectedPreset(own: readonly SizePreset[], w: number, h: number, fps: number): string {
  const mine = own.find((p) => p.w === w && p.h === h && Math.abs((p.fps ?? 0) - fps) < 0.001);
  if (mine) return mine.id;
  return builtins().find((p) => p.w === w && p.h === h)?.id ?? "custom";
}

export const findPreset = (own: readonly SizePreset[], id: string): SizePreset | undefined => [...own, ...builtins()].find((p) => p.id === id);

const rateText = (fps: number): string => String(Math.round(fps * 1000) / 1000);

/** The list with the current size and rate added as an own preset; past 50 the oldest goes. */
export function savePreset(own: readonly SizePreset[], w: number, h: number, fps: number, now = Date.now()): SizePreset[] {
  const preset: SizePreset = { id: `c:${now.toString(36)}`, label: `${w}×${h} · ${rateText(fps)}`, w, h, fps };
  return [...own, preset].slice(-MAX_OWN_PRESETS);
}

/** The working copy after choosing a preset: its size, and an own preset's rate too. */
export function choosePreset(wc: WorkingCopy, preset: SizePreset): WorkingCopy {
  const fps = preset.fps ?? wc.fps;
  return { ...wc, w: preset.w, h: preset.h, fps, dropFrame: wc.dropFrame && isDropRate(fps) };
}

/** The working copy filled from a source ("Как у клипа…"). */
export function fromSource(wc: WorkingCopy, src: { name: string; w: number; h: number; fps: number; duration: number }): WorkingCopy {
  const next = { ...wc };
  if (!wc.name.trim()) next.name = src.name.replace(/\.[^.]+$/, "");
  if (src.w > 0 && src.h > 0) (next.w = src.w), (next.h = src.h);
  if (src.fps > 0) {
    next.fps = Math.round(src.fps * 1000) / 1000;
    next.dropFrame = wc.dropFrame && isDropRate(next.fps);
  }
  if (src.duration > 0) (next.durMode = "fixed"), (next.durSec = src.duration);
  return next;
}
