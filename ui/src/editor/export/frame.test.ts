// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";

vi.mock("../../core/native/exports", () => ({ exportsApi: { list: async () => ["frame_00001.png"] } }));

import { openEditorPage } from "../editorPages";
import { exportFrame } from "./frame";
import type { runExport } from "./run";

const comp = (name: string) => ({ id: "c1", name, fps: 25, w: 320, h: 180, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "s", trackId: "v1", at: 0, in: 0, out: 20, gen: { type: "solid", color: "#336699" } }] });

describe("frame export", () => {
  it.each([
    ["Композиция 1", "Композиция 1-469"],
    ["Сцена: «ночь»/дубль 2", "Сцена_ «ночь»_дубль 2-469"],
    ["   ", "frame-469"],
  ])("names the file after the composition %j, its letters kept", async (name, want) => {
    const page = openEditorPage(`u:${name}`, JSON.stringify({ v: 3, timelines: [comp(name)], activeId: "c1" }), () => undefined);
    page.time = 469 / 25;
    const names: string[] = [];
    const run = ((_p, _id, o) => {
      names.push(String(o?.spec?.name));
      return { cancel: () => undefined, promise: Promise.resolve({ path: `/x/_export/${o?.spec?.name}` }) };
    }) as typeof runExport;
    expect(await exportFrame(page, { format: "png" }, run)).toBe(`/x/_export/${want}/frame_00001.png`);
    expect(names).toEqual([want]);
  });
});
