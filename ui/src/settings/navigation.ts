// The settings window's map: categories, groups and items, the older ids,
// and the search index the window and the palette share.
import { t } from "../core/texts";
import { SECTIONS, sectionsOf, type SectionPlace } from "./sections";


interface Category {
  label: string;
  tabs: Record<string, string>;
}

/** Labels are keys, except the literal ones marked with a leading "=". */
export const SETTINGS_CATEGORIES: Readonly<Record<string, Category>> = {
  workflow: { label: "set.cat.workflow", tabs: { time: "set.tab.time", override: "set.tab.override", clicks: "set.tab.clicks" } },
  team: { label: "set.cat.team", tabs: { projects: "set.tab.projects", people: "set.tab.people", statuses: "set.tab.statuses" } },
  app: { label: "set.cat.app", tabs: { general: "set.tab.general", canvas: "set.tab.canvas", edit: "set.tab.edit", three: "=3D" } },
  devices: { label: "set.cat.devices", tabs: {} },
  hotkeys: { label: "set.cat.hotkeys", tabs: {} },
  integrations: { label: "set.cat.integrations", tabs: { figma: "=Figma", gcal: "=Google Calendar" } },
  ai: {
    label: "set.cat.ai",
    tabs: {
      assistant: "set.tab.assistant", voice: "set.tab.voice", gen: "set.tab.gen", upmodels: "set.tab.upmodels",
      fxmodels: "set.tab.fxmodels", models: "set.tab.models", bridge: "set.tab.bridge",
    },
  },
  storage: {
    label: "set.cat.storage",
    tabs: {
      place: "set.tab.place", import: "set.tab.import", projects: "set.tab.taskdirs", backups: "set.tab.backups",
      transfer: "set.tab.transfer", trash: "set.tab.trash", cache: "set.tab.cache",
    },
  },
  data: { label: "set.cat.data", tabs: {} },
  docs: { label: "set.cat.docs", tabs: {} },
  support: { label: "set.cat.support", tabs: {} },
  feedback: { label: "set.cat.feedback", tabs: {} },
  theme: { label: "set.cat.theme", tabs: {} },
};

export interface GroupItem {
  id: string;
  label: string;
  places: readonly string[];
}
export interface Group {
  id: string;
  label: string;
  items: readonly GroupItem[];
}

export const SETTINGS_GROUPS: readonly Group[] = [
  {
    id: "general", label: "set.g.general", items: [
      { id: "main", label: "set.i.main", places: ["app/general#mode", "app/general#lang", "app/general#launch", "app/general#spell"] },
      { id: "look", label: "set.i.look", places: ["app/general#theme", "app/general#scale", "app/general#tips", "workflow/clicks", "theme"] },
      { id: "areas", label: "set.i.areas", places: ["app/general#areas", "app/general#views"] },
      { id: "hotkeys", label: "set.cat.hotkeys", places: ["hotkeys"] },
    ],
  },
  {
    id: "work", label: "set.g.work", items: [
      { id: "time", label: "set.tab.time", places: ["workflow/time", "workflow/override"] },
      { id: "team", label: "set.cat.team", places: ["team/projects", "team/people", "team/statuses"] },
      { id: "feedback", label: "set.cat.feedback", places: ["feedback"] },
    ],
  },
  {
    id: "tools", label: "set.g.tools", items: [
      { id: "canvas", label: "set.tab.canvas", places: ["app/canvas"] },
      { id: "edit", label: "set.tab.edit", places: ["app/edit"] },
    ],
  },
  {
    id: "ai", label: "set.cat.ai", items: [
      { id: "assistant", label: "set.i.assistant", places: ["ai/assistant", "ai/voice"] },
      { id: "models", label: "set.i.models", places: ["ai/gen", "ai/upmodels", "ai/fxmodels", "ai/models"] },
    ],
  },
  {
    id: "connect", label: "set.g.connect", items: [
      { id: "blender", label: "set.i.blender", places: ["app/three", "ai/bridge"] },
      { id: "figma", label: "set.i.figma", places: ["integrations/figma"] },
      { id: "gcal", label: "set.i.gcal", places: ["integrations/gcal"] },
    ],
  },
  {
    id: "system", label: "set.g.system", items: [
      { id: "gpu", label: "set.i.gpu", places: ["app/general#gpu"] },
      { id: "sound", label: "set.i.sound", places: ["devices"] },
      { id: "storage", label: "set.cat.storage", places: ["storage/place", "storage/import", "storage/projects", "storage/trash", "storage/cache"] },
      { id: "backup", label: "set.i.backup", places: ["storage/backups", "storage/transfer", "data"] },
    ],
  },
  {
    id: "account", label: "set.g.account", items: [
      { id: "docs", label: "set.cat.docs", places: ["docs"] },
      { id: "support", label: "set.cat.support", places: ["support"] },
    ],
  },
];

export interface SettingsEntry {
  label: string;
  also: string;
  cat: string;
  tab?: string;
  sub?: string;
}

/** "cat/tab#sub label also" rows, compact on purpose. */
const INDEX_ROWS = `
workflow/time set.e.1 set.k.1
workflow/time set.e.2 set.k.2
workflow/time set.e.3 set.k.3
workflow/time set.e.4 set.k.4
workflow/time set.e.5 set.k.5
workflow/override set.e.6 set.k.6
workflow/clicks set.e.7 set.k.7
workflow/clicks set.e.8 set.k.8
workflow/clicks set.e.9 set.k.9
team/projects set.e.10 set.k.10
team/people set.e.11 set.k.11
team/statuses set.e.12 set.k.12
app/general#mode set.e.13 set.k.13
app/general#lang set.e.14 set.k.14
app/general#theme set.e.15 set.k.15
app/general#scale set.e.16 set.k.16
app/general#gpu set.e.17 set.k.17
app/general#launch set.e.18 set.k.18
app/general#launch set.e.19 set.k.19
app/general#views set.e.20 set.k.20
app/general#areas set.e.21 set.k.21
app/general#tips set.e.22 set.k.22
app/canvas set.e.23 set.k.23
app/canvas set.e.24 set.k.24
app/edit set.e.25 set.k.25
app/three set.e.26 set.k.26
devices set.e.27 set.k.27
hotkeys set.e.28 set.k.28
integrations/figma =Figma set.k.29
integrations/gcal =Google_Calendar set.k.30
ai/assistant set.e.31 set.k.31
ai/bridge set.e.32 set.k.32
ai/voice set.e.33 set.k.33
ai/gen set.e.34 set.k.34
ai/models set.e.35 set.k.35
ai/fxmodels set.e.36 set.k.36
ai/upmodels set.e.37 set.k.37
storage/place set.e.38 set.k.38
storage/place set.e.39 set.k.39
storage/projects set.e.40 set.k.40
storage/projects set.e.41 set.k.41
storage/import set.e.42 set.k.42
storage/import set.e.43 set.k.43
storage/backups set.e.44 set.k.44
storage/backups set.e.45 set.k.45
storage/backups set.e.46 set.k.46
storage/trash set.e.47 set.k.47
storage/trash set.e.48 set.k.48
storage/trash set.e.49 set.k.49
storage/trash set.e.50 set.k.50
storage/trash set.e.51 set.k.51
storage/cache set.e.52 set.k.52
storage/cache set.e.53 set.k.53
storage/cache set.e.54 set.k.54
storage/transfer set.e.55 set.k.55
data set.e.56 set.k.56
data set.e.57 set.k.57
docs set.e.58 set.k.58
docs set.e.59 set.k.59
docs set.e.60 set.k.60
docs set.e.61 set.k.61
support set.e.62 set.k.62
support set.e.63 set.k.63
feedback set.e.64 set.k.64
theme set.e.65 set.k.65
`;

export const SETTINGS_INDEX: readonly SettingsEntry[] = INDEX_ROWS.trim()
  .split("\n")
  .map((row) => {
    const [place = "", label = "", also = ""] = row.trim().split(/\s+/);
    const [path = "", sub] = place.split("#");
    const [cat = "", tab] = path.split("/");
    const entry: SettingsEntry = { label: label.startsWith("=") ? label.replace(/_/g, " ") : label, also, cat };
    if (tab !== undefined) entry.tab = tab;
    if (sub !== undefined) entry.sub = sub;
    return entry;
  });

/** A label that is either a dictionary key or a literal written "=text". */
export const labelText = (label: string): string => (label.startsWith("=") ? label.slice(1) : t(label));

/** Older category ids the frame still opens the window with. */
export const OLDER_IDS: Readonly<Record<string, string>> = {
  workflow: "workflow/time", people: "team/people", app: "app/general", devices: "devices",
  gcal: "integrations/gcal", ai: "ai/assistant", models: "ai/models", assistant: "ai/assistant",
  storage: "storage/place", trash: "storage/trash", cache: "storage/cache", data: "data",
  support: "support", feedback: "feedback", docs: "docs", theme: "theme",
};

export const ALL_ITEMS: readonly GroupItem[] = SETTINGS_GROUPS.flatMap((g) => g.items);
export const groupOfItem = (id: string): Group | undefined => SETTINGS_GROUPS.find((g) => g.items.some((i) => i.id === id));

/** The first item in menu order holding the place (with a sub-place only that one; without, any of the tab). */
export function itemOfPlace(cat: string, tab?: string, sub?: string, items: readonly GroupItem[] = ALL_ITEMS): GroupItem | undefined {
  const path = tab ? `${cat}/${tab}` : cat;
  return items.find((item) =>
    item.places.some((p) => p === path || (sub !== undefined ? p === `${path}#${sub}` : p.startsWith(`${path}#`))),
  );
}

/** Items with at least one built section, the ones the menu and the search offer. */
export function shownItems(sections: readonly SectionPlace[] = SECTIONS): Set<string> {
  return new Set(ALL_ITEMS.filter((i) => sectionsOf(i, sections).length > 0).map((i) => i.id));
}

/** The item a place text opens; one not shown falls back to "time", then to the first item shown. */
export function resolveItem(initialCat: string | null | undefined, shown: ReadonlySet<string> = shownItems()): string {
  const place = initialCat || "workflow";
  const visible = ALL_ITEMS.filter((i) => shown.has(i.id));
  if (visible.some((i) => i.id === place)) return place;
  const [path = "", sub] = (OLDER_IDS[place] ?? place).split("#");
  const [cat = "", tabGiven] = path.split("/");
  const tab = tabGiven ?? Object.keys(SETTINGS_CATEGORIES[cat]?.tabs ?? {})[0];
  const found = itemOfPlace(cat, tab, sub, visible);
  if (found) return found.id;
  return shown.has("time") ? "time" : (visible[0]?.id ?? "time");
}

/** Where a setting lives, as "group › item"; the palette passes no sub-place. */
export function placeText(cat: string, tab?: string, sub?: string): string {
  const item = itemOfPlace(cat, tab, sub);
  const group = item && groupOfItem(item.id);
  if (item && group) return `${t(group.label)} › ${t(item.label)}`;
  const category = SETTINGS_CATEGORIES[cat];
  if (!category) return "";
  const tabLabel = tab !== undefined ? category.tabs[tab] : undefined;
  return tabLabel ? `${t(category.label)} › ${labelText(tabLabel)}` : t(category.label);
}

export function normalizeSearch(text: string): string {
  return text.toLowerCase().replace(/ё/g, "е").replace(/[«»"']/g, "").trim();
}

export interface SettingsHit {
  entry: SettingsEntry;
  label: string;
  place: string;
}

export function searchSettings(query: string, shown: ReadonlySet<string> = shownItems()): SettingsHit[] {
  const q = normalizeSearch(query).trim();
  if (q.length < 2) return [];
  const words = q.split(/\s+/);
  const first: SettingsHit[] = [];
  const rest: SettingsHit[] = [];
  for (const entry of SETTINGS_INDEX) {
    const item = itemOfPlace(entry.cat, entry.tab, entry.sub);
    if (!item || !shown.has(item.id)) continue;
    const label = labelText(entry.label);
    const place = placeText(entry.cat, entry.tab);
    const nLabel = normalizeSearch(label);
    const hay = `${nLabel} ${normalizeSearch(t(entry.also))} ${normalizeSearch(place)}`;
    if (!words.every((w) => hay.includes(w))) continue;
    (nLabel.includes(q) ? first : rest).push({ entry, label, place });
  }
  return [...first, ...rest];
}
