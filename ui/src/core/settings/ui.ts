// The interface's layout and view preferences, kept in settings.ui of the
// main document so they travel with the storage folder. Every value that
// comes in is normalised here; each area reads and writes only its fields.
import { isRec, type Rec } from "../model/types";
import { setLanguage } from "../texts";

export type UiPrefs = Rec;

// ---- Value helpers --------------------------------------------------------

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isText = (v: unknown): v is string => typeof v === "string";

function num(v: unknown, def: number, min: number, max: number, rounded = false): number {
  if (!isNum(v)) return def;
  const n = Math.min(max, Math.max(min, v));
  return rounded ? Math.round(n) : n;
}

const oneOf = <T extends string>(v: unknown, list: readonly T[], def: T): T => (list.includes(v as T) ? (v as T) : def);
const onUnlessFalse = (v: unknown): boolean => v !== false;
const onlyIfTrue = (v: unknown): boolean => v === true;
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter(isText) : []);
const cut = (v: unknown, n: number): string => (isText(v) ? v.slice(0, n) : "");
const rec = (v: unknown): Rec => (isRec(v) ? v : {});
/** The last `n` entries of a map, in their order. */
const lastEntries = (v: unknown, n: number): [string, unknown][] => Object.entries(rec(v)).slice(-n);

interface Panel {
  open: boolean;
  width: number;
}

function panel(v: unknown, def: Panel, min: number, max: number, rounded = false): Panel {
  const p = rec(v);
  return {
    open: def.open ? onUnlessFalse(p.open) : onlyIfTrue(p.open),
    width: num(p.width, def.width, min, max, rounded),
  };
}

const flags = (v: unknown, keys: readonly string[], def: boolean): Record<string, boolean> => {
  const r = rec(v);
  return Object.fromEntries(keys.map((k) => [k, def ? onUnlessFalse(r[k]) : onlyIfTrue(r[k])]));
};

// ---- Field rules ----------------------------------------------------------

const CSS_COLOR = /^(?:#(?:[0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})|(?:rgba?|hsla?)\([^()]*\))$/i;
const OLD_BRUSH_COLOR = "#f2a33c";
export const BRUSH_BLENDS = [
  "normal", "multiply", "screen", "overlay", "darken", "lighten", "color-dodge", "color-burn", "hard-light",
  "soft-light", "difference", "exclusion", "hue", "saturation", "color", "luminosity", "plus-lighter",
] as const;

function brushColor(v: unknown): string {
  if (!isText(v) || v.length > 40 || !CSS_COLOR.test(v.trim())) return "#000000";
  return v.trim().toLowerCase() === OLD_BRUSH_COLOR ? "#000000" : v.trim();
}

function tool(v: unknown, def: { size: number; hardness: number; opacity: number }): Rec {
  const r = rec(v);
  return {
    size: num(r.size, def.size, 1, 512, true),
    hardness: num(r.hardness, def.hardness, 0, 1),
    opacity: num(r.opacity, def.opacity, 0.01, 1),
  };
}

function genTimes(v: unknown): Rec {
  const out: Rec = {};
  for (const [key, list] of lastEntries(v, 64)) {
    const times = (Array.isArray(list) ? list : []).filter((n): n is number => isNum(n) && n > 0 && n < 3_600_000);
    out[key.slice(0, 120)] = times.slice(-5);
  }
  return out;
}

function supportSeenBy(v: unknown): Rec {
  const out: Rec = {};
  for (const [key, value] of lastEntries(v, 200)) if (isNum(value)) out[key.slice(0, 24)] = value;
  return out;
}

function dock(v: unknown): Rec {
  const r = rec(v);
  const presets = (Array.isArray(r.presets) ? r.presets : [])
    .filter((p): p is Rec => isRec(p) && isText(p.id))
    .slice(0, 24)
    .map((p) => ({ id: p.id, name: isText(p.name) ? p.name : "", layout: isRec(p.layout) ? p.layout : null }));
  return {
    layout: isRec(r.layout) ? r.layout : null,
    presets,
    preset: isText(r.preset) && presets.some((p) => p.id === r.preset) ? r.preset : null,
    ver: Number.isInteger(r.ver) ? r.ver : 0,
  };
}

function dockAe(v: unknown): Rec {
  const r = rec(v);
  const mods: Rec = {};
  for (const [k, m] of Object.entries(rec(r.mods))) if (isRec(m)) mods[k] = m;
  return { ...dock(v), ws: isText(r.ws) && r.ws !== "" ? r.ws : "default", mods };
}

const AE_COL_MIN: Record<string, number> = { name: 160, mode: 48, trkmat: 52, parent: 60 };

function aeCols(v: unknown): Rec {
  const r = rec(v);
  const widths: Rec = {};
  const w = rec(r.w);
  for (const [col, min] of Object.entries(AE_COL_MIN)) if (isNum(w[col])) widths[col] = num(w[col], min, min, 900, true);
  return {
    pane: oneOf(r.pane, ["switches", "modes", "both"], "both"),
    ...flags(r, ["inn", "out", "dur", "str", "src", "frames", "autoKey"], false),
    w: widths,
  };
}

export const TABLE_COLS: Readonly<Record<string, number>> = { title: 320, project: 150, status: 130, date: 130, assignee: 140 };

function lastValid(v: unknown, n: number, fix: (entry: Rec) => Rec | null): Rec {
  const out: Rec = {};
  const all = Object.entries(rec(v));
  const kept = all.map(([k, e]) => [k, isRec(e) ? fix(e) : null] as const).filter(([, e]) => e !== null);
  for (const [k, e] of kept.slice(-n)) out[k] = e;
  return out;
}

export function canvasViewOf(e: Rec): Rec | null {
  if (!isNum(e.x) || !isNum(e.y) || !isNum(e.k)) return null;
  return { x: e.x, y: e.y, k: num(e.k, 1, 0.01, 10) };
}

export function sceneViewOf(e: Rec): Rec | null {
  const keys = ["theta", "phi", "dist", "tx", "ty", "tz"];
  if (!keys.every((k) => isNum(e[k])) || (e.dist as number) <= 0) return null;
  return Object.fromEntries(keys.map((k) => [k, e[k]]));
}

const EDIT_MODES = ["keys", "graph", "speed"] as const;
const MAX_LIST = 400;

/** The stored parts of one composition's view; null when nothing remains. */
export function compositionViewOf(e: Rec): Rec | null {
  const out: Rec = {};
  for (const k of ["open", "groups", "sel", "keys"]) {
    if (Array.isArray(e[k])) {
      const list = texts(e[k]).slice(0, MAX_LIST);
      if (list.length > 0) out[k] = list;
    }
  }
  if (Array.isArray(e.reveal)) {
    const pairs = e.reveal
      .filter((p): p is [string, unknown[]] => Array.isArray(p) && isText(p[0]) && Array.isArray(p[1]))
      .map(([id, list]) => [id, texts(list)] as const)
      .filter(([, list]) => list.length > 0)
      .slice(0, MAX_LIST);
    if (pairs.length > 0) out.reveal = pairs;
  }
  if (isNum(e.time)) out.time = Math.max(0, e.time);
  if (isNum(e.zoom)) out.zoom = num(e.zoom, 2, 2, 600);
  for (const k of ["scroll", "scrollY", "scrollYae"]) if (isNum(e[k])) out[k] = Math.max(0, e[k]);
  if (EDIT_MODES.includes(e.mode as (typeof EDIT_MODES)[number])) out.mode = e.mode;
  const param = rec(e.param);
  if (isText(param.clipId) && isText(param.param)) out.param = { clipId: param.clipId, param: param.param };
  return Object.keys(out).length > 0 ? out : null;
}

const SHAPES = ["rect", "ellipse", "line", "arrow", "polygon", "star"];

function shapeSizes(v: unknown): Rec {
  const out: Rec = {};
  const r = rec(v);
  for (const shape of SHAPES) {
    const e = rec(r[shape]);
    if (!isNum(e.w) || !isNum(e.h)) continue;
    const entry: Rec = { w: num(e.w, 1, 1, 100000, true), h: num(e.h, 1, 1, 100000, true), on: onlyIfTrue(e.on), lock: onlyIfTrue(e.lock) };
    if (shape === "polygon" || shape === "star") entry.count = num(e.count, 5, 3, 16, true);
    out[shape] = entry;
  }
  return out;
}

function fxFav(v: unknown): string[] {
  const seen = new Set<string>();
  for (const s of texts(v)) if (s.length >= 1 && s.length <= 80) seen.add(s);
  return [...seen].slice(0, 300);
}

function trueFlags(v: unknown): Rec {
  const out: Rec = {};
  const kept = Object.entries(rec(v)).filter(([k, on]) => on === true && k.length <= 80);
  for (const [k] of kept.slice(0, 200)) out[k] = true;
  return out;
}

const EDIT_VIEW: Record<string, boolean> = {
  alphaGrid: false, outlines: true, adaptive: false, fps: false, loop: false, safe: false, propGrid: false, grid: false, guides: true,
};

function editView(v: unknown): Rec {
  const r = rec(v);
  const out: Rec = {};
  for (const [k, def] of Object.entries(EDIT_VIEW)) out[k] = typeof r[k] === "boolean" ? r[k] : def;
  out.quality = oneOf(r.quality, ["full", "half", "quarter", "third"], "full");
  return out;
}

function panelOrders(v: unknown): Rec {
  const out: Rec = {};
  for (const [k, list] of Object.entries(rec(v))) {
    const kept = texts(list);
    if (kept.length > 0) out[k] = kept;
  }
  return out;
}

function reviewPen(v: unknown): Rec | null {
  if (!isRec(v)) return null;
  return {
    color: isText(v.color) ? v.color : "#FF4D4D",
    w: num(v.w, 3, 1, 64),
    bw: num(v.bw, 24, 1, 512),
    size: num(v.size, 24, 6, 96),
    hard: num(v.hard, 0.8, 0, 1),
    op: num(v.op, 1, 0.05, 1),
    blend: oneOf(v.blend, ["normal", "multiply", "screen", "overlay", "darken", "lighten"], "normal"),
  };
}

type Rule = (v: unknown) => unknown;

const RULES: Record<string, Rule> = {
  ganttH: (v) => (isNum(v) && v >= 160 ? Math.min(4000, Math.round(v)) : 0),
  outliner: (v) => panel(v, { open: true, width: 260 }, 160, 420, true),
  props: (v) => panel(v, { open: true, width: 300 }, 160, 420),
  editPool: (v) => panel(v, { open: true, width: 840 }, 160, 840),
  editInspector: (v) => panel(v, { open: true, width: 244 }, 160, 420),
  editMixer: (v) => panel(v, { open: false, width: 170 }, 110, 460),
  d3: (v) => {
    const r = rec(v);
    return {
      nav: oneOf(r.nav, ["blender", "maya", "c4d", "houdini"], "blender"),
      fill: oneOf(r.fill, ["solid", "textured"], "solid"),
      wire: oneOf(r.wire, ["off", "over", "only"], "off"),
      grid: onUnlessFalse(r.grid),
      light: onUnlessFalse(r.light),
      bg: oneOf(r.bg, ["dark", "mid", "light"], "dark"),
      inspector: panel(r.inspector, { open: true, width: 260 }, 160, 420),
    };
  },
  genTimes,
  neuroQuality: (v) => oneOf(v, ["low", "medium", "high"], "medium"),
  chatCharge: onlyIfTrue,
  supportSeen: (v) => cut(v, 64),
  supportSeenBy,
  supportNotified: (v) => (isNum(v) ? v : 0),
  supportSince: (v) => (isNum(v) && v > 0 ? v : 0),
  supportSound: onUnlessFalse,
  lang: (v) => oneOf(v, ["ru", "en", ""], ""),
  updateSkipped: (v) => (isText(v) ? v.trim() : ""),
  feedbackAuthor: (v) => cut(v, 40),
  reviewOpen: (v) => (isText(v) ? v : null),
  reviewPen,
  reviewPip: (v) => {
    const r = rec(v);
    return {
      x: num(r.x, 16, 0, Infinity, true),
      y: num(r.y, 16, 0, Infinity, true),
      w: num(r.w, 260, 140, 720),
      hidden: onlyIfTrue(r.hidden),
    };
  },
  reviewPanel: (v) => panel(v, { open: true, width: 380 }, 240, 560),
  fbChatPanel: (v) => panel(v, { open: true, width: 300 }, 240, 560),
  reviewView: (v) => flags(v, ["rulers", "safe", "propGrid", "grid", "tc"], false),
  assistant: (v) => {
    const r = rec(v);
    return {
      width: num(r.width, 440, 340, 980),
      full: onlyIfTrue(r.full),
      outline: onUnlessFalse(r.outline),
      side: num(r.side, 208, 140, 420),
      banner: onlyIfTrue(r.banner),
      inputH: num(r.inputH, 0, 0, 600),
    };
  },
  reviewSound: (v) => {
    const r = rec(v);
    return { muted: onlyIfTrue(r.muted), vol: num(r.vol, 1, 0, 1) };
  },
  editSplit: (v) => ({ top: num(rec(v).top, 0.42, 0.15, 0.85) }),
  editDock: dock,
  editDockAe: dockAe,
  editDockHint: onlyIfTrue,
  editHeadW: (v) => num(v, 0, 0, 700, true),
  editAeHeadW: (v) => num(v, 0, 0, 700, true),
  editAeCols: aeCols,
  editAePreview: (v) => flags(v, ["loop", "video", "audio", "overlays"], true),
  editGraphH: (v) => num(v, 0, 0, 900),
  mediaView: (v) => oneOf(v, ["list", "grid"], "grid"),
  mediaSort: (v) => oneOf(v, ["date", "name", "size", "kind", "dur"], "date"),
  mediaSortDir: (v) => (v === 1 || v === -1 ? v : 0),
  projView: (v) => oneOf(v, ["grid", "list"], "list"),
  projSmart: (v) => oneOf(v, ["all", "video", "image", "audio", "gen", "unused"], "all"),
  projSort: (v) => oneOf(v, ["new", "old", "name", "dur", "size"], "new"),
  editTree: (v) => ({ open: onUnlessFalse(rec(v).open) }),
  cardTree: (v) => ({ open: onUnlessFalse(rec(v).open) }),
  editComps: (v) => ({ open: onUnlessFalse(rec(v).open) }),
  snap: onUnlessFalse,
  colorMode: (v) => oneOf(v, ["square", "wheel"], "wheel"),
  colorChannels: (v) => oneOf(v, ["rgb", "hsv"], "hsv"),
  exportFormat: (v) => oneOf(v, ["png", "jpeg", "webp", "svg"], "png"),
  exportAddProj: onlyIfTrue,
  leftTab: (v) => oneOf(v, ["comments", "pages", "project", "explorer", "layers"], "layers"),
  showDoneComments: onlyIfTrue,
  sections: (v) => (isRec(v) ? v : {}),
  panelOrder: texts,
  panelOrders,
  editKeyPivot: (v) => oneOf(v, ["space", "point"], "point"),
  editTlMode: (v) => oneOf(v, ["fx", "cut"], "cut"),
  rulers: onUnlessFalse,
  toolbarEdge: (v) => oneOf(v, ["bottom", "top", "left", "right"], "bottom"),
  recentCommands: (v) => texts(v).slice(0, RECENT_MAX),
  tableCols: (v) => {
    const r = rec(v);
    return Object.fromEntries(Object.entries(TABLE_COLS).map(([k, def]) => [k, num(r[k], def, 70, 700, true)]));
  },
  views: (v) => lastValid(v, VIEWS_MAX, canvasViewOf),
  d3Views: (v) => lastValid(v, VIEWS_MAX, sceneViewOf),
  editOpen: (v) => lastValid(v, VIEWS_MAX, compositionViewOf),
  shapeSizes,
  brush: (v) => {
    const r = rec(v);
    return {
      ...tool(r, { size: 75, hardness: 0, opacity: 0.25 }),
      color: brushColor(r.color),
      blend: oneOf(r.blend, BRUSH_BLENDS, "normal"),
    };
  },
  eraser: (v) => tool(v, { size: 48, hardness: 0.6, opacity: 1 }),
  editFxFav: fxFav,
  editFxGroups: trueFlags,
  editAeFxOpen: trueFlags,
  editFxRail: onUnlessFalse,
  editFxRailW: (v) => num(v, 116, 84, 260, true),
  editRulers: onlyIfTrue,
  editView,
  mediaDockW: (v) => num(v, 360, 260, 860, true),
  tips: onUnlessFalse,
};

const DROPPED = new Set(["reviewCols", "reviewTile"]);
export const RECENT_MAX = 10;
export const VIEWS_MAX = 60;

/** The whole record with every known field normalised; unknown keys pass through. */
export function normalizeUiPrefs(value: unknown): UiPrefs {
  const stored = rec(value);
  const out: UiPrefs = {};
  for (const [key, rule] of Object.entries(RULES)) out[key] = rule(stored[key]);
  for (const [key, v] of Object.entries(stored)) {
    if (!Object.hasOwn(RULES, key) && !DROPPED.has(key) && v !== undefined) out[key] = v;
  }
  return out;
}

// ---- The current preferences ---------------------------------------------

export type UiPrefsWriter = (prefs: UiPrefs) => void;

let current: UiPrefs = normalizeUiPrefs({});
let writer: UiPrefsWriter | null = null;
// A language chosen while no document could keep it (the agreement screen
// comes before the document is read): the loaded document takes it.
let chosenEarly: "ru" | "en" | null = null;
// Changed while no writer was there: written as soon as one is.
let unwritten = false;

function systemLanguage(): "ru" | "en" {
  try {
    return (navigator.language || "ru").toLowerCase().startsWith("ru") ? "ru" : "en";
  } catch {
    return "ru";
  }
}

function write(): void {
  if (!writer) {
    unwritten = true;
    return;
  }
  unwritten = false;
  try {
    writer(current);
  } catch (e) {
    console.warn("settings.ui writer failed", e);
  }
}

/** Called by the document store after every load. */
export function loadUiPrefs(stored: unknown): void {
  current = normalizeUiPrefs(stored);
  unwritten = false;
  // The choice is newer than what the document holds, and the next start reads only the document.
  if (chosenEarly && current.lang !== chosenEarly) {
    current = { ...current, lang: chosenEarly };
    unwritten = true;
  }
  chosenEarly = null;
  setLanguage(current.lang === "" ? systemLanguage() : (current.lang as string));
}

export function setUiPrefsWriter(next: UiPrefsWriter | null): void {
  writer = next;
  if (writer && unwritten) write();
}

/**
 * The language of a document read before the frame takes its preferences:
 * the screens shown before it (gates, the wizard) speak it too. A choice
 * made on them meanwhile stays.
 */
export function followDocumentLanguage(lang: unknown): void {
  if (writer || chosenEarly) return;
  if (lang === "ru" || lang === "en") setLanguage(lang);
}

export function getUiPrefs(): UiPrefs {
  return current;
}

export function setUiPrefs(record: UiPrefs): void {
  current = normalizeUiPrefs(record);
  write();
  try {
    window.dispatchEvent(new CustomEvent("qn-panel-prefs", { detail: current }));
  } catch (e) {
    console.warn("qn-panel-prefs listener failed", e);
  }
}

/** Merges a few fields into the current record. */
export function patchUiPrefs(patch: UiPrefs): void {
  setUiPrefs({ ...current, ...patch });
}

/** The user's choice of language: in force at once and kept in the document, now or once it is loaded. */
export function chooseLanguage(language: string): void {
  const lang = language === "en" ? "en" : "ru";
  if (!writer) chosenEarly = lang;
  setLanguage(lang);
  setUiPrefs({ ...current, lang });
}

/** Before any document exists: the language the document takes once it is loaded. */
export function preselectLanguage(language: string): void {
  chosenEarly = language === "en" ? "en" : "ru";
  setLanguage(chosenEarly);
}

// ---- Views kept per canvas, scene and composition -------------------------

/** Puts `key` at the newest place of a map, keeping at most VIEWS_MAX keys. */
function withNewest(map: unknown, key: string, entry: Rec | null): Rec {
  const out: Rec = {};
  for (const [k, v] of Object.entries(rec(map))) if (k !== key) out[k] = v;
  if (entry) out[key] = entry;
  const keys = Object.keys(out);
  for (const k of keys.slice(0, Math.max(0, keys.length - VIEWS_MAX))) delete out[k];
  return out;
}

function saveEntry(field: string, key: string, entry: Rec | null): void {
  current = { ...current, [field]: withNewest(current[field], key, entry) };
  write();
}

export interface CanvasView {
  x: number;
  y: number;
  k: number;
}
export interface SceneView {
  theta: number;
  phi: number;
  dist: number;
  tx: number;
  ty: number;
  tz: number;
}

export const canvasView = (key: string): CanvasView | null => (rec(current.views)[key] as CanvasView | undefined) ?? null;
export const sceneView = (key: string): SceneView | null => (rec(current.d3Views)[key] as SceneView | undefined) ?? null;
export const compositionView = (key: string): Rec | null => (rec(current.editOpen)[key] as Rec | undefined) ?? null;

export function saveCanvasView(key: string, view: CanvasView): void {
  const entry = canvasViewOf(view as unknown as Rec);
  if (entry) saveEntry("views", key, entry);
}

export function saveSceneView(key: string, view: SceneView): void {
  const entry = sceneViewOf(view as unknown as Rec);
  if (entry) saveEntry("d3Views", key, entry);
}

const LIST_PARTS = ["open", "groups", "sel", "keys", "reveal"];

/** Merges only the given parts; `param: null` clears it; an empty entry is removed. */
export function saveCompositionView(key: string, partial: Rec): void {
  const merged: Rec = { ...(compositionView(key) ?? {}) };
  for (const [part, value] of Object.entries(partial)) {
    if (value === undefined) continue;
    const fixed = compositionViewOf({ [part]: value })?.[part];
    if (fixed !== undefined) merged[part] = fixed;
    else if (LIST_PARTS.includes(part) || (part === "param" && value === null)) delete merged[part];
  }
  saveEntry("editOpen", key, compositionViewOf(merged));
}

// ---- Command history ------------------------------------------------------

export const recentCommands = (): string[] => texts(current.recentCommands);

export function pushRecentCommand(id: string): void {
  const list = [id, ...recentCommands().filter((x) => x !== id)].slice(0, RECENT_MAX);
  setUiPrefs({ ...current, recentCommands: list });
}

// ---- Old local storage ----------------------------------------------------

const OLD_PANELS = "qnm.canvasPanels";
const OLD_RECENT = "qn_recent_commands";
let migrated: { done: boolean; result: UiPrefs | null } = { done: false, result: null };

/**
 * Once per run: the preferences an older version kept in the page's local
 * storage, normalised, with both keys removed; null when there were none or
 * the stored text is broken.
 */
export function migrateLocalUiPrefs(storage: Storage = window.localStorage): UiPrefs | null {
  if (migrated.done) return migrated.result;
  migrated = { done: true, result: null };
  const panels = storage.getItem(OLD_PANELS);
  const recent = storage.getItem(OLD_RECENT);
  if (panels === null && recent === null) return null;
  let merged: Rec;
  try {
    merged = { ...rec(panels === null ? {} : JSON.parse(panels)) };
    if (recent !== null) merged.recentCommands = JSON.parse(recent) as unknown;
  } catch {
    return null;
  }
  storage.removeItem(OLD_PANELS);
  storage.removeItem(OLD_RECENT);
  migrated.result = normalizeUiPrefs(merged);
  return migrated.result;
}

/** For tests: forget the state of this run. */
export function resetUiPrefsForTests(): void {
  current = normalizeUiPrefs({});
  writer = null;
  chosenEarly = null;
  unwritten = false;
  migrated = { done: false, result: null };
}
