// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

let status = { available: true, ffmpeg: "/usr/bin/ffmpeg", ffprobe: "/usr/bin/ffprobe", version: "7", origin: "path", encoders: ["h264_qsv"], sw: ["libx264", "libx265"], error: null };
vi.mock("../../core/native/media", () => ({ ffmpegApi: { status: async () => status }, mediaApi: { testEncoder: async () => true } }));
const started: Record<string, unknown>[] = [];
// Set by a test: the next run waits for it to be called.
let held: { finish?: () => void } | null = null;
vi.mock("./run", () => ({
  runExport: (_p: unknown, _id: string, o: Record<string, unknown>) => {
    started.push(o);
    if (held) {
      const h = held;
      return { cancel: () => undefined, promise: new Promise((ok) => (h.finish = () => ok({ path: "/x/_export/A.mp4", fell_back: false, encoder: "libx264", smart_note: "", skipped: [], dropped: [], cycles: [] }))) };
    }
    return { cancel: () => undefined, promise: Promise.resolve({ path: "/x/_export/A.mp4", fell_back: true, encoder: "libx264", smart_note: "", skipped: ["Вставка"], dropped: [{ id: "c", name: "b.mp4", reason: "media" }], cycles: [] }) };
  },
}));

import { mountRoot } from "../../testing/mountRoot";
import { createSession, emptyProject, newComposition } from "../../montage";
import type { EditorPage } from "../editorPages";
import { DeliverHost } from "./DeliverDialog";
import { closeDeliver, openDeliver } from "./deliver";

const view = mountRoot();
const withEncoders = status;
afterEach(() => {
  act(() => closeDeliver());
  status = withEncoders;
  held = null;
  vi.restoreAllMocks();
});

function page(): EditorPage {
  const comp = newComposition({ id: "k", name: "A", w: 640, h: 360 });
  const session = createSession({ ...emptyProject(), timelines: [comp], openComps: ["k"], activeId: "k" });
  return { key: "o:p", session, readOnly: false, selection: [], time: 0, listeners: new Set(), seenMedia: new Set(), warned: false, unreadable: false, write: () => undefined } as EditorPage;
}

const q = (css: string) => document.querySelector(css);
const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

describe("export dialog", () => {
  it("offers the formats in order, the ones the tool lacks disabled with their encoder named", async () => {
    view.render(<DeliverHost />);
    act(() => void openDeliver(page()));
    await settle();
    const options = [...document.querySelectorAll<HTMLOptionElement>("[data-deliver-field='codec'] option")];
    expect(options.map((o) => o.value).slice(0, 4)).toEqual(["h264", "h265", "av1", "webm"]);
    expect(options.some((o) => o.value === "nested" || o.value === "exr" || o.value === "png16")).toBe(false);
    const gif = options.find((o) => o.value === "gif")!;
    expect([gif.disabled, gif.textContent]).toEqual([true, "GIF — нет в установленном ffmpeg: gif"]);
    expect(q("[data-deliver-hw]")?.getAttribute("data-deliver-hw")).toBe("h264_qsv");
    expect((q("[data-deliver-field='hw']") as HTMLInputElement).checked).toBe(true);
  });

  it("starts with the kept options and shows the result with what was left out", async () => {
    view.render(<DeliverHost />);
    act(() => void openDeliver(page()));
    await settle();
    act(() => (q("[data-deliver-start]") as HTMLButtonElement).click());
    await settle();
    expect(started.at(-1)).toMatchObject({ hw: "h264_qsv", name: "A" });
    expect(q("[data-deliver]")?.getAttribute("data-deliver")).toBe("done");
    // The marker holds the whole dialog, its footer's buttons too.
    expect(q("[data-deliver]")?.getAttribute("role")).toBe("dialog");
    expect(q("[data-deliver] [data-deliver-close]")).not.toBeNull();
    expect(q("[data-deliver-path]")?.getAttribute("data-deliver-path")).toBe("/x/_export/A.mp4");
    expect(q("[data-deliver-dropped]")?.textContent).toContain("клип «b.mp4»");
    expect(q("[data-deliver-dropped]")?.textContent).toContain("композиция «Вставка»");
  });

  it("offers no hardware encoder when none passed its trial, and exports in software", async () => {
    status = { ...withEncoders, encoders: [] };
    view.render(<DeliverHost />);
    act(() => void openDeliver(page()));
    await settle();
    expect(q("[data-deliver-field='hw']")).toBeNull();
    expect(q("[data-deliver-hw]")?.textContent).toBe("видеокарта не нашлась — считаем программно");
    act(() => (q("[data-deliver-start]") as HTMLButtonElement).click());
    await settle();
    expect(started.at(-1)).toMatchObject({ hw: null });
  });

  it("draws an export's progress in whole percents at most once a second and leaves the form alone", async () => {
    let now = 0;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    held = {};
    view.render(<DeliverHost />);
    act(() => void openDeliver(page()));
    await settle();
    act(() => (q("[data-deliver-start]") as HTMLButtonElement).click());
    await settle();
    expect(q("[data-deliver]")?.getAttribute("data-deliver")).toBe("running");
    const onProgress = started.at(-1)!.onProgress as (r: number) => void;
    const form = q(".qn-deliver__settings")!;
    let written = 0;
    const watch = new MutationObserver((list) => void (written += list.length));
    watch.observe(form, { subtree: true, attributes: true, childList: true, characterData: true });
    // ffmpeg's rate: an event every 0.3 s, for 9 s of an export.
    const drawn: string[] = [];
    for (let i = 0; i <= 30; i++) {
      now = i * 300;
      act(() => onProgress(0.0123 + i / 40));
      const shown = q("[data-deliver-progress]")!.getAttribute("data-deliver-progress")!;
      if (drawn.at(-1) !== shown) drawn.push(shown);
    }
    await settle();
    watch.disconnect();
    // Drawn at 0, 1.2, 2.4 … 8.4 s: once a second at most, each a whole percent.
    expect(drawn).toEqual(["0.010", "0.110", "0.210", "0.310", "0.410", "0.510", "0.610", "0.710"]);
    expect(q(".qn-deliver__progress span")?.textContent).toContain("71");
    expect(written).toBe(0);
    act(() => held!.finish!());
    await settle();
    expect(q("[data-deliver]")?.getAttribute("data-deliver")).toBe("done");
  });
});
