// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { CanvasArea, EditArea, NotesArea, resetWarmAreasForTests, ReviewArea, ThreeArea, warmAreas, whenIdle } from "./index";

afterEach(() => resetWarmAreasForTests());

const manual = () => {
  const jobs: (() => void)[] = [];
  const cancel = vi.fn();
  return { jobs, cancel, schedule: (job: () => void) => (jobs.push(job), cancel) };
};

describe("warmAreas", () => {
  it("warms edit, canvas, review and space board in order, once per run, each on its own", async () => {
    const order: string[] = [];
    const area = (name: string, warm: () => Promise<void>) => ({ areaName: name, warm: () => (order.push(name), warm()) });
    const areas = [
      area("edit", () => Promise.reject(new Error("offline"))),
      area("canvas", () => {
        throw new Error("cannot even start");
      }),
      area("review", () => Promise.resolve()),
    ];
    const s = manual();
    warmAreas(s.schedule, areas);
    expect(order).toEqual([]);
    s.jobs[0]!();
    expect(order).toEqual(["edit", "canvas", "review"]);
    // A remount of the root asks again: nothing more is scheduled.
    warmAreas(s.schedule, areas);
    expect(s.jobs).toHaveLength(1);
  });

  it("can be scheduled again when called off before it ran", () => {
    const s = manual();
    const cancel = warmAreas(s.schedule, []);
    cancel();
    expect(s.cancel).toHaveBeenCalledTimes(1);
    warmAreas(s.schedule, []);
    expect(s.jobs).toHaveLength(2);
  });

  it("by default warms the real lazy areas but not 3D", async () => {
    warmAreas((job) => (job(), () => undefined));
    // The real chunks are transformed on first import: the editor's takes a while on a loaded machine.
    await vi.waitFor(() => expect([NotesArea, EditArea, CanvasArea, ReviewArea].every((a) => a.ready)).toBe(true), { timeout: 80000 });
    expect(ThreeArea.ready).toBe(false);
  }, 90000);
});

describe("whenIdle", () => {
  it("uses the idle callback with a 3 s time-out where it exists", () => {
    const requestIdleCallback = vi.fn(() => 7);
    const cancelIdleCallback = vi.fn();
    const host = { requestIdleCallback, cancelIdleCallback } as unknown as Window;
    const job = vi.fn();
    const cancel = whenIdle(job, host);
    expect(requestIdleCallback).toHaveBeenCalledWith(expect.any(Function), { timeout: 3000 });
    cancel();
    expect(cancelIdleCallback).toHaveBeenCalledWith(7);
  });

  it("falls back to a 1.2 s timer", () => {
    vi.useFakeTimers();
    try {
      const host = { setTimeout, clearTimeout } as unknown as Window;
      const job = vi.fn();
      whenIdle(job, host);
      vi.advanceTimersByTime(1199);
      expect(job).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(job).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
