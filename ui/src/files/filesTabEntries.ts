// The list of a files tab: references to media rows and links to outside
// clouds, in display order, stored as JSON text.
import type { Rec } from "../core/model/types";
import { isRec } from "../core/model/types";
import { nowIso, uid } from "../core/model/uid";

export interface RefEntry {
  id: string;
  kind: "ref";
  mediaId: string;
}
export interface LinkEntry {
  id: string;
  kind: "link";
  url: string;
  name: string;
  at: string;
}
export type FilesEntry = RefEntry | LinkEntry;

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The entries of the stored text; anything unreadable is an empty list. */
export function parseEntries(value: unknown): FilesEntry[] {
  let list: unknown = value;
  if (typeof value === "string") {
    try {
      list = value.trim() === "" ? [] : JSON.parse(value);
    } catch {
      return [];
    }
  }
  if (!Array.isArray(list)) return [];
  const out: FilesEntry[] = [];
  for (const e of list) {
    if (!isRec(e) || text(e.id) === "") continue;
    if (e.kind === "ref" && text(e.mediaId) !== "") out.push({ id: text(e.id), kind: "ref", mediaId: text(e.mediaId) });
    else if (e.kind === "link" && text(e.url) !== "")
      out.push({ id: text(e.id), kind: "link", url: text(e.url), name: text(e.name) || text(e.url), at: text(e.at) });
  }
  return out;
}

export const entriesText = (entries: readonly FilesEntry[]): string => JSON.stringify(entries);

/** The list with a reference to each row not yet referenced appended. */
export function addRefs(entries: readonly FilesEntry[], mediaIds: readonly string[]): FilesEntry[] {
  const have = new Set(entries.filter((e) => e.kind === "ref").map((e) => (e as RefEntry).mediaId));
  const out = [...entries];
  for (const mediaId of mediaIds) {
    if (mediaId === "" || have.has(mediaId)) continue;
    have.add(mediaId);
    out.push({ id: uid(), kind: "ref", mediaId });
  }
  return out;
}

/** "https://" in front unless the address names http or https itself. */
export function cloudUrl(address: string): string {
  const a = address.trim();
  return /^https?:/i.test(a) ? a : `https://${a}`;
}

export function addLink(entries: readonly FilesEntry[], name: string, address: string): FilesEntry[] {
  if (address.trim() === "") return [...entries];
  const url = cloudUrl(address);
  // Without a name the entry reads as the user typed it, not with the added scheme.
  return [...entries, { id: uid(), kind: "link", url, name: name.trim() || address.trim(), at: nowIso() }];
}

export const removeEntry = (entries: readonly FilesEntry[], id: string): FilesEntry[] => entries.filter((e) => e.id !== id);

/** The entry moved to the place of another. */
export function moveEntry(entries: readonly FilesEntry[], id: string, beforeId: string | null): FilesEntry[] {
  const moving = entries.find((e) => e.id === id);
  if (!moving || id === beforeId) return [...entries];
  const rest = entries.filter((e) => e.id !== id);
  const at = beforeId === null ? rest.length : rest.findIndex((e) => e.id === beforeId);
  rest.splice(at < 0 ? rest.length : at, 0, moving);
  return rest;
}

/** The project the tab belongs to: the object when it is a project, else its project; null without one. */
export function tabProjectId(projects: readonly Rec[], obj: Rec): string | null {
  const id = text(obj.id);
  if (projects.some((p) => p.id === id)) return id;
  return text(obj.projectId) || null;
}
