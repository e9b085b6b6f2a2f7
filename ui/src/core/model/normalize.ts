// Every document passes here when it is loaded or restored: shapes are
// repaired, defaults filled in, old layouts migrated. Records of subsystems
// whose own rules live elsewhere (assistant, element sets) are carried
// through as they came until those rules exist: nothing the store does not
// understand is ever dropped. Review sessions and the contents of canvas
// tabs pass their areas' own steps, which the page installs at start (core
// cannot import an area).
import { normalizePage } from "../pages";
import { t } from "../texts";
import {
  AREAS,
  DEFAULT_STATUSES,
  DEFAULT_VIEWS,
  ENGINE_FLAGS,
  type EngineFlag,
  OLD_STATUS_COLORS,
  RECENT_MAX,
  SCHEMA_VERSION,
  defaultDocument,
  defaultSettings,
  defaultStatuses,
  emptyWorkspace,
} from "./defaults";
import {
  isRec,
  type Area,
  type KestrixDocument,
  type PageRecord,
  type Rec,
  type RecentEntry,
  type Settings,
  type StatusEntry,
  type StoredView,
  type TabKind,
  type Workspace,
  type WorkspaceTab,
} from "./types";
import { nowIso, uid } from "./uid";
import { normalizeUiPrefs } from "../settings/ui";
import { normalizeTaskSlots } from "./slots";
import { normalizeUnit } from "../units/unitRule";
import { normalizePerson } from "./people";
import { normalizeDatabase } from "./databases";

const RECORD_LISTS = [
  "projects",
  "tasks",
  "notes",
  "frames",
  "ghosts",
  "spaces",
  "people",
  "pages",
  "databases",
  "units",
  "originals",
  "reviews",
] as const;
const LOOSE_LISTS = ["archive", "trash", "media", "mediaFolders", "elementSets", "elementTombs"] as const;
const TAB_KINDS: readonly TabKind[] = ["task", "note", "space", "overview", "unit"];
const DROPPED_SETTINGS = ["updateManifestUrl", "aiProvider", "aiModels", "aiConfiguredProviders"];
const CHAT_KEEP = 200;

const present = (v: unknown): boolean => v !== undefined;
const hasId = (v: unknown): v is string | number => (typeof v === "string" && v !== "") || typeof v === "number";
const idOf = (r: Rec): unknown => (hasId(r.id) ? r.id : uid());

function recordList(value: unknown): Rec[] {
  if (Array.isArray(value)) return value.filter(isRec);
  if (isRec(value)) return Object.values(value).filter(isRec);
  return [];
}

function looseList(value: unknown): unknown[] {
  if (Array.isArray(value)) return value;
  if (isRec(value)) return Object.values(value);
  return [];
}

// {...defaults, ...record} in one pass: the same members in the same order,
// without building the defaults a record already has. Default objects and
// lists are made fresh for each record that takes them.
function withDefaults(defaults: Readonly<Rec>, record: Rec): Rec {
  const out: Rec = {};
  for (const key in defaults) {
    if (Object.hasOwn(record, key)) out[key] = record[key];
    else {
      const d = defaults[key];
      out[key] = Array.isArray(d) ? [] : isRec(d) ? {} : d;
    }
  }
  for (const key in record) {
    if (!Object.hasOwn(record, key) || Object.hasOwn(out, key)) continue;
    // A stored "__proto__" member stays a member, as a spread keeps it.
    if (key === "__proto__") Object.defineProperty(out, key, { value: record[key], enumerable: true, writable: true, configurable: true });
    else out[key] = record[key];
  }
  return out;
}

type Shape = "object" | "list";

function repairFields(record: Rec, shapes: Readonly<Record<string, Shape>>): Rec {
  let out: Rec | null = null;
  for (const [key, shape] of Object.entries(shapes)) {
    const v = record[key];
    if (!present(v)) continue;
    const ok = shape === "object" ? isRec(v) : Array.isArray(v);
    if (ok) continue;
    out ??= { ...record };
    out[key] = shape === "object" ? {} : looseList(v);
  }
  return out ?? record;
}

const TASK_SHAPES: Record<string, Shape> = {
  perDay: "object",
  routes: "object",
  deps: "list",
  log: "list",
  tabs: "list",
  slots: "list",
  chat: "list",
};
const PROJECT_SHAPES: Record<string, Shape> = { expenses: "list", estimateOrder: "list" };
const NOTE_SHAPES: Record<string, Shape> = { routes: "object", deps: "list", tabs: "list", chat: "list" };
const GHOST_SHAPES: Record<string, Shape> = { routes: "object", deps: "list" };

function repairShapes(stored: Rec): Rec {
  const doc: Rec = { ...stored };
  for (const key of RECORD_LISTS) if (present(doc[key])) doc[key] = recordList(doc[key]);
  const per = (key: string, fix: (r: Rec) => Rec): void => {
    if (Array.isArray(doc[key])) doc[key] = (doc[key] as Rec[]).map(fix);
  };
  per("tasks", (task) => {
    const r = repairFields(task, TASK_SHAPES);
    return present(r.workDays) && r.workDays !== null && !Array.isArray(r.workDays) ? { ...r, workDays: null } : r;
  });
  per("projects", (p) => repairFields(p, PROJECT_SHAPES));
  per("notes", (n) => repairFields(n, NOTE_SHAPES));
  per("ghosts", (g) => repairFields(g, GHOST_SHAPES));
  for (const key of LOOSE_LISTS) if (present(doc[key]) && !Array.isArray(doc[key])) doc[key] = looseList(doc[key]);
  if (!isRec(doc.settings)) doc.settings = {};
  const settings = doc.settings as Rec;
  if (present(settings.dayOverrides) && !isRec(settings.dayOverrides)) doc.settings = { ...settings, dayOverrides: {} };
  return doc;
}

function mergeDefaults(stored: Rec): KestrixDocument {
  const doc: Rec = defaultDocument();
  for (const [key, value] of Object.entries(stored)) if (value !== undefined) doc[key] = value;
  const settings: Rec = { ...defaultSettings() };
  for (const [key, value] of Object.entries(stored.settings as Rec)) if (value !== undefined) settings[key] = value;
  delete settings.downloadDir;
  doc.settings = settings;
  if (!Array.isArray(doc.trash)) doc.trash = [];
  if (!Array.isArray(doc.pageTemplates)) doc.pageTemplates = [];
  return doc as KestrixDocument;
}

function normalizeViews(value: unknown): StoredView[] {
  const ids = new Set(DEFAULT_VIEWS.map((v) => v.id));
  const seen = new Set<string>();
  const out: StoredView[] = [];
  for (const v of Array.isArray(value) ? value : []) {
    if (!isRec(v) || typeof v.id !== "string" || !ids.has(v.id) || seen.has(v.id)) continue;
    seen.add(v.id);
    out.push({ ...v, id: v.id, visible: typeof v.visible === "boolean" ? v.visible : true });
  }
  for (const d of DEFAULT_VIEWS) if (!seen.has(d.id)) out.push({ id: d.id, visible: d.visible });
  return out;
}

function normalizeStatuses(value: unknown): StatusEntry[] {
  const stored = Array.isArray(value) ? value.filter(isRec) : [];
  let out: StatusEntry[];
  if (stored.length === 0) out = defaultStatuses();
  else
    out = stored.map((s) => {
      const status = { hidden: false, ...s } as StatusEntry;
      const def = DEFAULT_STATUSES.find((d) => d.id === status.id);
      if (!def) return status;
      if (status.label === t(def.label)) status.label = def.label;
      const old = OLD_STATUS_COLORS[def.id];
      if (old && typeof status.color === "string" && status.color.toUpperCase() === old) status.color = def.color;
      return status;
    });
  for (const id of ["todo", "done"]) {
    const def = DEFAULT_STATUSES.find((d) => d.id === id)!;
    if (!out.some((s) => s.id === id)) out.push({ ...def });
  }
  return out;
}

const PROJECT_DEFAULTS: Readonly<Rec> = Object.freeze({
  deadline: null,
  parentId: null,
  rate: null,
  currency: "₽",
  discount: 0,
  expenses: [],
  tokens: null,
  tax: 0,
  archived: false,
  estimateOrder: [],
  revisionsMode: "pct",
  revisionsValue: 0,
});

const lastEntries = (v: unknown): unknown => (Array.isArray(v) && v.length > CHAT_KEEP ? v.slice(-CHAT_KEEP) : v);

function normalizeNote(note: Rec): Rec {
  const out: Rec = {
    title: "",
    projectId: null,
    updatedAt: null,
    gx: null,
    gy: null,
    deps: [],
    routes: {},
    chat: [],
    ...note,
  };
  out.id = idOf(note);
  out.chat = lastEntries(out.chat);
  let tabs = Array.isArray(note.tabs) ? note.tabs.filter(isRec) : [];
  if (tabs.length === 0) {
    const type = typeof note.type === "string" && note.type !== "" ? note.type : "text";
    tabs = [
      {
        id: uid(),
        name: t(note.type === "canvas" ? "area.canvas" : "kind.note"),
        type,
        content: note.content ?? "",
      },
    ];
  }
  out.tabs = tabs.map((tab) => {
    const next: Rec = {
      id: idOf(tab),
      name: typeof tab.name === "string" && tab.name !== "" ? tab.name : t("kind.page"),
      type: typeof tab.type === "string" && tab.type !== "" ? tab.type : "text",
      content: tab.content ?? "",
    };
    if (present(tab.pageId) && tab.pageId !== null) next.pageId = tab.pageId;
    return next;
  });
  delete out.content;
  delete out.type;
  return out;
}

function cleanTab(v: unknown): WorkspaceTab | null {
  if (!isRec(v) || !hasId(v.id) || !hasId(v.objectId) || !TAB_KINDS.includes(v.kind as TabKind)) return null;
  return {
    id: v.id as string,
    kind: v.kind as TabKind,
    objectId: v.objectId as string,
    pageTabId: (v.pageTabId ?? null) as string | null,
  };
}

function cleanRecent(v: unknown): RecentEntry | null {
  if (!isRec(v) || !hasId(v.objectId) || !TAB_KINDS.includes(v.kind as TabKind)) return null;
  return {
    kind: v.kind as TabKind,
    objectId: v.objectId as string,
    pageTabId: (v.pageTabId ?? null) as string | null,
    at: (v.at ?? null) as string | number | null,
  };
}

const nonNull = <T>(v: T | null): v is T => v !== null;

function cleanWorkspace(value: unknown): Workspace {
  const ws = isRec(value) ? value : {};
  const tabs = (Array.isArray(ws.tabs) ? ws.tabs : []).map(cleanTab).filter(nonNull);
  const active = tabs.some((tab) => tab.id === ws.activeTabId) ? (ws.activeTabId as string) : (tabs[0]?.id ?? null);
  const recent = (Array.isArray(ws.recent) ? ws.recent : []).map(cleanRecent).filter(nonNull).slice(0, RECENT_MAX);
  return { tabs, activeTabId: active, recent };
}

const sameEntry = (a: { kind: string; objectId: unknown; pageTabId: unknown }, b: typeof a): boolean =>
  a.kind === b.kind && a.objectId === b.objectId && a.pageTabId === b.pageTabId;

function timeOf(at: unknown): number {
  const n = typeof at === "number" ? at : typeof at === "string" ? Date.parse(at) : NaN;
  return Number.isNaN(n) ? -Infinity : n;
}

// Older documents kept one workspace per document area.
function mergedDocs(parts: Workspace[]): Workspace {
  const tabs: WorkspaceTab[] = [];
  const recent: RecentEntry[] = [];
  for (const ws of parts) {
    for (const tab of ws.tabs) if (!tabs.some((x) => sameEntry(x, tab))) tabs.push(tab);
    for (const r of ws.recent) if (!recent.some((x) => sameEntry(x, r))) recent.push(r);
  }
  const active = parts.map((ws) => ws.activeTabId).find((id) => id !== null && tabs.some((tab) => tab.id === id));
  recent.sort((a, b) => timeOf(b.at) - timeOf(a.at));
  return { tabs, activeTabId: active ?? tabs[0]?.id ?? null, recent: recent.slice(0, RECENT_MAX) };
}

function normalizeWorkspaces(value: unknown): KestrixDocument["workspaces"] {
  const ws = isRec(value) ? value : {};
  const docs =
    ws.docs !== undefined
      ? cleanWorkspace(ws.docs)
      : mergedDocs([cleanWorkspace(ws.notes), cleanWorkspace(ws.canvas), cleanWorkspace(ws.edit)]);
  return {
    active: AREAS.includes(ws.active as Area) ? (ws.active as Area) : "manage",
    docs,
    three: cleanWorkspace(ws.three),
    notes: emptyWorkspace(),
    canvas: emptyWorkspace(),
    edit: emptyWorkspace(),
    review: emptyWorkspace(),
  };
}

/** The engine flags as stored: only true turns one on; unknown names are dropped. */
export function engineFlagsOf(stored: unknown): Record<EngineFlag, boolean> {
  const from = isRec(stored) ? stored : {};
  const flags = {} as Record<EngineFlag, boolean>;
  for (const f of ENGINE_FLAGS) flags[f] = from[f] === true;
  return flags;
}

function normalizeSwitches(settings: Settings, storedSettings: Rec): void {
  const enabled = isRec(settings.workspacesEnabled) ? settings.workspacesEnabled : {};
  const nextEnabled: Record<string, boolean> = { ...(enabled as Record<string, boolean>) };
  for (const key of ["notes", "canvas", "edit", "three", "review"])
    nextEnabled[key] = typeof enabled[key] === "boolean" ? enabled[key] : true;
  settings.workspacesEnabled = nextEnabled;

  const features: Rec = isRec(settings.features) ? { ...settings.features } : {};
  settings.features = { ...features, gpuEngine: engineFlagsOf(features.gpuEngine) };

  settings.appMode = settings.appMode === "design" ? "design" : "manage";
  settings.wizardDone = typeof storedSettings.wizardDone === "boolean" ? storedSettings.wizardDone : true;
  if (typeof settings.seenVersion !== "string") settings.seenVersion = "";
  if (settings.achievements === undefined || settings.achievements === null) settings.achievements = {};
}

const FRAME_DEFAULTS = (): Rec => ({
  projectId: null,
  title: t("kind.task"),
  color: "#7A8FD4",
  x: 0,
  y: 0,
  w: 420,
  h: 300,
});

function normalizeSpace(s: Rec): Rec {
  return {
    id: idOf(s),
    projectId: s.projectId ?? null,
    name: typeof s.name === "string" && s.name !== "" ? s.name : t("kind.space"),
    content: typeof s.content === "string" ? s.content : '{"v":2,"items":[]}',
  };
}

const GHOST_DEFAULTS: Readonly<Rec> = Object.freeze({
  projectId: null,
  refKind: "task",
  refId: null,
  x: 0,
  y: 0,
  deps: [],
  routes: {},
});

const TASK_DEFAULTS: Readonly<Rec> = Object.freeze({
  important: false,
  urgent: false,
  estimate: 1,
  deadline: null,
  done: false,
  doneAt: null,
  spentMinutes: 0,
  startMin: null,
  endMin: null,
  color: null,
  endDate: null,
  perDay: {},
  includeWeekends: false,
  workDays: null,
  repeat: null,
  noPlan: false,
  status: null,
  gx: null,
  gy: null,
  deps: [],
  routes: {},
  log: [],
  reserve: false,
  gcalEventId: null,
  gcalImported: false,
  meeting: false,
  gcalUpdatedAt: null,
  gcalPushHash: null,
  assigneeId: null,
});

export function normalizeTask(task: Rec): Rec {
  const out = withDefaults(TASK_DEFAULTS, normalizeTaskSlots(task));
  const tabs = Array.isArray(task.tabs) && task.tabs.length > 0 ? task.tabs : [{ id: "tab1", name: t("area.notes2"), content: "" }];
  out.tabs = tabs.map((tab) => (isRec(tab) && tab.type === undefined ? { ...tab, type: "text" } : tab));
  out.chat = lastEntries(task.chat);
  if (out.chat === undefined) delete out.chat;
  return out;
}

function projectModes(p: Rec): Rec {
  return {
    ...p,
    storageMode: p.storageMode === "folder" ? "folder" : "shared",
    mediaMode: p.mediaMode === "links" ? "links" : "originals",
    folderPath: typeof p.folderPath === "string" ? p.folderPath : null,
  };
}

const ORIGINAL_KINDS = ["edit", "canvas", "notes"];

function normalizeOriginals(list: Rec[]): Rec[] {
  return list
    .filter((o) => typeof o.path === "string" && o.path !== "")
    .map((o) => ({
      id: idOf(o),
      name: typeof o.name === "string" && o.name !== "" ? o.name : t("view.project"),
      path: o.path,
      kind: ORIGINAL_KINDS.includes(o.kind as string) ? o.kind : "canvas",
      at: typeof o.at === "string" ? o.at : nowIso(),
    }));
}

const isTextTab = (tab: unknown): tab is Rec => isRec(tab) && tab.type === "text";
const blank = (v: unknown): boolean => typeof v !== "string" || v.trim() === "";

// Inline text tabs of older documents become pages of their owner. The
// record is the normaliser's own fresh copy: its tabs are replaced in place.
function textTabsToPages(record: Rec, ownerKind: "task" | "note", pages: PageRecord[]): Rec {
  const tabs = Array.isArray(record.tabs) ? (record.tabs as unknown[]) : [];
  const textTabs = tabs.filter(isTextTab);
  if (textTabs.some((tab) => present(tab.pageId) && tab.pageId !== null)) return record;
  if (ownerKind === "note" && textTabs.length === 0) return record;
  const others = tabs.filter((tab) => !isTextTab(tab));
  const first = textTabs[0];
  const tabId = first && hasId(first.id) ? first.id : uid();
  if (textTabs.every((tab) => blank(tab.content))) {
    record.tabs = [{ id: tabId, type: "text" }, ...others];
    return record;
  }

  const now = nowIso();
  const updatedAt = typeof record.updatedAt === "string" ? record.updatedAt : now;
  const rootId = uid();
  textTabs.forEach((tab, i) => {
    const name = typeof tab.name === "string" && tab.name !== "" ? tab.name : null;
    pages.push({
      id: i === 0 ? rootId : uid(),
      title: name ?? t(i === 0 ? "area.notes2" : "kind.page"),
      content: typeof tab.content === "string" ? tab.content : "",
      parentId: i === 0 ? null : rootId,
      ownerKind,
      ownerId: record.id as string,
      createdAt: now,
      updatedAt,
    });
  });
  record.tabs = [{ id: tabId, type: "text", pageId: rootId }, ...others];
  return record;
}

// Older "files" tabs listed the files inline; they become media rows.
function filesTabsToMedia(record: Rec, media: Rec[]): Rec {
  if (!Array.isArray(record.tabs)) return record;
  let changed = false;
  const tabs = record.tabs.map((tab: unknown) => {
    if (!isRec(tab) || tab.type !== "files" || typeof tab.content !== "string") return tab;
    let list: unknown;
    try {
      list = JSON.parse(tab.content);
    } catch {
      return tab;
    }
    if (!Array.isArray(list) || !list.some((item) => isRec(item) && item.kind === "file")) return tab;
    const items = list.map((item: unknown) => {
      if (!isRec(item) || item.kind !== "file") return item;
      const row: Rec = {
        id: uid(),
        projectId: record.projectId ?? null,
        ownerId: record.id,
        homeId: record.id,
        name: item.name,
        type: item.type ?? "",
        size: item.size ?? 0,
        at: item.at ?? null,
        thumb: null,
      };
      media.push(row);
      return { id: hasId(item.id) ? item.id : uid(), kind: "ref", mediaId: row.id };
    });
    changed = true;
    return { ...tab, content: JSON.stringify(items) };
  });
  return changed ? { ...record, tabs } : record;
}

type ListStep = (list: Rec[]) => Rec[];
let reviewsStep: ListStep | null = null;
type ContentStep = (content: unknown) => unknown;
let canvasContentStep: ContentStep | null = null;

/** The canvas area's rule for the content of a canvas tab; null carries it through. */
export function setCanvasContentStep(step: ContentStep | null): void {
  canvasContentStep = step;
}

/** The record's canvas tabs with their contents passed through the canvas step; the same record when none changed. */
function canvasTabContents(record: Rec): Rec {
  const step = canvasContentStep;
  if (!step || !Array.isArray(record.tabs)) return record;
  let changed = false;
  const tabs = record.tabs.map((tab) => {
    if (!isRec(tab) || tab.type !== "canvas") return tab;
    const content = step(tab.content);
    if (content === tab.content) return tab;
    changed = true;
    return { ...tab, content };
  });
  return changed ? { ...record, tabs } : record;
}

/** The review area's rule for the key `reviews`; null carries the sessions through. */
export function setReviewsStep(step: ListStep | null): void {
  reviewsStep = step;
}

export function normalizeDocument(value: unknown): KestrixDocument {
  if (!isRec(value)) return defaultDocument();
  const stored = repairShapes(value);
  const storedSettings = stored.settings as Rec;
  const doc = mergeDefaults(stored);
  const settings = doc.settings;

  settings.views = normalizeViews(settings.views);
  settings.statuses = normalizeStatuses(settings.statuses);
  settings.ui = normalizeUiPrefs(settings.ui);
  doc.projects = doc.projects.map((p) => withDefaults(PROJECT_DEFAULTS, p));
  doc.notes = doc.notes.map(normalizeNote);
  doc.workspaces = normalizeWorkspaces(stored.workspaces);
  normalizeSwitches(settings, storedSettings);
  if (doc.archive === undefined || doc.archive === null) doc.archive = [];
  doc.frames = doc.frames.map((f) => ({ ...FRAME_DEFAULTS(), ...f, id: idOf(f) }));
  doc.spaces = doc.spaces.map(normalizeSpace);
  doc.ghosts = doc.ghosts.map((g) => {
    const ghost = withDefaults(GHOST_DEFAULTS, g);
    ghost.id = idOf(g);
    return ghost;
  });
  doc.tasks = doc.tasks.map(normalizeTask);
  doc.units = doc.units.map(normalizeUnit);
  doc.people = doc.people.map(normalizePerson);
  doc.projects = doc.projects.map(projectModes);
  doc.originals = normalizeOriginals(doc.originals);
  const pages = doc.pages.map((p) => normalizePage(p));
  doc.tasks = doc.tasks.map((task) => textTabsToPages(task, "task", pages));
  doc.notes = doc.notes.map((note) => textTabsToPages(note, "note", pages));
  doc.pages = pages;
  doc.databases = doc.databases.map(normalizeDatabase);
  const media = (Array.isArray(doc.media) ? doc.media : []).map((row) =>
    isRec(row) ? { thumb: null, homeId: row.ownerId ?? null, ...row } : row,
  ) as Rec[];
  doc.tasks = doc.tasks.map((task) => filesTabsToMedia(task, media));
  doc.notes = doc.notes.map((note) => filesTabsToMedia(note, media));
  doc.media = media;
  doc.units = doc.units.map(canvasTabContents);
  doc.tasks = doc.tasks.map(canvasTabContents);
  doc.notes = doc.notes.map(canvasTabContents);
  if (reviewsStep) doc.reviews = reviewsStep(doc.reviews);
  for (const key of DROPPED_SETTINGS) delete settings[key];
  doc.schemaVersion = SCHEMA_VERSION;
  return doc;
}
