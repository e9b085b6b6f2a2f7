// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// A job whose promise ends only when it is cancelled.
const waiting = new Map<string, (e: Error) => void>();
vi.mock("../../core/native/exports", () => ({ exportsApi: { deleteTemp: async (names: string[]) => names.length } }));
vi.mock("../../core/native/jobs", () => ({
  cancelJob: async (job: string) => waiting.get(job)?.(new Error("cancelled")),
  startExport: () => ({ job: "never", promise: new Promise(() => undefined) }),
}));
vi.mock("../../core/native/media", () => ({
  ffmpegApi: { status: async () => ({ available: true, ffmpeg: "/usr/bin/ffmpeg", ffprobe: null, version: "7", origin: "path", encoders: ["h264_nvenc"], sw: ["libx264"], error: null }) },
  mediaApi: { testEncoder: async () => true },
}));

const onDisk = new Set<string>();
vi.mock("../../core/native/storage", () => ({
  storageApi: { getStorageRoot: async () => "/store", pathsExist: async (paths: string[]) => paths.map((p) => onDisk.has(p)) },
}));

import { patchUiPrefs } from "../../core/settings/ui";
import { pendingConfirm } from "../../frame/notices/confirm";
import { TOAST_EVENT } from "../../core/notices/toast";
import { SHOW_PANEL_EVENT } from "../commands/panels/layerView";
import { openEditorPage, resetEditorPagesForTests, type EditorPage } from "../editorPages";
import { memoryIo } from "../../montage/export/fixture.test-util";
import type { Exporter } from "./nested";
import { closeDeliver, deliverState } from "./deliver";
import { addToRenderQueue, openExport, editQueued, queueOf, queueRunOf, removeFromQueue, requeue, runRenderQueue, stopRenderQueue, subscribeQueueRuns } from "./queueRunner";
import type { RunOptions } from "./run";

const comp = (id: string, name: string) => ({
  id,
  name,
  fps: 25,
  w: 320,
  h: 180,
  tracks: [{ id: "v1", kind: "video" }],
  clips: [{ id: `${id}-s`, trackId: "v1", at: 0, in: 0, out: 1, gen: { type: "solid", color: "#336699" } }],
  range: id === "c1" ? { a: 0, b: 0.5 } : null,
});
const CONTENT = JSON.stringify({ v: 3, timelines: [comp("c1", "Первая"), comp("c2", "Вторая"), comp("c3", "Третья")], activeId: "c1" });

let exported: { name: string; codec: string; hw: unknown; total: unknown }[] = [];
let toasts: string[] = [];
const takeToast = (e: Event) => toasts.push((e as CustomEvent<{ msg: string }>).detail.msg);

/** Names starting "bad" fail, "slow" ones wait to be cancelled; every run reports half way. */
const exporter: Exporter = (args, onProgress) => {
  const name = String(args.spec.name);
  exported.push({ name, codec: String(args.spec.codec), hw: args.spec.hw, total: args.spec.total });
  onProgress(0.5, {});
  const job = `j${exported.length}`;
  if (name.startsWith("bad")) return { job, promise: Promise.reject(new Error("ffmpeg: disk full")) };
  if (name.startsWith("slow")) return { job, promise: new Promise((_, no) => waiting.set(job, no)) };
  return { job, promise: Promise.resolve({ path: `/x/_export/${name}`, fell_back: false, encoder: "libx264", smart: null, smart_note: "" }) };
};
const fake: Partial<RunOptions> = { run: exporter, io: memoryIo() };

function open(active = "c1"): EditorPage {
  const page = openEditorPage("u:p", CONTENT, () => undefined);
  page.session.commitProject({ ...page.session.project(), activeId: active }, { history: false });
  return page;
}
const queueAll = (page: EditorPage, ids: string[]) => {
  for (const id of ids) {
    page.session.commitProject({ ...page.session.project(), activeId: id }, { history: false });
    expect(addToRenderQueue(page)).toBe(true);
  }
};
const states = (page: EditorPage) => queueOf(page.session.project()).map((i) => [i.name, i.state, i.path ?? i.error ?? null]);

beforeEach(() => {
  exported = [];
  toasts = [];
  waiting.clear();
  onDisk.clear();
  window.addEventListener(TOAST_EVENT, takeToast);
});
afterEach(() => {
  window.removeEventListener(TOAST_EVENT, takeToast);
  resetEditorPagesForTests();
});

describe("adding to the render queue", () => {
  it("adds the active composition with a name of its own and brings the panel forward", () => {
    const page = open();
    const shown: string[] = [];
    const onShow = (e: Event) => shown.push((e as CustomEvent<{ panel: string }>).detail.panel);
    window.addEventListener(SHOW_PANEL_EVENT, onShow);
    queueAll(page, ["c1", "c1"]);
    window.removeEventListener(SHOW_PANEL_EVENT, onShow);
    expect(states(page)).toEqual([["Первая", "queued", null], ["Первая 2", "queued", null]]);
    expect(queueOf(page.session.project())[0]!.workArea).toBe(true);
    expect(shown).toEqual(["renderQueue", "renderQueue"]);
    expect(toasts.at(-1)).toBe("«Первая» — в очереди рендеринга");
  });

  it("is no undo step: undoing an edit made before or after leaves the item", () => {
    const page = open();
    const p = page.session.project();
    page.session.commitProject({ ...p, timelines: p.timelines.map((c) => (c.id === "c2" ? { ...c, name: "Другая" } : c)) });
    queueAll(page, ["c1"]);
    page.session.commitProject({ ...page.session.project(), timelines: page.session.project().timelines.filter((c) => c.id !== "c3") });
    expect(page.session.undo() && page.session.undo()).toBe(true);
    expect(states(page)).toEqual([["Первая", "queued", null]]);
  });

  it("is not what the export button does: in composition mode too it opens the export dialog", () => {
    patchUiPrefs({ editTlMode: "fx" });
    const page = open();
    for (let click = 0; click < 3; click++) expect(openExport(page)).toBe(true);
    expect(deliverState()?.shown).toBe(true);
    expect(deliverState()?.compId).toBe("c1");
    expect(queueOf(page.session.project())).toEqual([]);
    closeDeliver();
    patchUiPrefs({ editTlMode: "cut" });
  });

  it("refuses on a read-only page", () => {
    const page = { ...open(), readOnly: true };
    expect(addToRenderQueue(page)).toBe(false);
    expect(queueOf(page.session.project())).toEqual([]);
  });
});

describe("rendering the render queue", () => {
  it("renders the waiting items one after another with their own settings, reporting progress", async () => {
    const page = open();
    queueAll(page, ["c1", "c2"]);
    const second = queueOf(page.session.project())[1]!;
    editQueued(page, second.id, { options: { ...second.options, codec: "webm" }, name: "Вторая-веб" });
    const seen: (number | null)[] = [];
    const stop = subscribeQueueRuns(() => seen.push(queueRunOf(page.key)?.ratio ?? null));
    await runRenderQueue(page, fake);
    stop();
    expect(exported).toEqual([
      { name: "Первая.mp4", codec: "h264", hw: "h264_nvenc", total: 0.5 },
      { name: "Вторая-веб.webm", codec: "webm", hw: null, total: 1 },
    ]);
    expect(states(page)).toEqual([["Первая", "done", "/x/_export/Первая.mp4"], ["Вторая-веб", "done", "/x/_export/Вторая-веб.webm"]]);
    expect(seen.some((r) => r !== null && r > 0 && r < 1)).toBe(true);
    expect(queueRunOf(page.key)).toBeNull();
    expect(toasts.at(-1)).toBe("Очередь рендеринга: готово файлов — 2");
  });

  it("keeps a failed item with its error and goes on with the next; rendering again skips what is done", async () => {
    const page = open();
    queueAll(page, ["c1", "c2", "c3"]);
    const [a, b] = queueOf(page.session.project());
    editQueued(page, b!.id, { name: "bad" });
    await runRenderQueue(page, fake);
    expect(states(page)).toEqual([["Первая", "done", "/x/_export/Первая.mp4"], ["bad", "failed", "ffmpeg: disk full"], ["Третья", "done", "/x/_export/Третья.mp4"]]);
    expect(toasts.at(-1)).toBe("Очередь рендеринга: готово 2, не вышло 1");
    // A finished item keeps its settings: only queued ones are edited.
    editQueued(page, a!.id, { name: "renamed" });
    requeue(page, b!.id);
    editQueued(page, b!.id, { name: "fixed" });
    exported = [];
    await runRenderQueue(page, fake);
    expect(exported.map((e) => e.name)).toEqual(["fixed.mp4"]);
    expect(states(page).map((s) => s[1])).toEqual(["done", "done", "done"]);
  });

  it("stops: the item rendering is cancelled, the rest wait, and an item added meanwhile is rendered next time", async () => {
    const page = open();
    queueAll(page, ["c1", "c2"]);
    const [a] = queueOf(page.session.project());
    editQueued(page, a!.id, { name: "slow" });
    const running = runRenderQueue(page, fake);
    await vi.waitFor(() => expect(waiting.size).toBe(1));
    expect(queueRunOf(page.key)?.itemId).toBe(a!.id);
    expect(removeFromQueue(page, [a!.id])).toBe(true);
    expect(queueOf(page.session.project())).toHaveLength(2);
    // A second start while one runs does nothing.
    await runRenderQueue(page, fake);
    queueAll(page, ["c3"]);
    stopRenderQueue(page.key);
    await running;
    expect(states(page)).toEqual([["slow", "cancelled", null], ["Вторая", "queued", null], ["Третья", "queued", null]]);
    await runRenderQueue(page, fake);
    expect(states(page).map((s) => s[1])).toEqual(["cancelled", "done", "done"]);
  });

  it("asks before it replaces an earlier file: no keeps the file and stops that item, yes renders it", async () => {
    const page = open();
    queueAll(page, ["c1", "c2", "c3"]);
    onDisk.add("/store/files/_export/Первая.mp4");
    onDisk.add("/store/files/_export/Третья.mp4");
    const running = runRenderQueue(page, fake);
    await vi.waitFor(() => expect(pendingConfirm()?.title).toBe("Файл «Первая.mp4» уже есть в папке экспорта"));
    expect(exported).toEqual([]);
    pendingConfirm()!.answer(false);
    await vi.waitFor(() => expect(pendingConfirm()?.title).toBe("Файл «Третья.mp4» уже есть в папке экспорта"));
    pendingConfirm()!.answer(true);
    await running;
    expect(exported.map((e) => e.name)).toEqual(["Вторая.mp4", "Третья.mp4"]);
    expect(states(page).map((s) => s[1])).toEqual(["cancelled", "done", "done"]);
  });
});
