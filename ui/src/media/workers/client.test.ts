import { describe, expect, it, vi } from "vitest";
import { workerClient } from "./client";

type Msg = { id: number; v?: string };

// A worker that keeps what it was sent and answers only when told.
function fakeWorker() {
  const w = {
    sent: [] as Msg[],
    terminated: false,
    onmessage: null as ((e: MessageEvent<Msg>) => void) | null,
    onerror: null as (() => void) | null,
    onmessageerror: null as (() => void) | null,
    postMessage(m: Msg) {
      w.sent.push(m);
    },
    terminate() {
      w.terminated = true;
    },
    answer(m: Msg) {
      w.onmessage?.({ data: m } as MessageEvent<Msg>);
    },
  };
  return w;
}

function setup() {
  const w = fakeWorker();
  const make = vi.fn(() => w as unknown as Worker);
  return { w, make, client: workerClient<Msg, Msg>(make, (a) => a.id) };
}

describe("workerClient", () => {
  it("answers each request by its id, whatever the order of the answers", async () => {
    const { w, make, client } = setup();
    const a = client.request({ id: 1 }, 1);
    const b = client.request({ id: 2 }, 2);
    w.answer({ id: 2, v: "two" });
    w.answer({ id: 1, v: "one" });
    expect(await Promise.all([a, b])).toEqual([{ id: 1, v: "one" }, { id: 2, v: "two" }]);
    expect(make).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["terminated", (c: ReturnType<typeof setup>) => expect(c.client.terminate()).toBe(2)],
    ["failing", (c: ReturnType<typeof setup>) => c.w.onerror?.()],
    ["sent an unreadable message", (c: ReturnType<typeof setup>) => c.w.onmessageerror?.()],
  ])("a worker %s midway answers every waiting request null and no later one reaches it", async (_, stop) => {
    const c = setup();
    const waiting = [1, 2, 3].map((id) => c.client.request({ id }, id));
    c.w.answer({ id: 2, v: "two" });
    stop(c);
    expect(await Promise.all(waiting)).toEqual([null, { id: 2, v: "two" }, null]);
    expect(c.w.terminated).toBe(true);
    expect(c.client.disabled).toBe(true);
    expect(await c.client.request({ id: 4 }, 4)).toBeNull();
    c.client.post({ id: 5 });
    expect(c.w.sent.map((m) => m.id)).toEqual([1, 2, 3]);
    expect(c.make).toHaveBeenCalledTimes(1);
    // A late answer from the stopped worker changes nothing.
    c.w.answer({ id: 1, v: "late" });
    expect(c.client.terminate()).toBe(0);
  });

  it("a worker that cannot start answers null", async () => {
    const client = workerClient<Msg, Msg>(() => {
      throw new Error("no workers");
    }, (a) => a.id);
    expect(await client.request({ id: 1 }, 1)).toBeNull();
    expect(client.disabled).toBe(true);
  });

  it("requests sharing an id all get the one answer, and the worker is asked once", async () => {
    const { w, client } = setup();
    const both = [client.request({ id: 7, v: "a" }, 7), client.request({ id: 7, v: "a" }, 7)];
    expect(w.sent).toHaveLength(1);
    w.answer({ id: 7, v: "seven" });
    expect(await Promise.all(both)).toEqual([{ id: 7, v: "seven" }, { id: 7, v: "seven" }]);
  });

  it("a message the worker cannot take answers that request null and leaves the worker on", async () => {
    const { w, client } = setup();
    const post = w.postMessage;
    w.postMessage = () => {
      throw new DOMException("could not be cloned", "DataCloneError");
    };
    expect(await client.request({ id: 1 }, 1)).toBeNull();
    expect(() => client.post({ id: 2 })).not.toThrow();
    w.postMessage = post;
    const next = client.request({ id: 3 }, 3);
    w.answer({ id: 3, v: "three" });
    expect(await next).toEqual({ id: 3, v: "three" });
    expect(client.disabled).toBe(false);
    expect(client.terminate()).toBe(0);
  });
});
