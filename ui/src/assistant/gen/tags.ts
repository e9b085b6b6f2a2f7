// The tag language of generation prompts: "@Image2" is the second reference
// wired into a model, "@Зонтик" a reference or element by its name, "%Зонтик"
// the same at a word start. Also the element sets of a project as document
// operations, and the choice of which tagged elements go with a request.
import {
  checkTagName,
  elementName,
  keepTombs,
  nextRev,
  readSets,
  readTombs,
  removeMediaFromSets,
  SET_NAME_DEFAULT,
  setsMerge,
  TAG_NAME_MAX,
  type ElementItem,
  type ElementSet,
  type ElementTomb,
  type NameCheck,
} from "../../core/model/elementSets";
import { toLibraryRef } from "../../core/media/refs";
import type { KestrixDocument } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { t } from "../../core/texts";

export { checkTagName, elementName, setsMerge };
export type { ElementItem, ElementSet, ElementTomb, NameCheck };

// --- the language ---------------------------------------------------------

export interface Tag {
  start: number;
  end: number;
  /** 1-based position; 0 for "@Image?"; −1 for a name no picture bears. */
  n: number;
  name?: string;
  pct?: true;
}

/** Names in play: position by lower-case name, or the names by position (index 0 is position 1). */
export type TagNames = ReadonlyMap<string, number> | readonly (string | null | undefined)[];

const L = "A-Za-z\\u0400-\\u04FF";
const W = `${L}0-9_`;
// Number tags are found anywhere; "@MH" and digits is the older spelling.
// Case spelled out: under /iu the letter class would also take the Kelvin sign and the long s.
const NUMBER_FORM = "@(?:[Ii][Mm][Aa][Gg][Ee](\\d+|\\?)|[Mm][Hh](\\d+))";
const NUMBER = new RegExp(NUMBER_FORM, "gu");
const ANY = new RegExp(`${NUMBER_FORM}|([@%])([${L}][${W}]*)`, "gu");
const BEFORE_NAME = /[\p{L}\p{N}_]/u;
const NAME_AT = new RegExp(`^[${L}][${W}]*`, "u");

function nameMap(names: TagNames): ReadonlyMap<string, number> {
  if (!Array.isArray(names)) return names as ReadonlyMap<string, number>;
  const out = new Map<string, number>();
  (names as readonly (string | null | undefined)[]).forEach((name, i) => {
    if (name && !out.has(name.toLowerCase())) out.set(name.toLowerCase(), i + 1);
  });
  return out;
}

/** The tags of a text in text order; without names only number tags count. */
export function parseTags(text: string, names?: TagNames, opts: { pctAny?: boolean } = {}): Tag[] {
  const out: Tag[] = [];
  if (names === undefined) {
    for (const m of text.matchAll(NUMBER)) out.push(numberTag(m));
    return out;
  }
  const map = nameMap(names);
  const re = new RegExp(ANY.source, "gu");
  for (let m = re.exec(text); m !== null; m = re.exec(text)) {
    const start = m.index;
    if (m[4] === undefined) {
      // A known name that merely starts like the older "@MH1" is the name.
      const word = m[2] === undefined ? "" : NAME_AT.exec(text.slice(start + 1))![0];
      const before = start > 0 ? text[start - 1]! : "";
      if (word === "" || !map.has(word.toLowerCase()) || BEFORE_NAME.test(before)) {
        out.push(numberTag(m));
        continue;
      }
      out.push({ start, end: start + 1 + word.length, n: map.get(word.toLowerCase())!, name: word });
      re.lastIndex = start + 1 + word.length;
      continue;
    }
    const before = start > 0 ? text[start - 1]! : "";
    const name = m[4];
    const n = map.get(name.toLowerCase()) ?? -1;
    if (m[3] === "@") {
      if (before === "" || !BEFORE_NAME.test(before)) out.push({ start, end: start + m[0].length, n, name });
    } else if ((before === "" || /\s/u.test(before)) && (n > 0 || opts.pctAny)) {
      out.push({ start, end: start + m[0].length, n, name, pct: true });
    }
  }
  return out;
}

function numberTag(m: RegExpMatchArray): Tag {
  const digits = m[1] ?? m[2] ?? "?";
  return { start: m.index!, end: m.index! + m[0].length, n: digits === "?" ? 0 : Number(digits) };
}

/** Whether the text holds any number tag. */
export function hasTags(text: string): boolean {
  return parseTags(text).length > 0;
}

/** Each tag rewritten by `fn`; null keeps it as written. */
export function replaceTags(text: string, fn: (n: number, tag: Tag) => string | null, names?: TagNames): string {
  let out = "";
  let at = 0;
  for (const tag of parseTags(text, names)) {
    const next = fn(tag.n, tag);
    if (next === null) continue;
    out += text.slice(at, tag.start) + next;
    at = tag.end;
  }
  return out + text.slice(at);
}

const numberText = (n: number): string => (n > 0 ? `@Image${n}` : "@Image?");

/**
 * Old position → new position (0: gone) when the references change, or null
 * when no number changes. A vanished reference keeps its number when a newly
 * wired one took its place.
 */
export function renumberMap(oldIds: readonly string[], newIds: readonly string[]): Map<number, number> | null {
  const old = new Set(oldIds);
  const map = new Map<number, number>();
  let changed = false;
  oldIds.forEach((id, i) => {
    const at = newIds.indexOf(id);
    const taker = newIds[i];
    const to = at >= 0 ? at + 1 : taker !== undefined && !old.has(taker) ? i + 1 : 0;
    map.set(i + 1, to);
    if (to !== i + 1) changed = true;
  });
  return changed ? map : null;
}

/** Number tags moved by the map; a reference that went becomes "@Image?". */
export function renumber(text: string, map: ReadonlyMap<number, number> | null): string {
  if (!map) return text;
  return replaceTags(text, (n) => {
    const to = map.get(n);
    return to === undefined || to === n ? null : numberText(to);
  });
}

export type TagStyle = "tag" | "phrase" | "none";

/**
 * The text as a model reads it: tags of the pictures sent become their place
 * among them, tags of anything not sent become "@Image?", unknown names stay.
 */
export function tagsForSending(
  text: string,
  opts: { style: TagStyle | string; sent: readonly number[]; names?: TagNames; numMax?: number },
): string {
  if (opts.style !== "tag" && opts.style !== "phrase") return text;
  const place = new Map<number, number>();
  opts.sent.forEach((n, i) => {
    if (!place.has(n)) place.set(n, i + 1);
  });
  return replaceTags(
    text,
    (n, tag) => {
      if (tag.name !== undefined && n < 0) return null;
      if (tag.name === undefined && opts.numMax !== undefined && n > opts.numMax) return "@Image?";
      const c = place.get(n);
      if (c === undefined) return "@Image?";
      return opts.style === "tag" ? `@Image${c}` : `reference image ${c}`;
    },
    opts.names ?? [],
  );
}

/** How a reference is written: "@" and its name, or its number. */
export function tagText(n: number, name?: string | null): string {
  return name ? `@${name}` : numberText(n);
}

/** Every tag of position n written for the reference's new name (or its number when the name is empty). */
export function renameTag(text: string, opts: { n: number; name: string; names?: TagNames }): string {
  const next = tagText(opts.n, opts.name);
  return replaceTags(text, (n) => (n === opts.n ? next : null), opts.names ?? []);
}

/** The insert put over the selection, with a blank on each side where the text does not have one. */
export function insertAtCaret(text: string, range: readonly [number, number], insert: string): { text: string; caret: number } {
  const from = Math.max(0, Math.min(range[0], range[1], text.length));
  const to = Math.min(text.length, Math.max(range[0], range[1]));
  const before = text.slice(0, from);
  const after = text.slice(to);
  const lead = before !== "" && !/\s$/u.test(before) ? " " : "";
  const trail = !/^\s/u.test(after) ? " " : "";
  const head = before + lead + insert + trail;
  return { text: head + after, caret: head.length };
}

export interface TypedTag {
  start: number;
  end: number;
  word: string;
  /** The number the word asks for ("2" of "2" or "image2"); "" when none. */
  digits: string;
  /** The word reads as the start of "image" and a number. */
  imageish: boolean;
  pct: boolean;
}

const WORD_BEFORE = new RegExp(`[${W}]*$`, "u");

/** The "@" or "%" word that ends at the caret, or null when none is being typed. */
export function typedTag(text: string, caret: number): TypedTag | null {
  const head = text.slice(0, caret);
  const word = WORD_BEFORE.exec(head)![0];
  const mark = head.length - word.length - 1;
  const sign = head[mark];
  if (mark < 0 || (sign !== "@" && sign !== "%")) return null;
  const before = head.slice(0, mark);
  if (before !== "" && BEFORE_NAME.test(before[before.length - 1]!)) return null;
  if (sign === "%" && ((before !== "" && !/\s$/u.test(before)) || /\d\s*$/u.test(before))) return null;
  const lower = word.toLowerCase();
  const imageish = /^image\d+$/u.test(lower) || (lower !== "" && "image".startsWith(lower));
  const digits = /^\d+$/u.test(word) ? word : /^image(\d+)$/u.exec(lower)?.[1] ?? "";
  return { start: mark, end: caret, word, digits, imageish, pct: sign === "%" };
}

/** Whether a completion row of position n (0 or less for an element) and name fits what is typed. */
export function tagMatches(typed: TypedTag | string, n: number, name?: string | null): boolean {
  const word = (typeof typed === "string" ? typed : typed.word).toLowerCase();
  if (word === "") return true;
  if (/^\d+$/u.test(word)) return n > 0 && String(n).startsWith(word);
  if (name && name.toLowerCase().startsWith(word)) return true;
  return n > 0 && `image${n}`.startsWith(word);
}

// --- what the prompt field shows -------------------------------------------

export interface TagContext {
  style: TagStyle | string;
  /** The references by position: their names and whether each goes (disabled or not ready ones do not). */
  refs: readonly { name?: string | null; off?: boolean; src?: string | null; label?: string }[];
  /** The elements the node sees, and whether each will go with the request. */
  elements?: readonly { name: string; going: boolean; src?: string | null; mediaId?: string }[];
  /** The model's label, for the messages. */
  label: string;
  frameMode?: boolean;
}

export type TagMark = Tag & { state: "ok" | "off" | "lost"; text: string };

function contextNames(ctx: TagContext): { names: Map<string, number>; elementAt: Map<number, { going: boolean }> } {
  const names = new Map(nameMap(ctx.refs.map((r) => r.name)));
  const elementAt = new Map<number, { going: boolean }>();
  (ctx.elements ?? []).forEach((el, i) => {
    const lower = el.name.toLowerCase();
    if (names.has(lower)) return;
    names.set(lower, ctx.refs.length + 1 + i);
    elementAt.set(ctx.refs.length + 1 + i, el);
  });
  return { names, elementAt };
}

/** The tags to highlight: ok, off (that picture will not go) or lost; none when the model reads no tags. */
export function tagMarks(text: string, ctx: TagContext): TagMark[] {
  if (ctx.style === "none" || (ctx.refs.length === 0 && (ctx.elements ?? []).length === 0)) return [];
  const { names, elementAt } = contextNames(ctx);
  return parseTags(text, names).map((tag) => {
    const ref = tag.n >= 1 && tag.n <= ctx.refs.length ? ctx.refs[tag.n - 1] : undefined;
    // Elements have no numbers: only their names reach them.
    const el = tag.name === undefined ? undefined : elementAt.get(tag.n);
    const state = ref ? (ref.off ? "off" : "ok") : el ? (el.going ? "ok" : "off") : "lost";
    return { ...tag, state, text: text.slice(tag.start, tag.end) };
  });
}

const distinct = (texts: readonly string[]): string => {
  const seen = new Set<string>();
  return texts.filter((x) => !seen.has(x.toLowerCase()) && seen.add(x.toLowerCase())).join(", ");
};

/** The warnings under the prompt field, in their order. */
export function tagWarnings(text: string, ctx: TagContext): string[] {
  if (ctx.style === "none") {
    if (!hasTags(text)) return [];
    return [ctx.frameMode ? t("tags.warn.frames", { v0: ctx.label }) : t("tags.warn.no_pictures", { v0: ctx.label })];
  }
  const marks = tagMarks(text, ctx);
  const c = ctx.refs.length;
  const { elementAt } = contextNames(ctx);
  const pick = (fn: (m: TagMark) => boolean) => distinct(marks.filter(fn).map((m) => m.text));
  const out: string[] = [];
  const push = (list: string, key: string, extra: Record<string, unknown> = {}) => {
    if (list !== "") out.push(t(key, { v0: list, ...extra }));
  };
  push(pick((m) => m.name === undefined && m.n > c), "tags.warn.no_picture", { v1: c });
  push(pick((m) => m.n < 0), "tags.warn.unknown");
  push(pick((m) => m.n === 0), "tags.warn.lost");
  push(pick((m) => m.state === "off" && !elementAt.has(m.n)), "tags.warn.off");
  push(pick((m) => m.state === "off" && elementAt.has(m.n)), "tags.warn.element_off");
  return out;
}

export interface CompletionRow {
  /** The reference's position, or 0 for an element. */
  n: number;
  /** What goes into the text. */
  tag: string;
  /** The "@Image" form of a named reference. */
  numbered?: string;
  name?: string;
}

/**
 * The completion list for the word typed at the caret: null when no tag is
 * being typed; `open` when something matches, the word is empty or reads
 * like "image…"; `empty` is the line an open list without rows shows.
 */
export function tagCompletions(text: string, caret: number, ctx: TagContext): { typed: TypedTag; rows: CompletionRow[]; open: boolean; empty: string } | null {
  const typed = typedTag(text, caret);
  if (!typed) return null;
  const rows: CompletionRow[] = [];
  ctx.refs.forEach((r, i) => {
    const name = r.name || undefined;
    if (tagMatches(typed, i + 1, name)) rows.push({ n: i + 1, tag: tagText(i + 1, name), ...(name ? { numbered: numberText(i + 1), name } : {}) });
  });
  for (const el of ctx.elements ?? []) {
    if (tagMatches(typed, 0, el.name)) rows.push({ n: 0, tag: `@${el.name}`, name: el.name });
  }
  const open = rows.length > 0 || typed.word === "" || typed.imageish;
  const empty = ctx.refs.length > 0 ? t("tags.none_with_number", { v0: ctx.refs.length }) : t("tags.none_wired");
  return { typed, rows, open, empty };
}

/** The typed word replaced by the chosen tag, with a blank after it unless white space follows. */
export function completeTag(text: string, typed: Pick<TypedTag, "start" | "end">, tag: string): { text: string; caret: number } {
  const after = text.slice(typed.end);
  const head = text.slice(0, typed.start) + tag + (/^\s/u.test(after) ? "" : " ");
  return { text: head + after, caret: head.length };
}

export interface TagCard {
  src?: string | null;
  /** The media-library row of an element's picture, where no address is known yet. */
  mediaId?: string;
  /** The tag text, with " · " and the picture's label when it has one. */
  title: string;
  note?: string;
}

/** What hovering a highlighted tag tells about its picture. */
export function tagCard(mark: TagMark, ctx: TagContext): TagCard {
  const c = ctx.refs.length;
  const ref = mark.n >= 1 && mark.n <= c ? ctx.refs[mark.n - 1] : undefined;
  const el = mark.name !== undefined && mark.n > c ? ctx.elements?.[mark.n - c - 1] : undefined;
  const label = ref?.label ?? el?.name;
  const title = label ? `${mark.text} · ${label}` : mark.text;
  const src = ref?.src ?? el?.src ?? null;
  const pic = el?.mediaId ? { src, mediaId: el.mediaId } : { src };
  if (mark.state === "off") return { ...pic, title, note: t("tags.card.off") };
  if (mark.state === "ok") return { ...pic, title };
  if (mark.n === 0) return { title, note: t("tags.card.lost") };
  if (mark.n < 0) return { title, note: t("tags.card.unknown") };
  return { title, note: t("tags.card.no_number", { v0: c }) };
}

export type ElementNameWhy = NonNullable<NameCheck["why"]> | "empty";

/** The reason a name was refused, in the user's words. */
export function nameWhyText(why: ElementNameWhy | "set_empty" | "set_dup"): string {
  if (why === "long") return t("tags.name_bad.long", { v0: TAG_NAME_MAX });
  if (why === "empty") return t("el.name_bad.empty");
  if (why === "set_empty" || why === "set_dup") return t(`el.${why}`);
  return t(`tags.name_bad.${why}`);
}

/** An element's name: the tag name rules, and it must not be empty. */
export function elementNameCheck(name: string, taken: readonly string[]): NameCheck<ElementNameWhy> {
  const check = checkTagName(name, taken);
  return check.ok && check.name === "" ? { ok: false, name: "", why: "empty" } : check;
}

// --- reference names ------------------------------------------------------

export type RefNames = Readonly<Record<string, string>>;

/** A reference named or, with an empty name, unnamed; undefined when no name is left. */
export function refNamesSet(refNames: RefNames | undefined, refId: string, name: string): Record<string, string> | undefined {
  const next: Record<string, string> = { ...refNames };
  if (name === "") delete next[refId];
  else next[refId] = name;
  return Object.keys(next).length > 0 ? next : undefined;
}

/** Names after the references changed: they follow their ids, and a new reference in a vanished one's place inherits its name. */
export function refNamesFollow(refNames: RefNames | undefined, oldIds: readonly string[], newIds: readonly string[]): Record<string, string> | undefined {
  if (!refNames) return undefined;
  const next: Record<string, string> = {};
  for (const id of newIds) if (refNames[id] !== undefined) next[id] = refNames[id];
  oldIds.forEach((id, i) => {
    const taker = newIds[i];
    const name = refNames[id];
    if (name === undefined || newIds.includes(id) || taker === undefined || oldIds.includes(taker)) return;
    if (next[taker] === undefined) next[taker] = name;
  });
  return Object.keys(next).length > 0 ? next : undefined;
}

/** The reference names by position, for the tag functions. */
export function refNamesByPosition(refNames: RefNames | undefined, refIds: readonly string[]): (string | undefined)[] {
  return refIds.map((id) => refNames?.[id]);
}

// --- element sets in the document -----------------------------------------

type Doc = KestrixDocument;

function withSets(doc: Doc, sets: ElementSet[], tombs: readonly ElementTomb[] = []): Doc {
  return { ...doc, elementSets: sets, elementTombs: keepTombs([...tombs, ...readTombs(doc.elementTombs)], sets) };
}

function editSet(doc: Doc, setId: string, fn: (s: ElementSet) => ElementSet | null, tombs: (s: ElementSet) => ElementTomb[] = () => []): Doc {
  const sets = readSets(doc.elementSets);
  const target = sets.find((s) => s.id === setId);
  if (!target) return doc;
  const next = fn(target);
  if (next === target) return doc;
  return withSets(doc, next ? sets.map((s) => (s.id === setId ? next : s)) : sets.filter((s) => s.id !== setId), tombs(target));
}

export function setsOfProject(doc: Doc, projectId: string | null): ElementSet[] {
  return readSets(doc.elementSets).filter((s) => s.projectId === projectId);
}

export function setById(doc: Doc, setId: string): ElementSet | undefined {
  return readSets(doc.elementSets).find((s) => s.id === setId);
}

/** A new empty set: "Набор" and the first number that no set of the project bears. */
export function setCreate(doc: Doc, projectId: string | null, name = ""): { data: Doc; id: string } {
  const used = new Set(setsOfProject(doc, projectId).map((s) => s.name.toLowerCase()));
  let chosen = name.trim();
  if (chosen === "") {
    for (let n = 1; n <= 999 && chosen === ""; n += 1) if (!used.has(`${SET_NAME_DEFAULT} ${n}`.toLowerCase())) chosen = `${SET_NAME_DEFAULT} ${n}`;
    if (chosen === "") chosen = SET_NAME_DEFAULT;
  }
  const id = uid();
  const set: ElementSet = { id, projectId, name: chosen, rev: nextRev(), items: [] };
  return { data: withSets(doc, [...readSets(doc.elementSets), set]), id };
}

export function setRename(doc: Doc, setId: string, name: string): Doc {
  const next = name.trim();
  return editSet(doc, setId, (s) => (next === "" || next === s.name ? s : { ...s, name: next, rev: nextRev(s.rev) }));
}

/** The set goes; it and its items leave tombstones. */
export function setDelete(doc: Doc, setId: string): Doc {
  return editSet(doc, setId, () => null, (s) => [{ id: s.id, rev: nextRev(s.rev) }, ...s.items.map((i) => ({ id: i.id, rev: nextRev(i.rev) }))]);
}

export interface ElementAdd {
  mediaId: string;
  name?: string;
  fileName?: string;
}

/** Pictures added as elements, each picture once per set; the new item ids in order. */
export function setAdd(doc: Doc, setId: string, adds: readonly ElementAdd[]): { data: Doc; ids: string[] } {
  const ids: string[] = [];
  const data = editSet(doc, setId, (s) => {
    const items = [...s.items];
    for (const add of adds) {
      if (add.mediaId === "" || items.some((i) => i.mediaId === add.mediaId)) continue;
      const taken = items.map((i) => i.name);
      const given = elementNameCheck(add.name ?? "", taken);
      const name = given.ok ? given.name : elementName(add.fileName ?? mediaName(doc, add.mediaId), taken);
      const item: ElementItem = { id: uid(), mediaId: add.mediaId, name, rev: nextRev() };
      items.push(item);
      ids.push(item.id);
    }
    return ids.length === 0 ? s : { ...s, items };
  });
  return { data, ids };
}

/**
 * Pictures dropped on an elements node go into its active set; a node without
 * an open set gets a new one, opened and made active (`tabs`).
 */
export function elementsDrop(doc: Doc, projectId: string | null, node: ElementsNode, adds: readonly ElementAdd[]): { data: Doc; setId: string; tabs: { sets: string[]; active: string } | null; added: number } {
  const open = (node.sets ?? []).filter((id) => setById(doc, id) !== undefined);
  const shown = activeSetOf({ ...node, sets: open });
  const made = shown === null ? setCreate(doc, projectId) : null;
  const setId = made ? made.id : shown!;
  const r = setAdd(made ? made.data : doc, setId, adds);
  return { data: r.data, setId, tabs: made ? { sets: [...open, setId], active: setId } : null, added: r.ids.length };
}

function mediaName(doc: Doc, mediaId: string): string {
  const row = doc.media.find((m) => m.id === mediaId);
  return typeof row?.name === "string" ? row.name : "";
}

/** A valid, free name replaces the element's; anything else changes nothing. */
export function itemRename(doc: Doc, setId: string, itemId: string, name: string): Doc {
  return editSet(doc, setId, (s) => {
    const item = s.items.find((i) => i.id === itemId);
    if (!item) return s;
    const check = elementNameCheck(name, s.items.filter((i) => i.id !== itemId).map((i) => i.name));
    if (!check.ok || check.name === item.name) return s;
    return { ...s, items: s.items.map((i) => (i.id === itemId ? { ...i, name: check.name, rev: nextRev(i.rev) } : i)) };
  });
}

export function itemRemove(doc: Doc, setId: string, itemId: string): Doc {
  let gone: ElementItem | undefined;
  return editSet(
    doc,
    setId,
    (s) => {
      gone = s.items.find((i) => i.id === itemId);
      return gone ? { ...s, items: s.items.filter((i) => i.id !== itemId) } : s;
    },
    () => (gone ? [{ id: gone.id, rev: nextRev(gone.rev) }] : []),
  );
}

export function usesOfMedia(doc: Doc, mediaId: string): { setId: string; setName: string; name: string; projectId: string | null }[] {
  return readSets(doc.elementSets).flatMap((s) =>
    s.items.filter((i) => i.mediaId === mediaId).map((i) => ({ setId: s.id, setName: s.name, name: i.name, projectId: s.projectId })),
  );
}

/** The media removed from every set, with tombstones. */
export function mediaRemoved(doc: Doc, mediaId: string): Doc {
  return { ...doc, ...removeMediaFromSets(doc, new Set([mediaId])) };
}

export function mediaOfProject(doc: Doc, projectId: string | null): string[] {
  return [...new Set(setsOfProject(doc, projectId).flatMap((s) => s.items.map((i) => i.mediaId)))];
}

/** The project's sets replaced; sets and items that disappear leave tombstones. */
export function setsReplace(doc: Doc, projectId: string | null, sets: readonly unknown[]): Doc {
  const all = readSets(doc.elementSets);
  const mine = readSets(sets).map((s) => ({ ...s, projectId }));
  const kept = new Set(mine.flatMap((s) => [s.id, ...s.items.map((i) => i.id)]));
  const tombs: ElementTomb[] = [];
  for (const s of all.filter((x) => x.projectId === projectId)) {
    for (const thing of [s, ...s.items]) if (!kept.has(thing.id)) tombs.push({ id: thing.id, rev: nextRev(thing.rev) });
  }
  return withSets(doc, [...all.filter((s) => s.projectId !== projectId), ...mine], tombs);
}

/** A set name for the project: not empty, not another set's (ignoring case). */
export function setNameCheck(doc: Doc, projectId: string | null, name: string, exceptId?: string | null): NameCheck<"empty" | "dup"> {
  const trimmed = name.trim();
  if (trimmed === "") return { ok: false, name: trimmed, why: "empty" };
  const lower = trimmed.toLowerCase();
  const dup = setsOfProject(doc, projectId).some((s) => s.id !== exceptId && s.name.toLowerCase() === lower);
  return dup ? { ok: false, name: trimmed, why: "dup" } : { ok: true, name: trimmed };
}

// --- which elements go ----------------------------------------------------

/** The fields of an elements node that choose its sets. */
export interface ElementsNode {
  sets?: readonly string[];
  active?: string | null;
  mute?: boolean;
}

/** The set a node shows: its active one, else the first it opened. */
export function activeSetOf(node: ElementsNode): string | null {
  const open = node.sets ?? [];
  return node.active && open.includes(node.active) ? node.active : (open[0] ?? null);
}

/** What a model node sees of its elements nodes, in wiring order: the active sets' items, each set once, muted nodes left out. */
export function elementsOfNodes(doc: Doc, nodes: readonly ElementsNode[]): (RouteElement & { mediaId: string; setId: string; itemId: string })[] {
  const seen = new Set<string>();
  const sets = readSets(doc.elementSets);
  const out: (RouteElement & { mediaId: string; setId: string; itemId: string })[] = [];
  for (const node of nodes) {
    const id = node.mute ? null : activeSetOf(node);
    const set = id === null || seen.has(id) ? undefined : sets.find((s) => s.id === id);
    if (!set) continue;
    seen.add(set.id);
    for (const i of set.items) out.push({ key: `${set.id}:${i.id}`, name: i.name, mediaId: i.mediaId, setId: set.id, itemId: i.id });
  }
  return out;
}



export interface RouteElement {
  /** The set id, ":" and the item id. */
  key: string;
  name: string;
  [key: string]: unknown;
}

export interface RouteInput<E extends RouteElement> {
  text: string;
  style: TagStyle | string;
  /** The names of the node's references by position (index 0 is position 1); their count is the reference count. */
  refNames: readonly (string | null | undefined)[];
  /** Positions of the references that are sent, in order. */
  sentRefs: readonly number[];
  elements: readonly E[];
  /** How many pictures the model takes. */
  max: number;
  /** Keys of elements that cannot go (their picture failed to read). */
  drop?: Iterable<string>;
}

export interface Route<E extends RouteElement> {
  text: string;
  sent: number[];
  activated: E[];
  going: E[];
  overflow: E[];
  /** Names borne twice, each once. */
  conflicts: string[];
  framesIgnored: boolean;
  count: number;
}

/** The elements a prompt tags, those of them that fit the model, and the text as sent. */
export function routeElements<E extends RouteElement>(input: RouteInput<E>): Route<E> {
  const c = input.refNames.length;
  const sentRefs = [...input.sentRefs];
  const refs = nameMap(input.refNames);
  const plain = (extra: Partial<Route<E>> = {}): Route<E> => ({
    text: tagsForSending(input.text, { style: input.style, sent: sentRefs, names: refs }),
    sent: sentRefs,
    activated: [],
    going: [],
    overflow: [],
    conflicts: [],
    framesIgnored: false,
    count: sentRefs.length,
    ...extra,
  });
  if (input.elements.length === 0) return plain();

  const names = new Map(refs);
  const conflicts: string[] = [];
  const byPosition = new Map<number, E>();
  input.elements.forEach((el, i) => {
    const lower = el.name.toLowerCase();
    if (names.has(lower)) {
      if (!conflicts.some((n) => n.toLowerCase() === lower)) conflicts.push(el.name);
      return;
    }
    names.set(lower, c + 1 + i);
    byPosition.set(c + 1 + i, el);
  });
  if (input.style !== "tag" && input.style !== "phrase") return plain({ conflicts, framesIgnored: true });

  const activated: E[] = [];
  for (const tag of parseTags(input.text, names)) {
    const el = tag.name === undefined ? undefined : byPosition.get(tag.n);
    if (el && !activated.includes(el)) activated.push(el);
  }
  const drop = new Set(input.drop ?? []);
  const room = Math.max(0, input.max - sentRefs.length);
  const candidates = activated.filter((el) => !drop.has(el.key));
  const going = candidates.slice(0, room);
  const overflow = candidates.slice(room);
  const positionOf = new Map([...byPosition].map(([n, el]) => [el, n]));
  const sent = [...sentRefs, ...going.map((el) => positionOf.get(el)!)];
  return {
    text: tagsForSending(input.text, { style: input.style, sent, names, numMax: c }),
    sent,
    activated,
    going,
    overflow,
    conflicts,
    framesIgnored: false,
    count: sent.length,
  };
}

/** How an element that goes is sent to a picture model: its library picture, named by its tag. */
export function elementPicture(el: { name: string; mediaId: string }): { src: string; name: string } {
  return { src: toLibraryRef(el.mediaId), name: `@${el.name}` };
}

/** What a model node says about its elements: the conflicts first, else what does not fit; "" when all is well. */
export function routeMessage(route: Pick<Route<RouteElement>, "conflicts" | "overflow">, label: string, limit: number): string {
  const tagged = (names: readonly string[]) => names.map((n) => `@${n}`).join(", ");
  if (route.conflicts.length > 0) return t("el.conflict", { v0: tagged(route.conflicts) });
  if (route.overflow.length > 0) {
    return t("el.over", { v0: label || t("el.this_model"), v1: limit, v2: tagged(route.overflow.map((e) => e.name)) });
  }
  return "";
}

/** What one connected model takes of an elements node, for the node's report. */
export interface ElementsReach {
  label: string;
  frameMode: boolean;
  /** Names of this node's elements that go with the model's request, and those that do not fit. */
  going: readonly string[];
  overflow: readonly string[];
}

/** The elements node's report: one line per connected model, or the line that it feeds none. */
export function elementsReport(models: readonly ElementsReach[], muted: boolean): string[] {
  if (models.length === 0) return [t("el.rep.unwired")];
  const tagged = (names: readonly string[]) => names.map((n) => `@${n}`).join(", ");
  return models.map((m) => {
    if (muted) return t("el.rep.muted", { v0: m.label });
    if (m.frameMode) return t("el.rep.frames", { v0: m.label });
    if (m.going.length > 0) return t("el.rep.going", { v0: m.label, v1: tagged(m.going) }) + (m.overflow.length > 0 ? t("el.rep.going_over", { v0: tagged(m.overflow) }) : "");
    if (m.overflow.length > 0) return t("el.rep.only_over", { v0: m.label, v1: tagged(m.overflow) });
    return t("el.rep.none", { v0: m.label });
  });
}
