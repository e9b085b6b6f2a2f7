// Opening stand scenes in the user's document and removing them again. A
// stand unit is any unit whose name begins with "Стенд", so a scene left
// behind by a plan cut short is removed by the next one.
import type { Area, KestrixDocument, Rec } from "../../core/model/types";
import { appStore } from "../../core/store";
import { createUnit } from "../../core/units/unitRule";
import { openUnitTab } from "../../frame";
import { probeMedia } from "../../core/media/mediaApi";
import { ensureViewProxy } from "../../files";
import { proxyState } from "../../media/player/proxyStates";
import { benchStage, round, sleep } from "../io";
import { itemsOnScreen, boardEl } from "../measure/counters";
import type { Board } from "./boards";
import { mediaSceneDoc, noteSampleSize, STAND_MEDIA_ID, type TimelineDoc } from "./timelines";

export const STAND_PREFIX = "Стенд";
export const NOT_LOADED = "данные ещё не загружены";

export const isStandUnit = (unit: Rec): boolean => String(unit.name ?? "").startsWith(STAND_PREFIX);

function loaded(): KestrixDocument {
  const doc = appStore.getState().data;
  if (!doc) throw new Error(NOT_LOADED);
  return doc;
}

/** A scene tab id: "b" and 8 random base-36 characters. */
export const sceneTabId = (): string => `b${Array.from({ length: 8 }, () => Math.floor(Math.random() * 36).toString(36)).join("")}`;

/** The document without its stand units, their pages, document tabs and recent entries. */
export function withoutStandUnits(doc: KestrixDocument, clearActive: boolean): KestrixDocument {
  const gone = new Set(doc.units.filter(isStandUnit).map((u) => String(u.id)));
  const ws = doc.workspaces.docs;
  const tabs = ws.tabs.filter((t) => !(t.kind === "unit" && gone.has(t.objectId)));
  const recent = ws.recent.filter((r) => !(r.kind === "unit" && gone.has(r.objectId)));
  const keepActive = !clearActive && tabs.some((t) => t.id === ws.activeTabId);
  return {
    ...doc,
    units: doc.units.filter((u) => !gone.has(String(u.id))),
    pages: doc.pages.filter((p) => !(p.ownerKind === "unit" && gone.has(String(p.ownerId)))),
    workspaces: { ...doc.workspaces, docs: { tabs, recent, activeTabId: keepActive ? ws.activeTabId : clearActive ? null : (tabs[0]?.id ?? null) } },
  };
}

const switchOn = (doc: KestrixDocument, area: "canvas" | "edit"): KestrixDocument => {
  const on = ((doc.settings as Rec).workspacesEnabled ?? {}) as Record<string, boolean>;
  return { ...doc, settings: { ...doc.settings, workspacesEnabled: { ...on, [area]: true } } };
};

export interface Opened {
  unitId: string;
  pageId: string;
}

/** Puts a unit with one page tab in place of every stand unit and opens it in its area. */
function openUnit(name: string, area: "canvas" | "edit", tab: Rec, clearAllTabs: boolean, extra: (doc: KestrixDocument) => KestrixDocument = (d) => d): Opened {
  const doc = loaded();
  const unit: Rec = { ...createUnit({ name, areas: { [area]: true } }), tabs: [tab] };
  let next = switchOn(withoutStandUnits(doc, true), area);
  if (clearAllTabs) next = { ...next, workspaces: { ...next.workspaces, docs: { tabs: [], activeTabId: null, recent: [] } } };
  next = extra({ ...next, units: [...next.units, unit] });
  const opened = openUnitTab(next, unit, area as Area) ?? next;
  appStore.getState().persist(opened);
  return { unitId: String(unit.id), pageId: String(tab.id) };
}

export async function applyScene(board: Board, name: string = STAND_PREFIX): Promise<Opened> {
  const opened = openUnit(name, "canvas", { id: sceneTabId(), name: "Холст", type: "canvas", content: JSON.stringify(board) }, false);
  await sleep(1800);
  return opened;
}

const standMediaRecord = (): Rec => ({ id: STAND_MEDIA_ID, name: "stand.mp4", type: "video", size: 1024, projectId: null, owner: null, home: null, at: new Date().toISOString() });

const replaceMedia = (record: Rec) => (doc: KestrixDocument): KestrixDocument => ({
  ...doc,
  media: [...doc.media.filter((m) => m.id !== record.id), record],
});

export async function openEditScene(timeline: TimelineDoc, name: string = STAND_PREFIX): Promise<Opened> {
  const tab = { id: sceneTabId(), name: "Монтаж", type: "edit", content: JSON.stringify(timeline) };
  const opened = openUnit(name, "edit", tab, false, replaceMedia(standMediaRecord()));
  await sleep(2200);
  return opened;
}

/** Opens the document without waiting; answers the time just before persisting, for the caller's timing. */
export function openClipDoc(timeline: TimelineDoc, label: string): number {
  return openClipDocIds(timeline, label).at;
}

/** As openClipDoc, with the unit and page ids of the opened document. */
export function openClipDocIds(timeline: TimelineDoc, label: string): { at: number; unitId: string; pageId: string } {
  const doc = loaded();
  const tab = { id: sceneTabId(), name: "Монтаж", type: "edit", content: JSON.stringify(timeline) };
  const unit: Rec = { ...createUnit({ name: `${STAND_PREFIX} ${label}`, areas: { edit: true } }), tabs: [tab] };
  let next = switchOn(withoutStandUnits(doc, true), "edit");
  next = { ...next, units: [...next.units, unit], workspaces: { ...next.workspaces, docs: { tabs: [], activeTabId: null, recent: [] } } };
  const opened = openUnitTab(next, unit, "edit");
  const at = performance.now();
  appStore.getState().persist(opened);
  return { at, unitId: String(unit.id), pageId: tab.id };
}

/** The media id of a sample file: stable for a path, so a rerun replaces its record. */
export const sampleId = (prefix: string, path: string): string => `${prefix}${Math.abs((path.length * 7919) % 99991)}`;

/** Longest wait for a sample's viewing copy: a 4K minute on one loaded core. */
export const VIEW_COPY_MS = 900000;

export interface CopyRecord {
  id: string;
  status: string;
  ms: number;
  error: string | null;
}

const copies: CopyRecord[] = [];

/** The viewing copies the stand waited for since the page opened. */
export const viewCopies = (): readonly CopyRecord[] => copies;

/**
 * Waits, as an import does, for the viewing copy of a video the web view
 * cannot draw; without it the editor shows the copy's progress in place of
 * the video and a plan would measure the copy's build.
 */
async function prepareCopy(id: string, limitMs: number): Promise<void> {
  const row = appStore.getState().data?.media.find((m) => m.id === id);
  if (!row) return;
  await benchStage(`копия для просмотра: ${id}`);
  const t0 = performance.now();
  const end = await within(ensureViewProxy(row).then(() => "done" as const), limitMs, "late" as const);
  const state = proxyState(id);
  copies.push({ id, status: end === "late" ? "timeout" : (state?.status ?? "none"), ms: round(performance.now() - t0, 0), error: state?.error ?? null });
}

/** The promise's value, or `late` once `ms` have passed. */
async function within<T, L>(promise: Promise<T>, ms: number, late: L): Promise<T | L> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<L>((done) => (timer = setTimeout(() => done(late), ms)));
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

const PROBE_MS = 20000;

/** Notes the sample's frame size as an import reads it; a failed or late probe leaves it unprobed. */
async function probeSize(id: string, path: string): Promise<void> {
  const info = await within(probeMedia(path).catch(() => null), PROBE_MS, null);
  const has = info?.has_video === true;
  noteSampleSize(id, has ? info.width : 0, has ? info.height : 0);
}

/** The sample's row; a rerun over the same file keeps the viewing copy made before. */
async function mediaRow(id: string, path: string, name: string, limitMs = VIEW_COPY_MS): Promise<string> {
  const doc = loaded();
  // Another stand row over the same file lends its copy, so the file is not converted twice.
  const known = doc.media.find((m) => m.id === id && m.extPath === path) ?? doc.media.find((m) => m.extPath === path && typeof m.proxy === "string" && m.proxy !== "");
  const kept = known ? { proxy: known.proxy, thumb: known.thumb } : {};
  const record = { id, extPath: path, name, type: "video", size: 0, projectId: null, at: new Date().toISOString(), ...kept };
  appStore.getState().persist(replaceMedia(record)(doc));
  await Promise.all([sleep(1200), probeSize(id, path)]);
  if (limitMs > 0) await prepareCopy(id, limitMs);
  return id;
}

export const benchMediaRow = (path: string): Promise<string> => mediaRow(sampleId("bclip", path), path, path.replace(/\\/g, "/").split("/").pop() ?? path);

/** A golden sample; `view` false for one only native code reads, which needs no viewing copy. */
export const goldenMediaRow = (path: string, key: string, view = true): Promise<string> => mediaRow(`bgold_${key}`, path, key, view ? VIEW_COPY_MS : 0);

/** Registers the file and opens a 30 s clip of it; answers the unit id. */
export async function openMediaScene(path: string, name: string, w: number, h: number): Promise<string> {
  const id = await mediaRow(sampleId("bmed", path), path, `${name}.mp4`);
  const tab = { id: sceneTabId(), name: "Монтаж", type: "edit", content: JSON.stringify(mediaSceneDoc(id, w, h)) };
  const opened = openUnit(name, "edit", tab, true);
  await sleep(4000);
  return opened.unitId;
}

/** Removes every stand unit at the end of a plan. */
export function benchCleanup(): void {
  const doc = appStore.getState().data;
  if (!doc || !doc.units.some(isStandUnit)) return;
  let next = withoutStandUnits(doc, false);
  if (next.workspaces.docs.tabs.length === 0) next = { ...next, workspaces: { ...next.workspaces, active: "manage" } };
  appStore.getState().persist(next);
}

function pageItems(content: unknown): number {
  try {
    const board = JSON.parse(String(content)) as { items?: unknown };
    return Array.isArray(board.items) ? board.items.length : -1;
  } catch {
    return -1;
  }
}

/** What the scene shows after opening, for the scene's result. */
export function sceneCheck(opened: Opened) {
  const state = appStore.getState();
  const doc = state.data;
  const board = boardEl().getBoundingClientRect();
  const unit = doc?.units.find((u) => u.id === opened.unitId);
  const page = (unit?.tabs as Rec[] | undefined)?.find((t) => t.id === opened.pageId);
  const ws = doc?.workspaces.docs;
  const onScreen = itemsOnScreen();
  return {
    opened: onScreen > 0,
    itemsOnScreen: onScreen,
    activeArea: doc?.workspaces.active ?? null,
    board: { w: Math.round(board.width), h: Math.round(board.height) },
    docTabs: ws?.tabs.length ?? 0,
    activeTabFound: !!ws && ws.tabs.some((t) => t.id === ws.activeTabId),
    unitFound: !!unit,
    pageFound: !!page,
    pageItems: page ? pageItems(page.content) : -1,
    units: doc?.units.length ?? 0,
    screen: (document.body.innerText ?? "").replace(/\s+/g, " ").trim().slice(0, 220),
    loadError: state.loadError ? JSON.stringify(state.loadError) : null,
    readOnly: state.readOnly,
  };
}

