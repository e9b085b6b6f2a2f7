import { describe, expect, it, vi } from "vitest";
import type { EventHandler } from "../../core/bridge";
import { installReactions, pendingPaths } from "./reactions";
import { requestDropPaths } from "./dropPaths";

function fakeEvents() {
  const handlers = new Map<string, EventHandler<unknown>>();
  const removed: string[] = [];
  const listen = <T,>(name: string, h: EventHandler<T>) => {
    handlers.set(name, h as EventHandler<unknown>);
    return Promise.resolve(() => void removed.push(name));
  };
  const fire = (name: string, payload: unknown = null) => handlers.get(name)?.({ event: name, id: 1, payload });
  return { listen, fire, removed };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("native reactions", () => {
  it.each([
    [["/a.qnproject", "", 3, "/b.qnd"], ["/a.qnproject", "/b.qnd"]],
    ["/one.qnd", ["/one.qnd"]],
    [null, []],
  ])("reads the pending list %j", (value, paths) => {
    expect(pendingPaths(value)).toEqual(paths);
  });

  it("opens pending files at start and on each hand-over; a failing file does not stop the next", async () => {
    const ev = fakeEvents();
    const lists = [["/start.qnd"], ["/bad.qnd", "/good.qnd"]];
    const opened: string[] = [];
    const notes: string[] = [];
    const quick = vi.fn();
    const off = installReactions({
      listen: ev.listen,
      pending: () => Promise.resolve(lists.shift() ?? []),
      openPath: async (p) => {
        if (p.includes("bad")) throw new Error("x".repeat(200));
        opened.push(p);
      },
      openQuickAdd: quick,
      note: (t) => notes.push(t),
    });
    await settle();
    ev.fire("qnproject-open");
    ev.fire("tray-quick-add");
    await settle();
    expect(opened).toEqual(["/start.qnd", "/good.qnd"]);
    expect(notes).toEqual([`Не открылось: ${"x".repeat(90)}`]);
    expect(quick).toHaveBeenCalledOnce();
    off();
    expect(ev.removed.sort()).toEqual(["qnproject-open", "tray-quick-add"]);
    ev.fire("tray-quick-add");
    expect(quick).toHaveBeenCalledOnce();
  });

  it("a failed pending call is ignored", async () => {
    const ev = fakeEvents();
    const openPath = vi.fn(() => Promise.resolve());
    installReactions({ listen: ev.listen, pending: () => Promise.reject(new Error("down")), openPath, openQuickAdd: vi.fn(), note: vi.fn() });
    await settle();
    expect(openPath).not.toHaveBeenCalled();
  });
});

describe("drop paths", () => {
  it("answers with the paths of its own request only, and null on a short list or no answer", async () => {
    vi.useFakeTimers();
    try {
      const ev = fakeEvents();
      const posted: string[] = [];
      const post = (m: { message: string }) => void posted.push(m.message.slice("qn-drop-paths:".length));
      const got = requestDropPaths(["a.qnproject"], { listen: ev.listen, post });
      await vi.advanceTimersByTimeAsync(0);
      ev.fire("qn-drop-paths", { id: "other", paths: ["/x"] });
      ev.fire("qn-drop-paths", { id: posted[0], paths: ["/home/a.qnproject"] });
      expect(await got).toEqual(["/home/a.qnproject"]);

      const short = requestDropPaths(["a", "b"], { listen: ev.listen, post });
      await vi.advanceTimersByTimeAsync(0);
      ev.fire("qn-drop-paths", { id: posted[1], paths: ["/a"] });
      expect(await short).toBeNull();

      const late = requestDropPaths(["a"], { listen: ev.listen, post });
      await vi.advanceTimersByTimeAsync(1500);
      expect(await late).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
