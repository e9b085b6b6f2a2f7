// The help centre's guides, one per area: numbered sections built from a few
// block kinds. Every text is a dictionary key under "help.".
import type { Area } from "../../core/model/types";

export type IllustKind = "hierarchy" | "nodes" | "graph" | "chain";
export type GuideId = "manage" | "notes" | "canvas" | "edit" | "review" | "three";

export interface Card {
  icon: string;
  title: string;
  text: string;
}

export type Block =
  | { type: "p"; md: string }
  | { type: "h3"; title: string; id?: string; nav?: string }
  | { type: "ul" | "ol"; items: string[] }
  | { type: "cards"; items: Card[] }
  | { type: "note"; md: string; tone?: "warn" }
  | { type: "path"; md: string }
  | { type: "illust"; kind: IllustKind; cap: string }
  | { type: "tree"; cap: string };

export interface Section {
  id: string;
  num: string;
  title: string;
  blocks: Block[];
  nav?: string;
  sub?: boolean;
}

export interface Guide {
  id: GuideId;
  /** The area's name: a dictionary key, or "3D" as it is. */
  name: string;
  title: string;
  lede: string;
  intro: Block[];
  sections: Section[];
  outro?: string;
  next?: GuideId[];
  /** The area is not built yet: dimmed, and left out of the guide counter. */
  future?: boolean;
}

type Key = (n: number | string) => string;
type SectionDraft = Omit<Section, "num">;

// Block makers: each takes the key of its text, lists and cards the count of their entries.
const p = (md: string): Block => ({ type: "p", md });
const ul = (key: string, n: number): Block => ({ type: "ul", items: range(n).map((i) => `${key}.${i}`) });
const ol = (key: string, n: number): Block => ({ type: "ol", items: range(n).map((i) => `${key}.${i}`) });
const note = (md: string, warn = false): Block => (warn ? { type: "note", md, tone: "warn" } : { type: "note", md });
const path = (md: string): Block => ({ type: "path", md });
const illust = (kind: IllustKind, cap: string): Block => ({ type: "illust", kind, cap });
const tree = (cap: string): Block => ({ type: "tree", cap });
const h3 = (title: string, id?: string): Block => (id ? { type: "h3", title, id, nav: `${title}.nav` } : { type: "h3", title });
const cards = (key: string, icons: string[]): Block => ({
  type: "cards",
  items: icons.map((icon, i) => ({ icon, title: `${key}.${i + 1}.t`, text: `${key}.${i + 1}.d` })),
});

function range(n: number): number[] {
  return Array.from({ length: n }, (_, i) => i + 1);
}

function sections(guide: GuideId, list: [id: string, blocks: (k: Key) => Block[], extra?: Partial<Pick<Section, "sub">> & { nav?: true }][]): Section[] {
  return list.map(([id, blocks, extra], i): Section => {
    const k: Key = (n) => `help.${guide}.${id}.${n}`;
    const draft: SectionDraft = { id, title: k("t"), blocks: blocks(k) };
    if (extra?.nav) draft.nav = k("nav");
    if (extra?.sub) draft.sub = true;
    return { ...draft, num: String(i + 1).padStart(2, "0") };
  });
}

const MANAGE = sections("manage", [
  ["hierarchy", (k) => [p(k(1)), illust("hierarchy", k(2)), p(k(3))]],
  ["task", (k) => [p(k(1)), ul(k(2), 3)]],
  ["files", (k) => [p(k(1)), tree(k(2)), path(k(3)), note(k(4))]],
  ["create", (k) => [ol(k(1), 3), h3(k(2), "create-quick"), p(k(3))]],
  ["media", (k) => [p(k(1)), cards(k(2), ["📁", "🗂", "🔗"])]],
  ["views", (k) => [p(k(1)), cards(k(2), ["📅", "🗓", "📊", "🗃", "📋", "🧩"])]],
  ["graph", (k) => [p(k(1)), illust("graph", k(2))]],
  ["tracking", (k) => [p(k(1)), note(k(2))]],
  ["budget", (k) => [p(k(1))]],
  ["status", (k) => [p(k(1)), ul(k(2), 5)]],
  ["colors", (k) => [p(k(1))]],
  ["productivity", (k) => [p(k(1))]],
  ["support", (k) => [p(k(1)), ul(k(2), 3)]],
]);

const NOTES = sections("notes", [
  ["n-what", (k) => [p(k(1))]],
  ["n-blocks", (k) => [p(k(1)), cards(k(2), ["📝", "☑", "🗃", "🖼"])]],
  ["n-images", (k) => [p(k(1))]],
  ["n-ai", (k) => [p(k(1)), note(k(2), true)]],
  ["n-share", (k) => [p(k(1))]],
  ["n-files", (k) => [p(k(1)), path(k(2))]],
]);

const CANVAS = sections("canvas", [
  ["c-frames", (k) => [p(k(1))]],
  ["c-tools", (k) => [p(k(1)), cards(k(2), ["✏", "🔷", "🔤", "🖼"])]],
  ["c-props", (k) => [p(k(1))]],
  ["c-fx", (k) => [p(k(1))]],
  ["c-brush", (k) => [p(k(1))]],
  ["c-nodes-more", (k) => [p(k(1)), ul(k(2), 3)]],
  ["c-ai", (k) => [p(k(1)), illust("nodes", k(2))]],
  ["c-fill", (k) => [p(k(1))]],
  ["c-neuro", (k) => [p(k(1))]],
  ["c-imgai", (k) => [p(k(1)), note(k(2))]],
  ["c-figma", (k) => [p(k(1))]],
  ["c-export", (k) => [p(k(1))]],
  ["c-share", (k) => [p(k(1))]],
  ["c-ref", (k) => [p(k(1))]],
]);

const EDIT = sections("edit", [
  ["e-media", (k) => [p(k(1))]],
  ["e-modes", (k) => [p(k(1)), cards(k(2), ["🎬", "✨"])]],
  ["e-keys", (k) => [p(k(1)), h3(k(2), "e-keys-mods"), p(k(3))]],
  ["e-fx", (k) => [p(k(1)), illust("chain", k(2))]],
  ["e-masks", (k) => [p(k(1))]],
  ["e-comp", (k) => [p(k(1))]],
  ["e-text", (k) => [p(k(1))]],
  ["e-track", (k) => [p(k(1))]],
  ["e-color", (k) => [p(k(1))]],
  ["e-audio", (k) => [p(k(1))]],
  ["e-dock", (k) => [p(k(1))]],
  ["e-export", (k) => [p(k(1)), note(k(2), true)]],
  ["e-share", (k) => [p(k(1))]],
]);

const REVIEW = sections("review", [
  ["r-sessions", (k) => [p(k(1))]],
  ["r-tools", (k) => [p(k(1)), cards(k(2), ["✏", "➡", "⬜", "💬"])]],
  ["r-comments", (k) => [p(k(1))]],
  ["r-rule", (k) => [p(k(1)), note(k(2))]],
  ["r-record", (k) => [p(k(1))]],
  ["r-share", (k) => [p(k(1))]],
  ["r-task", (k) => [p(k(1))]],
  ["r-online", (k) => [p(k(1))]],
  ["r-online-set", (k) => [p(k(1))], { sub: true, nav: true }],
  ["r-online-send", (k) => [p(k(1))], { sub: true, nav: true }],
  ["r-online-answer", (k) => [p(k(1))], { sub: true, nav: true }],
  ["r-online-chat", (k) => [p(k(1))], { sub: true, nav: true }],
  ["r-online-frames", (k) => [p(k(1))], { sub: true, nav: true }],
  ["r-online-keep", (k) => [p(k(1))], { sub: true, nav: true }],
  ["r-online-privacy", (k) => [p(k(1)), note(k(2), true)], { sub: true, nav: true }],
]);

const THREE = sections("three", [
  ["3d-setup", (k) => [p(k(1)), ol(k(2), 3), h3(k(3), "3d-setup-check"), p(k(4))]],
  ["3d-trust", (k) => [p(k(1)), ul(k(2), 3)]],
  ["3d-scene", (k) => [p(k(1))]],
  ["3d-view", (k) => [p(k(1))]],
  ["3d-scale", (k) => [p(k(1))]],
]);

function guide(id: GuideId, name: string, list: Section[], next?: GuideId[], future = true): Guide {
  const g: Guide = { id, name, title: name, lede: `help.${id}.x.1`, intro: [], sections: list };
  if (next) g.next = next;
  if (future) g.future = true;
  return g;
}

// Every area still shows only its stand-in screen, so every guide is marked
// as in the making; the issue that builds an area clears its flag.
export const GUIDES: readonly Guide[] = [
  guide("manage", "area.manage", MANAGE, ["notes", "canvas", "edit", "review"]),
  guide("notes", "area.notes", NOTES, ["canvas", "edit", "review"]),
  guide("canvas", "area.canvas", CANVAS, ["manage", "edit", "review"]),
  guide("edit", "area.edit", EDIT, ["manage", "canvas", "review"]),
  guide("review", "area.review", REVIEW, ["manage", "notes", "canvas"]),
  guide("three", "3D", THREE),
];

/** The guide with that id, else the first. */
export function helpGuide(id: string | null | undefined): Guide {
  return GUIDES.find((g) => g.id === id) ?? GUIDES[0]!;
}

/** The guide of an interface area: the project tree belongs to manage, and so does an area without a guide. */
export function helpAreaGuide(area: Area | string | null | undefined): GuideId {
  return GUIDES.find((g) => g.id === area)?.id ?? "manage";
}

/** Every dictionary key a guide uses, for the dictionary check. */
export function guideKeys(g: Guide): string[] {
  const out = [g.lede, ...(g.outro ? [g.outro] : []), ...(g.name === "3D" ? [] : [g.name])];
  const ofBlock = (b: Block): string[] => {
    switch (b.type) {
      case "p":
      case "note":
      case "path":
        return [b.md];
      case "h3":
        return [b.title, ...(b.nav ? [b.nav] : [])];
      case "ul":
      case "ol":
        return b.items;
      case "cards":
        return b.items.flatMap((c) => [c.title, c.text]);
      case "illust":
      case "tree":
        return [b.cap];
    }
  };
  for (const b of g.intro) out.push(...ofBlock(b));
  for (const s of g.sections) out.push(s.title, ...(s.nav ? [s.nav] : []), ...s.blocks.flatMap(ofBlock));
  return out;
}
