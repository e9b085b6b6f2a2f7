// What saving the document costs, whole or split into parts, for a small
// and a large canvas page: plain saves, saves with the store's inner timing
// and direct writes of the stored view, each edited outside the page (a
// task's title) and on the page itself.
import { newTask } from "../../core/model/taskEdits";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { storageApi } from "../../core/native/storage";
import { lastSplitStat, saveSplit } from "../../core/split";
import { appStore } from "../../core/store";
import { diskView } from "../../core/units/homes";
import { createUnit } from "../../core/units/unitRule";
import { isoNow, round, sleep } from "../io";
import { mergeFlags } from "../flags";
import { partRunner, type PartReport } from "../parts";
import { quietStore } from "../quiet";
import { wordList } from "../select";
import { powerStat, workset } from "../measure/probes";
import { makeScene, type Board } from "../scenes/boards";
import { benchCleanup, NOT_LOADED } from "../scenes/open";

export const GPU02_FILE = "gpu02-report.json";
export const UNIT_ID = "bench-gpu02-unit";
export const PAGE_ID = "bench-gpu02-page";
export const TASK_ID = "bench-gpu02-task";
export const SAVE_PALETTE = ["#E0A24F", "#5FB3A1", "#7A8FD4", "#E06A5A", "#8FBF6E", "#C77DBA"] as const;
const MIB = 1024 * 1024;

/** The stand board of n rectangles in the save palette. */
export function saveBoard(n: number): Board {
  const board = makeScene("rects", n);
  board.items.forEach((item, i) => {
    item.fill = { ...(item.fill as Rec), color: SAVE_PALETTE[i % SAVE_PALETTE.length] };
  });
  return board;
}

/** Rectangles that bring a document of `docLength` characters to 0.28 MiB, at least 50. */
export function smallCount(docLength: number, perItem: number): number {
  return Math.max(50, Math.round((0.28 * MIB - docLength - 2000) / perItem));
}

/** Characters one rectangle adds once its board is stored as a string inside the document. */
export const perItemLength = (): number => JSON.stringify(JSON.stringify(saveBoard(1000))).length / 1000;

/** The element at floor(count / 2) of the sorted list, 1 decimal; null for none. */
export function median(list: readonly number[]): number | null {
  if (list.length === 0) return null;
  const sorted = [...list].sort((a, b) => a - b);
  return round(sorted[Math.floor(sorted.length / 2)]!, 1);
}

/** The board content with its first x replaced by `x`. */
export const withFirstX = (content: string, x: number): string => content.replace(/"x":\d+/, `"x":${x}`);

export interface ReadBack {
  bytes: number;
  split: boolean;
  parts: number;
  boardDoc: boolean;
}

/** What the stored main document says about the bench page. */
export function readBack(text: string | null): ReadBack {
  if (text === null) return { bytes: -1, split: false, parts: 0, boardDoc: false };
  let split: { kind?: unknown; areas?: Record<string, string>; docs?: string[] } | undefined;
  try {
    split = (JSON.parse(text) as { split?: typeof split }).split;
  } catch {
    split = undefined;
  }
  if (split?.kind === "qn-split") {
    const docs = split.docs ?? [];
    return { bytes: text.length, split: true, parts: Object.keys(split.areas ?? {}).length + docs.length, boardDoc: docs.some((d) => d.startsWith(`d-${PAGE_ID}-`)) };
  }
  return { bytes: text.length, split: false, parts: 0, boardDoc: text.includes(PAGE_ID) && text.includes("k99") };
}

async function storedBack(): Promise<ReadBack> {
  try {
    return readBack(await storageApi.readKestrixJson());
  } catch {
    return readBack(null);
  }
}

function loaded(): KestrixDocument {
  const doc = appStore.getState().data;
  if (!doc) throw new Error(NOT_LOADED);
  return doc;
}

const t1 = (ms: number): number => round(ms, 1);

async function saved(doc: KestrixDocument): Promise<number> {
  const state = appStore.getState();
  const start = performance.now();
  state.persist(doc);
  await state.flush();
  return t1(performance.now() - start);
}

/** The bench unit with its canvas page and the bench task, in place of earlier ones. */
function planted(doc: KestrixDocument, n: number): KestrixDocument {
  const unit: Rec = { ...createUnit({ name: "Стенд сохранение", areas: { canvas: true } }), id: UNIT_ID, tabs: [{ id: PAGE_ID, name: "Холст", type: "canvas", content: JSON.stringify(saveBoard(n)) }] };
  const task = newTask({ id: TASK_ID, title: "Стенд: задача 0", projectId: null, status: "todo", date: null, tabs: [] });
  return { ...doc, units: [...doc.units.filter((u) => u.id !== UNIT_ID), unit], tasks: [...doc.tasks.filter((t) => t.id !== TASK_ID), task] };
}

function removed(doc: KestrixDocument): KestrixDocument {
  return { ...doc, units: doc.units.filter((u) => u.id !== UNIT_ID), tasks: doc.tasks.filter((t) => t.id !== TASK_ID) };
}

const withTitle = (doc: KestrixDocument, title: string): KestrixDocument => ({ ...doc, tasks: doc.tasks.map((t) => (t.id === TASK_ID ? { ...t, title } : t)) });

function withBoardX(doc: KestrixDocument, x: number): KestrixDocument {
  const units = doc.units.map((u) => {
    if (u.id !== UNIT_ID) return u;
    const tabs = (u.tabs as Rec[]).map((tab) => (tab.id === PAGE_ID ? { ...tab, content: withFirstX(String(tab.content), x) } : tab));
    return { ...u, tabs };
  });
  return { ...doc, units };
}

/** Up to 100 tries of a 20 ms timer; stops at the first that fired within 25 ms. */
async function quietPage(): Promise<void> {
  for (let i = 0; i < 100; i++) {
    const start = performance.now();
    await sleep(20);
    if (performance.now() - start <= 25) return;
  }
}

function innerStat(split: boolean): Rec {
  const w = appStore.lastWriteStat();
  const stat: Rec = { total: w ? t1(w.totalMs) : null, homes: w ? t1(w.homesMs) : null, file: w ? t1(w.fileMs) : null };
  if (split && lastSplitStat) Object.assign(stat, { split: t1(lastSplitStat.splitMs), ipc: t1(lastSplitStat.ipcMs), fresh: lastSplitStat.fresh, freshBytes: lastSplitStat.freshBytes, nativeUs: lastSplitStat.nativeUs });
  return stat;
}

type Edit = (doc: KestrixDocument, i: number, word: string) => KestrixDocument;

interface Series {
  plain: number[];
  write: number[];
  inner: Rec[];
  direct: number[];
  directStats: Rec[];
}

/** The three series of one edit place: plain saves, saves with inner timing and direct writes. */
async function series(edit: Edit, count: number, pauseMs: number, split: boolean): Promise<Series> {
  const out: Series = { plain: [], write: [], inner: [], direct: [], directStats: [] };
  const state = () => appStore.getState();
  for (let i = 0; i < count; i++) {
    out.plain.push(await saved(edit(loaded(), i, "задача")));
    await sleep(pauseMs);
  }
  for (let i = 0; i < count; i++) {
    state().persist(edit(loaded(), i, "запись"));
    await sleep(300);
    const start = performance.now();
    await state().flush();
    out.write.push(t1(performance.now() - start));
    out.inner.push(innerStat(split));
    await sleep(pauseMs);
  }
  for (let i = 0; i < count; i++) {
    const doc = edit(loaded(), i, "прямая");
    await sleep(800);
    await quietPage();
    const stored = diskView(doc) as unknown as Rec;
    const start = performance.now();
    if (split) {
      await saveSplit(stored);
      out.direct.push(t1(performance.now() - start));
      out.directStats.push(innerStat(true));
    } else {
      await storageApi.writeKestrixJson(JSON.stringify(stored));
      out.direct.push(t1(performance.now() - start));
      out.directStats.push({});
    }
  }
  return out;
}

function seriesRecord(place: "outside" | "board", s: Series): Rec {
  return {
    [`${place}Ms`]: median(s.plain),
    [`${place}All`]: s.plain,
    [`${place}WriteMs`]: median(s.write),
    [`${place}WriteAll`]: s.write,
    [`${place}InnerMs`]: median(s.inner.flatMap((x) => (typeof x.total === "number" ? [x.total] : []))),
    [`${place}InnerAll`]: s.inner,
    [`${place}DirectMs`]: median(s.direct),
    [`${place}DirectAll`]: s.direct,
    [`${place}DirectStats`]: s.directStats,
  };
}

const splitWord = (on: boolean): string => (on ? "split вкл." : "split выкл.");

export async function saveCase(label: string, n: number, split: boolean, outside: number, board: number): Promise<Rec> {
  const flags = await mergeFlags({ enabled: split, split }, 300);
  const rec: Rec = { label, n, flag: splitWord(split), flagOn: flags.split === true };
  try {
    await saved(planted(loaded(), n));
    await sleep(500);
    rec.docBytes = JSON.stringify(loaded()).length;
    await saved(withTitle(loaded(), "Стенд: разогрев"));
    const titled: Edit = (doc, i, word) => withTitle(doc, `Стенд: ${word} ${i}`);
    Object.assign(rec, seriesRecord("outside", await series(titled, outside, 120, split)));
    rec.afterOutside = await storedBack();
    const base: Record<string, number> = { задача: 1000, запись: 2000, прямая: 3000 };
    const moved: Edit = (doc, i, word) => withBoardX(doc, base[word]! + i);
    Object.assign(rec, seriesRecord("board", await series(moved, board, 200, split)));
    rec.afterBoard = await storedBack();
  } finally {
    await saved(removed(loaded())).catch(() => undefined);
  }
  return rec;
}

export async function runGpu02All(plan: string): Promise<Record<string, unknown>> {
  const report: PartReport = { at: isoNow(), plan: "gpu02", parts: {}, errors: [] };
  const parts = partRunner(GPU02_FILE, report, wordList(plan, "gpu02"));
  report.quieted = await quietStore();
  benchCleanup();
  await sleep(2000);
  report.baseWorkset = await workset();
  report.power = await powerStat();
  report.baseBytes = JSON.stringify(loaded()).length;
  await parts.save();
  const smallN = smallCount(Number(report.baseBytes), perItemLength());
  report.smallN = smallN;
  const flagsBefore = loaded().settings.features?.gpuEngine ?? {};
  try {
    await parts.run("gpu02:small-off", () => saveCase("0.28 МБ", smallN, false, 15, 7));
    await parts.run("gpu02:big-off", () => saveCase("17 МБ", 100000, false, 15, 7));
    await parts.run("gpu02:small-on", () => saveCase("0.28 МБ", smallN, true, 15, 7));
    await parts.run("gpu02:big-on", () => saveCase("17 МБ", 100000, true, 15, 7));
  } finally {
    await mergeFlags({ split: false, enabled: flagsBefore.enabled === true }, 300).catch(() => undefined);
    report.after = await storedBack();
    await parts.save();
  }
  return report;
}
