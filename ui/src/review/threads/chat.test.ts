import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createChatLoader, pollQuery, POLL_MS, type ChatState } from "./chat";

describe("poll schedule", () => {
  it.each([
    // index, max id, server time, query
    [0, 0, 500, { after: 0, changesSince: null }],
    [1, 9, 500, { after: 9, changesSince: 495 }],
    [3, 9, 500, { after: 9, changesSince: 495 }],
    [1, 9, null, { after: 9, changesSince: null }],
    [2, 9, null, { after: 9, changesSince: null }],
    [3, 9, null, { after: 0, changesSince: null }],
    [4, 9, null, { after: 9, changesSince: null }],
    [7, 9, null, { after: 0, changesSince: null }],
  ])("poll %i after id %i with server time %s", (index, maxId, time, want) => expect(pollQuery(index, maxId, time)).toEqual(want));
});

describe("chat loader", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup(answers: Array<Record<string, unknown> | Error>, visible = () => true) {
    const calls: Array<[number, number | null]> = [];
    const states: ChatState[] = [];
    const arrived: number[][] = [];
    let readAll = 0;
    const loader = createChatLoader({
      load: async (after, since) => {
        calls.push([after, since]);
        const next = answers.shift() ?? { messages: [] };
        if (next instanceof Error) throw next;
        return next;
      },
      visible,
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
      changed: (s) => states.push(s),
      peerArrived: (list) => arrived.push(list.map((m) => m.id)),
      readAll: () => (readAll += 1),
    });
    return { loader, calls, states, arrived, readAll: () => readAll };
  }

  const m = (id: number, from = "peer", extra: Record<string, unknown> = {}) => ({ id, from, text: `t${id}`, created_at: id, ...extra });

  it("asks for changes since the server time less 5 s once the service gives one", async () => {
    const { loader, calls, states } = setup([
      { messages: [m(1), m(2, "me")], server_time: 1000 },
      { messages: [m(2, "me", { deleted: true }), m(3)], server_time: 1015 },
    ]);
    await loader.start();
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(calls).toEqual([
      [0, null],
      [2, 995],
    ]);
    expect(states.at(-1)!.messages.map((x) => [x.id, x.deleted])).toEqual([
      [1, false],
      [2, true],
      [3, false],
    ]);
    loader.stop();
  });

  it("without a server time reloads everything on every fourth poll", async () => {
    const { loader, calls, states } = setup([{ messages: [m(1), m(2)] }, { messages: [m(3)] }, { messages: [] }, { messages: [m(1), m(3)] }]);
    await loader.start();
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    expect(calls).toEqual([
      [0, null],
      [2, null],
      [3, null],
      [0, null],
    ]);
    // The full reload started from nothing: message 2 is gone.
    expect(states.at(-1)!.messages.map((x) => x.id)).toEqual([1, 3]);
    loader.stop();
  });

  it("skips polls while hidden and keeps the messages on a failed load", async () => {
    let shown = false;
    const { loader, calls, states } = setup([{ messages: [m(1)] }, new Error("net"), { messages: [m(2)] }], () => shown);
    await loader.start();
    await vi.advanceTimersByTimeAsync(POLL_MS * 2);
    expect(calls).toHaveLength(1);
    shown = true;
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(states.at(-1)).toMatchObject({ messages: [{ id: 1 }], error: { code: "net" } });
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(states.at(-1)!.messages.map((x) => x.id)).toEqual([1, 2]);
    expect(states.at(-1)!.error).toBeNull();
    loader.stop();
  });

  it("tells of the other side's new messages after the first load and of everything read", async () => {
    const { loader, arrived, readAll } = setup([
      { messages: [m(1)], read_upto_me: 0 },
      { messages: [m(2, "me"), m(3)], read_upto_me: 3 },
    ]);
    await loader.start();
    await loader.now();
    expect(arrived).toEqual([[3]]);
    expect(readAll()).toBe(1);
    loader.stop();
  });

  it("runs one load at a time and follows it with the one asked for meanwhile", async () => {
    let release: (v: unknown) => void = () => undefined;
    const calls: number[] = [];
    const loader = createChatLoader({
      load: (after) => {
        calls.push(after);
        return calls.length === 1 ? new Promise((r) => (release = r)) : Promise.resolve({ messages: [] });
      },
      visible: () => true,
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
      changed: () => undefined,
    });
    const first = loader.start();
    void loader.now();
    void loader.full();
    expect(calls).toHaveLength(1);
    release({ messages: [m(4)] });
    await first;
    expect(calls).toEqual([0, 0]);
    loader.stop();
  });
});
