// Split storage: the document is cut into part texts named by their content,
// only parts the native side does not hold yet are sent, and a small index
// takes the place of kestrix.json. An area whose top-level values are the
// same objects as at the last cut is neither serialised nor hashed again,
// and a changed area goes as edits of the text the native side holds.
import { isRec, type Rec } from "./model/types";
import { messageOf } from "./native/errors";
import { storageApi, type PartPatch } from "./native/storage";
import { insertedUnits, partEdits } from "./partEdits";
import { nextPageTask } from "./pageTask";
import { documentPieces, newTextCache, SLICE_MS, type TextCache } from "./store/serialize";

export const LONG_TEXT = 4096;
export const SPLIT_SCHEMA = 20;

const AREA_OF: Readonly<Record<string, string>> = {
  projects: "manage",
  originals: "manage",
  tasks: "manage",
  archive: "manage",
  frames: "manage",
  ghosts: "manage",
  people: "manage",
  spaces: "manage",
  notes: "notes",
  pages: "notes",
  databases: "notes",
  units: "units",
  media: "media",
  mediaFolders: "media",
  elementSets: "media",
  elementTombs: "media",
  reviews: "review",
  assistant: "assistant",
  workspaces: "workspaces",
  settings: "settings",
  trash: "trash",
};

export const areaOf = (key: string): string => (Object.hasOwn(AREA_OF, key) ? AREA_OF[key]! : "other");

/** cyrb53 over UTF-16 code units, fed in runs; the digest is 14 lower-case hex digits. */
class Cyrb53 {
  private h1 = 0xdeadbeef;
  private h2 = 0x41c6ce57;
  length = 0;

  add(text: string, from = 0, to = text.length): void {
    let { h1, h2 } = this;
    for (let i = from; i < to; i++) {
      const c = text.charCodeAt(i);
      h1 = Math.imul(h1 ^ c, 2654435761);
      h2 = Math.imul(h2 ^ c, 1597334677);
    }
    this.h1 = h1;
    this.h2 = h2;
    this.length += to - from;
  }

  digest(): string {
    let { h1, h2 } = this;
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    const value = (h2 & 0x1fffff) * 2 ** 32 + (h1 >>> 0);
    return value.toString(16).padStart(14, "0");
  }
}

export function cyrb53(text: string): string {
  const hash = new Cyrb53();
  hash.add(text);
  return hash.digest();
}

export const partName = (prefix: string, text: string): string =>
  `${prefix}-${cyrb53(text)}-${text.length.toString(36)}.json`;

/** A pause for the page once `sliceMs` of work went by since the last; null while the slice lasts. */
type Pause = () => Promise<void> | null;

function pauses(sliceMs: number): Pause {
  let start = performance.now();
  return () => {
    if (performance.now() - start < sliceMs) return null;
    return nextPageTask().then(() => {
      start = performance.now();
    });
  };
}

// Units hashed between two looks at the clock.
const HASH_RUN = 1 << 16;

/** partName of the pieces' concatenation, hashed a run at a time with pauses between. */
async function slicedPartName(prefix: string, pieces: readonly string[], pause: Pause): Promise<string> {
  const hash = new Cyrb53();
  for (const piece of pieces) {
    for (let at = 0; at < piece.length; at += HASH_RUN) {
      hash.add(piece, at, Math.min(piece.length, at + HASH_RUN));
      const wait = pause();
      if (wait) await wait;
    }
  }
  return `${prefix}-${hash.digest()}-${hash.length.toString(36)}.json`;
}

export function cleanId(id: unknown): string {
  const raw = id === undefined || id === null ? "" : String(id);
  return raw.replace(/[^A-Za-z0-9_-]/g, "").slice(0, 40) || "x";
}

/** An area's part: its name and the pieces its text is joined from. */
interface AreaPart {
  name: string;
  pieces: string[];
}

interface AreaCache extends AreaPart {
  keys: string[];
  refs: unknown[];
  docs: string[];
  /** The texts of the long-text parts, by name. */
  docTexts: Map<string, string>;
}

export interface SplitCache {
  docs: WeakMap<object, { content: string; name: string }>;
  areas: Map<string, AreaCache>;
  onDisk: Set<string>;
  /** The texts of an area's records that did not change since the last cut. */
  texts: TextCache;
  /** Each area's part as the last save that succeeded stored it. */
  stored: Map<string, AreaPart>;
  /** Until a save succeeds: what the load read, to rebuild an area's stored text from. */
  loaded: LoadedBase | null;
}

// The loaded document is only referenced: its records are the ones the
// page still holds, so this costs nothing until an edit replaces some.
interface LoadedBase {
  /** The part each area was read from. */
  areas: Map<string, string>;
  /** The loaded document as it is stored; null until the store hands it over. */
  view: (() => Rec) | null;
}

export const newSplitCache = (): SplitCache => ({
  docs: new WeakMap(),
  areas: new Map(),
  onDisk: new Set(),
  texts: newTextCache(),
  stored: new Map(),
  loaded: null,
});

/** One cache for the life of the page. */
export const splitCache: SplitCache = newSplitCache();

export interface SplitIndex {
  schemaVersion: number;
  split: { kind: "qn-split"; v: number; keys: string[]; areas: Record<string, string>; docs: string[] };
}

export interface BuiltSplit {
  index: SplitIndex;
  names: string[];
  /** The names the native side does not hold yet. */
  fresh: string[];
  /** A part's text by name; an area's is joined when asked for. */
  text: (name: string) => string | undefined;
  /** The areas as cut, by area. */
  areas: Map<string, AreaCache>;
}

const isLongText = (obj: unknown): boolean => isRec(obj) && typeof obj.content === "string" && obj.content.length >= LONG_TEXT;
const holdsLongText = (el: Rec): boolean => isLongText(el) || (Array.isArray(el.tabs) && el.tabs.some(isLongText));

// An area's records are written from the texts remembered for them, and
// everything is done in slices with pauses for the page between, so a cut
// of a large area is never one long frame.
async function cutPieces(keys: string[], doc: Rec, cache: SplitCache, pause: Pause): Promise<Omit<AreaCache, "name">> {
  const docs: string[] = [];
  const docTexts = new Map<string, string>();
  const longText = async (obj: Rec): Promise<Rec> => {
    const content = obj.content;
    if (typeof content !== "string" || content.length < LONG_TEXT) return obj;
    const known = cache.docs.get(obj);
    const name = known && known.content === content ? known.name : await slicedPartName(`d-${cleanId(obj.id)}`, [content], pause);
    if (!known || known.name !== name) cache.docs.set(obj, { content, name });
    if (!docTexts.has(name)) {
      docTexts.set(name, content);
      docs.push(name);
    }
    return { ...obj, content: { $doc: name } };
  };
  const element = async (el: unknown): Promise<unknown> => {
    if (!isRec(el)) return el;
    let out = await longText(el);
    if (Array.isArray(el.tabs)) {
      let changed = false;
      const tabs: unknown[] = [];
      for (const tab of el.tabs as unknown[]) {
        const next = isRec(tab) ? await longText(tab) : tab;
        if (next !== tab) changed = true;
        tabs.push(next);
      }
      if (changed) out = { ...out, tabs };
    }
    return out;
  };
  const stored: Rec = {};
  for (const key of keys) {
    const value = doc[key];
    if (!Array.isArray(value)) {
      stored[key] = value;
      continue;
    }
    let changed = false;
    const next: unknown[] = [];
    for (const el of value as unknown[]) {
      // Most records hold no long text: no await for them.
      const out = isRec(el) && holdsLongText(el) ? await element(el) : el;
      if (out !== el) changed = true;
      next.push(out);
      const wait = pause();
      if (wait) await wait;
    }
    stored[key] = changed ? next : value;
  }
  const pieces = await documentPieces(stored, cache.texts, SLICE_MS);
  return { keys, refs: keys.map((k) => doc[k]), pieces, docs, docTexts };
}

async function cutArea(keys: string[], doc: Rec, cache: SplitCache, area: string, pause: Pause): Promise<AreaCache> {
  const cut = await cutPieces(keys, doc, cache, pause);
  return { ...cut, name: await slicedPartName(`a-${area}`, cut.pieces, pause) };
}

/** The document's keys by area, in the order they come. */
function areaGroups(keys: readonly string[]): Map<string, string[]> {
  const groups = new Map<string, string[]>();
  for (const key of keys) {
    const area = areaOf(key);
    const list = groups.get(area) ?? [];
    list.push(key);
    groups.set(area, list);
  }
  return groups;
}

const sameList = (a: readonly unknown[], b: readonly unknown[]): boolean =>
  a.length === b.length && a.every((v, i) => v === b[i]);

export async function buildSplit(doc: Rec, cache: SplitCache = splitCache, sliceMs: number = SLICE_MS): Promise<BuiltSplit> {
  const pause = pauses(sliceMs);
  const keys = Object.keys(doc);
  const groups = areaGroups(keys);
  const areas: Record<string, string> = {};
  const docNames: string[] = [];
  const seenDocs = new Set<string>();
  const docTexts = new Map<string, string>();
  const cut = new Map<string, AreaCache>();
  const byName = new Map<string, AreaCache>();
  // Each area's long texts, then the area, in the order they first come.
  const listed = new Set<string>();
  for (const [area, group] of groups) {
    const cached = cache.areas.get(area);
    const reuse =
      cached &&
      sameList(cached.keys, group) &&
      sameList(
        cached.refs,
        group.map((k) => doc[k]),
      );
    const entry = reuse ? cached : await cutArea(group, doc, cache, area, pause);
    cache.areas.set(area, entry);
    cut.set(area, entry);
    byName.set(entry.name, entry);
    areas[area] = entry.name;
    for (const name of entry.docs)
      if (!seenDocs.has(name)) {
        seenDocs.add(name);
        docNames.push(name);
      }
    for (const [name, text] of entry.docTexts) {
      docTexts.set(name, text);
      listed.add(name);
    }
    listed.add(entry.name);
  }
  // Areas that vanished from the document must not be reused later by accident.
  for (const area of [...cache.areas.keys()]) if (!groups.has(area)) cache.areas.delete(area);
  const names = [...listed];
  const joined = new Map<string, string>();
  const text = (name: string): string | undefined => {
    const area = byName.get(name);
    if (!area) return docTexts.get(name);
    let whole = joined.get(name);
    if (whole === undefined) {
      whole = area.pieces.join("");
      joined.set(name, whole);
    }
    return whole;
  };
  return {
    index: { schemaVersion: SPLIT_SCHEMA, split: { kind: "qn-split", v: 1, keys, areas, docs: docNames } },
    names,
    fresh: names.filter((name) => !cache.onDisk.has(name)),
    text,
    areas: cut,
  };
}

export interface SplitStat {
  splitMs: number;
  ipcMs: number;
  fresh: number;
  /** Of them, sent as edits of the part the native side holds. */
  patched: number;
  freshBytes: number;
  nativeUs: unknown;
  retried: string | null;
}

/** Statistics of the last split save, for the diagnostics. */
export let lastSplitStat: SplitStat | null = null;

// Past these an area goes whole: the edits' numbers ride in the call's
// header, and edits bringing in half the text save little.
const MAX_EDITS = 256;
const MAX_INSERTED_SHARE = 0.5;

interface Outgoing {
  texts: Record<string, string>;
  patches: PartPatch[];
}

const unitsOf = (pieces: readonly string[]): number => pieces.reduce((n, p) => n + p.length, 0);

// A fresh area as edits of the part the last save stored, when the native
// side holds that part and the edits are worth it.
function patchOf(part: AreaCache, base: AreaPart | undefined, onDisk: Set<string>): { patch: PartPatch; text: string } | null {
  if (!base || !onDisk.has(base.name)) return null;
  const edits = partEdits(base.pieces, part.pieces);
  if (edits.length > MAX_EDITS || insertedUnits(edits) > unitsOf(part.pieces) * MAX_INSERTED_SHARE) return null;
  const numbers: number[] = [];
  for (const e of edits) numbers.push(e.at, e.cut, unitsOf(e.text));
  return { patch: { name: part.name, base: base.name, edits: numbers }, text: edits.flatMap((e) => e.text).join("") };
}

/** The length a part's name promises, in UTF-16 units. */
const promisedUnits = (name: string): number => Number.parseInt(name.slice(name.lastIndexOf("-") + 1, -".json".length), 36);

// An area not saved since the load is cut again from the loaded document;
// the cut stands for the part read only if it is that very text, by length
// first and then by hash.
async function loadedBase(area: string, cache: SplitCache, loadedDoc: () => Rec | null, pause: Pause): Promise<AreaPart | undefined> {
  const name = cache.loaded?.areas.get(area);
  const doc = name !== undefined && cache.onDisk.has(name) ? loadedDoc() : null;
  const keys = doc ? areaGroups(Object.keys(doc)).get(area) : undefined;
  if (!doc || !keys) return undefined;
  const { pieces } = await cutPieces(keys, doc, cache, pause);
  if (unitsOf(pieces) !== promisedUnits(name!)) return undefined;
  return (await slicedPartName(`a-${area}`, pieces, pause)) === name ? { name, pieces } : undefined;
}

function once<T>(make: () => T): () => T {
  let made: { value: T } | null = null;
  return () => (made ??= { value: make() }).value;
}

async function outgoing(built: BuiltSplit, cache: SplitCache): Promise<Outgoing> {
  const texts: Record<string, string> = {};
  const patches: PartPatch[] = [];
  const fresh = new Set(built.fresh);
  const pause = pauses(SLICE_MS);
  const loadedDoc = once(() => cache.loaded?.view?.() ?? null);
  for (const [area, part] of built.areas) {
    if (!fresh.has(part.name)) continue;
    const base = cache.stored.get(area) ?? (await loadedBase(area, cache, loadedDoc, pause));
    const patched = patchOf(part, base, cache.onDisk);
    if (!patched) continue;
    patches.push(patched.patch);
    texts[part.name] = patched.text;
  }
  for (const name of built.fresh) if (!Object.hasOwn(texts, name)) texts[name] = built.text(name)!;
  return { texts, patches };
}

// What the native side says it lacks, whole; everything when it names nothing of ours.
function lacking(built: BuiltSplit, error: string): Outgoing {
  const named = error
    .slice("missing:".length)
    .split(",")
    .map((s) => s.trim())
    .filter((name) => built.text(name) !== undefined);
  const texts: Record<string, string> = {};
  for (const name of named.length ? named : built.names) texts[name] = built.text(name)!;
  return { texts, patches: [] };
}

export async function saveSplit(
  doc: Rec,
  cache: SplitCache = splitCache,
): Promise<{ index: string; written: number; parts: number }> {
  const t0 = performance.now();
  const built = await buildSplit(doc, cache);
  const index = JSON.stringify(built.index);
  let sent = await outgoing(built, cache);
  const splitMs = performance.now() - t0;
  let retried: string | null = null;
  let nativeUs: unknown;
  const t1 = performance.now();
  try {
    nativeUs = await storageApi.writeSplit(index, sent.texts, built.names, sent.patches);
  } catch (e) {
    const text = messageOf(e);
    if (!text.startsWith("missing:")) throw e;
    retried = text.slice(0, 200);
    sent = lacking(built, text);
    nativeUs = await storageApi.writeSplit(index, sent.texts, built.names, sent.patches);
  }
  const ipcMs = performance.now() - t1;
  cache.onDisk = new Set(built.names);
  cache.stored = new Map([...built.areas].map(([area, part]) => [area, { name: part.name, pieces: part.pieces }]));
  cache.loaded = null;
  const texts = Object.values(sent.texts);
  const freshBytes = texts.reduce((n, t) => n + t.length, 0);
  lastSplitStat = { splitMs, ipcMs, fresh: texts.length, patched: sent.patches.length, freshBytes, nativeUs, retried };
  return { index, written: texts.length, parts: built.names.length };
}

// The long texts of a loaded document are named as the parts they were
// read from: a part read is the text its name promises, so they need no
// hashing at the first save. Only the records are remembered, weakly.
function nameReadTexts(cache: SplitCache, doc: Rec, read: Readonly<Record<string, string>>): void {
  const byLength = new Map<number, { text: string; name: string }[]>();
  for (const [name, text] of Object.entries(read)) {
    if (!name.startsWith("d-") || typeof text !== "string") continue;
    const same = byLength.get(text.length) ?? [];
    same.push({ text, name });
    byLength.set(text.length, same);
  }
  const seed = (obj: unknown): void => {
    if (!isRec(obj) || !isLongText(obj)) return;
    const content = obj.content as string;
    const prefix = `d-${cleanId(obj.id)}`;
    const named = (name: string) => name === `${prefix}-${name.slice(prefix.length + 1, prefix.length + 15)}-${content.length.toString(36)}.json`;
    const found = byLength.get(content.length)?.find((d) => named(d.name) && d.text === content);
    if (found) cache.docs.set(obj, { content, name: found.name });
  };
  for (const value of Object.values(doc)) {
    if (!Array.isArray(value)) continue;
    for (const el of value as unknown[]) {
      seed(el);
      if (isRec(el) && Array.isArray(el.tabs)) for (const tab of el.tabs as unknown[]) seed(tab);
    }
  }
}

/**
 * Hands over the document a load gave, as it is stored, and the part texts
 * it was read from: an area's first save after the load goes as edits of
 * the part it was read from.
 */
export function keepLoaded(cache: SplitCache, view: () => Rec, read: Readonly<Record<string, string>> | null = null): void {
  if (!cache.loaded) return;
  cache.loaded.view = view;
  if (read) nameReadTexts(cache, view(), read);
}

export interface LoadedSplit {
  doc: unknown;
  split: boolean;
  texts: Record<string, string> | null;
  newer: boolean;
}

const isDocRef = (v: unknown): v is { $doc: string } =>
  isRec(v) && typeof v.$doc === "string" && Object.keys(v).length === 1;

export async function loadSplit(value: unknown, cache: SplitCache = splitCache): Promise<LoadedSplit> {
  const split = isRec(value) && isRec(value.split) && value.split.kind === "qn-split" ? value.split : null;
  if (!split) {
    cache.loaded = null;
    return { doc: value, split: false, texts: null, newer: false };
  }
  const areas = isRec(split.areas) ? (split.areas as Record<string, unknown>) : {};
  const areaNames = Object.values(areas).filter((n): n is string => typeof n === "string");
  const docNames = Array.isArray(split.docs) ? split.docs.filter((n): n is string => typeof n === "string") : [];
  const texts = await storageApi.readSplit([...new Set([...areaNames, ...docNames])]);
  const textOf = (name: string): string => {
    const text = Object.hasOwn(texts, name) ? texts[name] : undefined;
    if (typeof text !== "string") throw new Error(`missing:${name}`);
    return text;
  };
  const parsed = new Map<string, Rec>();
  const areaObject = (area: string): Rec | undefined => {
    const name = areas[area];
    if (typeof name !== "string") return undefined;
    let obj = parsed.get(name);
    if (!obj) {
      const value = JSON.parse(textOf(name)) as unknown;
      obj = isRec(value) ? value : {};
      parsed.set(name, obj);
    }
    return obj;
  };
  const resolve = (obj: Rec): Rec => (isDocRef(obj.content) ? { ...obj, content: textOf(obj.content.$doc) } : obj);
  const doc: Rec = {};
  const keys = Array.isArray(split.keys) ? split.keys.filter((k): k is string => typeof k === "string") : [];
  for (const key of keys) {
    const obj = areaObject(areaOf(key));
    if (!obj || !Object.hasOwn(obj, key)) continue;
    const v = obj[key];
    doc[key] = Array.isArray(v)
      ? v.map((el: unknown) => {
          if (!isRec(el)) return el;
          const out = resolve(el);
          return Array.isArray(el.tabs)
            ? { ...out, tabs: el.tabs.map((tab: unknown) => (isRec(tab) ? resolve(tab) : tab)) }
            : out;
        })
      : v;
  }
  cache.onDisk = new Set(Object.keys(texts));
  for (const [area, part] of [...cache.stored]) if (!cache.onDisk.has(part.name)) cache.stored.delete(area);
  cache.loaded = { areas: new Map(Object.entries(areas).filter((e): e is [string, string] => typeof e[1] === "string")), view: null };
  const version = typeof split.v === "number" ? split.v : Number(split.v);
  return { doc, split: true, texts, newer: version > 1 };
}
