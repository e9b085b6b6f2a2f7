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
  workflow: { label: "set.tab.workflow", tabs: { time: "set.work_hours", override: "set.override_day", clicks: "set.clicks_sounds" } },
  team: { label: "set.tab.projects", tabs: { projects: "nav.projects", people: "kb.people.t", statuses: "set.task_statuses" } },
  app: { label: "set.app", tabs: { general: "set.tab.general", canvas: "area.canvas", edit: "area.edit", three: "=3D" } },
  devices: { label: "set.tab.devices", tabs: {} },
  hotkeys: { label: "set.tab.hotkeys", tabs: {} },
  integrations: { label: "set.tab.integrations", tabs: { figma: "=Figma", gcal: "=Google Calendar" } },
  ai: {
    label: "set.tab.ai",
    tabs: {
      assistant: "nav.assistant", voice: "set.voice", gen: "gen.title", upmodels: "set.upscale",
      fxmodels: "set.fx_models", models: "set.all_models", bridge: "set.bl.bridge",
    },
  },
  storage: {
    label: "set.storage",
    tabs: {
      place: "set.tab.location", import: "imp.tab", projects: "set.i.task_folders", backups: "set.tab.backups",
      transfer: "set.tab.transfer", trash: "set.tab.trash", cache: "set.tab.cache",
    },
  },
  data: { label: "set.data", tabs: {} },
  tokens: { label: "set.tokens", tabs: {} },
  account: { label: "acct.title", tabs: {} },
  docs: { label: "set.docs", tabs: {} },
  support: { label: "sup.title", tabs: {} },
  feedback: { label: "set.tab.feedback", tabs: {} },
  theme: { label: "set.theme_colors", tabs: {} },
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
      { id: "hotkeys", label: "set.tab.hotkeys", places: ["hotkeys"] },
    ],
  },
  {
    id: "work", label: "set.g.work", items: [
      { id: "time", label: "set.work_hours", places: ["workflow/time", "workflow/override"] },
      { id: "team", label: "set.tab.projects", places: ["team/projects", "team/people", "team/statuses"] },
      { id: "feedback", label: "set.tab.feedback", places: ["feedback"] },
    ],
  },
  {
    id: "tools", label: "set.g.tools", items: [
      { id: "canvas", label: "area.canvas", places: ["app/canvas"] },
      { id: "edit", label: "area.edit", places: ["app/edit"] },
    ],
  },
  {
    id: "ai", label: "set.tab.ai", items: [
      { id: "assistant", label: "ai.name", places: ["ai/assistant", "ai/voice"] },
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
      { id: "gpu", label: "set.gpu_card", places: ["app/general#gpu"] },
      { id: "sound", label: "set.i.sound", places: ["devices"] },
      { id: "storage", label: "set.storage", places: ["storage/place", "storage/import", "storage/projects", "storage/trash", "storage/cache"] },
      { id: "backup", label: "set.i.backup", places: ["storage/backups", "storage/transfer", "data"] },
    ],
  },
  {
    id: "account", label: "set.g.account", items: [
      { id: "account", label: "acct.item", places: ["account"] },
      { id: "balance", label: "set.i.balance", places: ["tokens"] },
      { id: "docs", label: "set.docs", places: ["docs"] },
      { id: "support", label: "sup.title", places: ["support"] },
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
workflow/time set.base_hours set.k.norm
workflow/time set.busy_to set.k.busy
workflow/time set.burning_to set.k.overload
workflow/time set.workday_from set.k.window
workflow/time set.k.weekend2 set.k.weekend
workflow/override set.override_day set.k.special_day
workflow/clicks set.sounds set.k.sound
workflow/clicks set.haptic_short set.k.haptic
workflow/clicks set.open_by_k set.k.click
team/projects nav.projects set.k.directions
team/people kb.people.t set.k.people
team/statuses set.task_statuses set.k.status
app/general#mode set.mode set.k.mode
app/general#lang settings.app.language set.k.language
app/general#theme set.theme set.k.theme_mode
app/general#scale set.ui_scale set.k.ui_scale
app/general#gpu set.gpu_card set.k.gpu
app/general#launch set.autostart set.k.autostart
app/general#launch set.notify set.k.notify
app/general#views shortcuts.views set.k.views
app/general#areas shortcuts.areas set.k.areas
app/general#tips set.tooltips set.k.tooltips
app/canvas set.canvas_shapes set.k.shapes
app/canvas set.canvas_toolbar set.k.toolbar
app/edit set.edit_ffmpeg set.k.ffmpeg
app/three set.three_blender set.k.blender
devices set.audio_devices set.k.audio
hotkeys set.tab.hotkeys hk.search
integrations/figma =Figma set.k.figma
integrations/gcal =Google_Calendar set.k.gcal
ai/assistant ai.name set.k.assistant
ai/bridge set.bl.bridge set.k.bridge
ai/voice set.stt set.k.voice
ai/gen set.image_gen set.k.gen
ai/models set.all_models set.k.local
ai/fxmodels set.fx_models set.k.bg
ai/upmodels set.upscale set.k.upscale
storage/place set.storage_folder set.k.where
storage/place set.sync set.k.cloud
storage/projects set.i.task_folders set.k.projects
storage/projects hub.reset set.k.reset
storage/import imp.keep imp.k
storage/import imp.limit imp.k
storage/backups set.snapshots set.k.snap
storage/backups set.ext_backup set.k.ext
storage/backups set.backup_folder set.k.dup
storage/trash trash.canvas.title set.k.trash_canvas
storage/trash trash.edit.title set.k.trash_edit
storage/trash trash.notes.title set.k.trash_notes
storage/trash trash.review.title set.k.trash_review
storage/trash set.attach_trash set.k.trash_files
storage/cache set.preview_mem set.k.mem
storage/cache set.view_cache set.k.cache
storage/cache set.unused_files set.k.junk
storage/transfer xfer.out_title set.k.transfer
data set.data set.k.data
data set.archive set.k.old
account acct.key_label acct.k
account acct.host_title acct.k_host
tokens common.balance set.k.balance
tokens credits.topup_tokens set.k.pay
docs legal.telemetry.toggle set.k.telemetry
docs legal.mailing.toggle set.k.mailing
docs legal.docs.notices set.k.notices
docs legal.crash.toggle set.k.crash
support sup.send set.k.support
support sup.inbox set.k.support_inbox
feedback fb.title set.k.feedback
theme set.theme_colors set.k.theme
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
