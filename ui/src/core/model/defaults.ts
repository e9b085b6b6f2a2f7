// The document's fixed tables and the defaults every fresh document and every
// normalised one start from. Factories return fresh objects: callers may
// keep and change what they get without touching the next caller's copy.
import type { Area, KestrixDocument, Settings, StatusEntry, StoredView, Workspace } from "./types";

export const SCHEMA_VERSION = 19;
export const RECENT_MAX = 12;
export const TRASH_DAYS = 30;
export const ARCHIVE_AFTER_DAYS = 60;

export const ENGINE_FLAGS = [
  "enabled",
  "montage",
  "portable",
  "split",
  "render",
  "isolation",
  "canvas",
  "color",
  "fx",
  "webcodecs",
  "audio",
  "export",
  "depth",
  "canvasGroupFx",
  "neuroQueue",
  "mblur",
  "feedback",
] as const;
export type EngineFlag = (typeof ENGINE_FLAGS)[number];

export const DEFAULT_VIEWS: ReadonlyArray<{ id: string; visible: boolean; label: string }> = [
  { id: "today", visible: true, label: "view.today" },
  { id: "week", visible: true, label: "view.week" },
  { id: "month", visible: true, label: "view.month" },
  { id: "timeline", visible: false, label: "view.gantt" },
  { id: "board", visible: false, label: "view.kanban" },
  { id: "table", visible: false, label: "view.table" },
  { id: "notes", visible: false, label: "view.sections" },
  { id: "inbox", visible: true, label: "view.someday" },
];

export const DEFAULT_STATUSES: ReadonlyArray<Readonly<StatusEntry>> = [
  { id: "todo", label: "status.todo", color: "#6E6759", hidden: false },
  { id: "doing", label: "status.doing", color: "#4C8DFF", hidden: false },
  { id: "review", label: "status.review", color: "#F2A33C", hidden: true },
  { id: "changes", label: "status.changes", color: "#E06A5A", hidden: true },
  { id: "done", label: "status.done", color: "#8FBF6E", hidden: false },
];

/** Colours that older documents stored for these statuses. */
export const OLD_STATUS_COLORS: Readonly<Record<string, string>> = { doing: "#F2A33C", review: "#7A8FD4" };

export const AREAS: readonly Area[] = ["manage", "notes", "canvas", "edit", "three", "review"];
export const DESIGN_AREAS: ReadonlyArray<{ id: Exclude<Area, "manage">; label: string }> = [
  { id: "notes", label: "area.notes2" },
  { id: "canvas", label: "area.canvas" },
  { id: "edit", label: "area.edit2" },
  { id: "three", label: "3D" },
  { id: "review", label: "area.review" },
];

export const DEFAULT_MCP_URL = "http://127.0.0.1:9876";

export const defaultViews = (): StoredView[] => DEFAULT_VIEWS.map((v) => ({ id: v.id, visible: v.visible }));
export const defaultStatuses = (): StatusEntry[] => DEFAULT_STATUSES.map((s) => ({ ...s }));

export function defaultEngineFlags(): Record<EngineFlag, boolean> {
  const flags = {} as Record<EngineFlag, boolean>;
  for (const f of ENGINE_FLAGS) flags[f] = false;
  return flags;
}

export function defaultSettings(): Settings {
  return {
    defaultHours: 6,
    maxHours: 8,
    fireHours: 10,
    planWeekends: false,
    dayOverrides: {},
    dayStart: 600,
    dayEnd: 1200,
    pomoWork: 30,
    pomoBreak: 5,
    lastSpin: null,
    spinCount: 0,
    planCount: 0,
    achievements: {},
    taskOpenClicks: 2,
    sounds: true,
    haptics: true,
    notifyTaskStart: true,
    notifyPomodoroEnd: true,
    notifyBreakEnd: true,
    notifyModelDone: true,
    syncEnabled: false,
    syncFolderPath: null,
    mediaGcRuns: 0,
    trashRetentionDays: 30,
    cacheGb: 8,
    cacheAuto: false,
    unitBackupOn: false,
    unitBackupPath: null,
    maxActiveUnits: 3,
    importKeep: false,
    importLinkGb: 2,
    newProjectDir: null,
    theme: "dark",
    themeOverrides: {},
    themeByArea: {},
    ui: {},
    uiScale: 1,
    hotkeys: {},
    views: defaultViews(),
    statuses: defaultStatuses(),
    previewSysMb: null,
    previewVramMb: null,
    previewFramesMb: null,
    engineVramMb: null,
    editMediaMax: null,
    features: { gpuEngine: defaultEngineFlags() },
    gcalSyncMode: "manual",
    gcalLastSync: null,
    gcalStatus: null,
    gcalClientId: null,
    appMode: "manage",
    wizardDone: false,
    seenVersion: "",
    workspacesEnabled: { notes: true, canvas: true, edit: true, three: true, review: true },
    shapeStyle: "solid",
    swatches: [],
    textPresets: [],
    textFavs: [],
    fxFavs: [],
    keyPresets: [],
    customPresets: [],
    compPresets: [],
    presetGroups: [],
    ffmpegPath: null,
    ffmpegSkip: "",
    blenderPath: null,
    audioIn: null,
    audioOut: null,
    micGain: {},
    llmServer: null,
    llamaPath: null,
    llamaIdleMin: 15,
    llamaCtx: 0,
    sttServer: null,
    assistantTone: "standard",
    assistantSelfRun: false,
    genDefault: null,
    aiQuickMode: "auto",
    fbEmail: "",
    fbShareEmail: {},
    fbOff: false,
    fbNotify: true,
  };
}

export const emptyWorkspace = (): Workspace => ({ tabs: [], activeTabId: null, recent: [] });

export function defaultDocument(): KestrixDocument {
  return {
    schemaVersion: SCHEMA_VERSION,
    projects: [],
    originals: [],
    tasks: [],
    notes: [],
    archive: [],
    frames: [],
    ghosts: [],
    media: [],
    mediaFolders: [],
    elementSets: [],
    elementTombs: [],
    spaces: [],
    units: [],
    pages: [],
    pageTemplates: [],
    databases: [],
    people: [],
    workspaces: {
      active: "manage",
      docs: emptyWorkspace(),
      notes: emptyWorkspace(),
      canvas: emptyWorkspace(),
      edit: emptyWorkspace(),
      three: emptyWorkspace(),
      review: emptyWorkspace(),
    },
    reviews: [],
    assistant: { chats: [], memory: [], model: null, mcp: { url: DEFAULT_MCP_URL, on: false }, openId: null },
    trash: [],
    settings: defaultSettings(),
  };
}

/** A document whose schema is above ours opens read-only. */
export function isNewerDocument(doc: unknown): boolean {
  const raw = typeof doc === "object" && doc !== null ? (doc as { schemaVersion?: unknown }).schemaVersion : undefined;
  const n = typeof raw === "number" ? raw : typeof raw === "string" && raw.trim() !== "" ? Number(raw) : 0;
  return Number.isFinite(n) && n > SCHEMA_VERSION;
}

/** An engine flag counts only while the engine as a whole is enabled. */
export function engineFlag(settings: unknown, flag: EngineFlag): boolean {
  const features = (settings as { features?: { gpuEngine?: Record<string, unknown> } } | null)?.features;
  const flags = features?.gpuEngine;
  return flags?.enabled === true && flags[flag] === true;
}
export const featureOn = engineFlag;
