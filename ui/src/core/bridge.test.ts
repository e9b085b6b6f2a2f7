// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Bridge = typeof import("./bridge");
type Message = { cmd: string; args: string };

// A stand-in for the native side: the script-message handler answers with
// whatever `answer` returns, and `native.emit` acts like native evaluating
// its event hook.
function installNative(answer: (m: Message) => unknown, early: Array<[string, unknown]> = []) {
  const postMessage = vi.fn(async (m: Message) => answer(m));
  window.webkit = { messageHandlers: { qn: { postMessage } } };
  window.__QN__ = { automation: false, queue: [...early], onEvent: null };
  const qn = window.__QN__;
  return {
    postMessage,
    emit(name: string, payload: unknown) {
      if (qn.onEvent) qn.onEvent(name, payload);
      else qn.queue.push([name, payload]);
    },
  };
}

// The bridge keeps its listeners in module state: every test gets a fresh copy.
async function freshBridge(): Promise<Bridge> {
  vi.resetModules();
  return import("./bridge");
}

afterEach(() => {
  delete window.webkit;
  delete window.__QN__;
  delete window.__qnTest;
});

describe("invoke", () => {
  it.each([
    ["a value", { ok: true, value: { n: 1, s: "да" } }, { resolves: { n: 1, s: "да" } }],
    ["null", { ok: true, value: null }, { resolves: null }],
    ["false", { ok: true, value: false }, { resolves: false }],
    ["a string error, unchanged", { ok: false, error: "Command nope not found" }, { rejects: "Command nope not found" }],
    [
      "an object error, unchanged",
      { ok: false, error: { code: "gone", message: "x", http: 404, data: null } },
      { rejects: { code: "gone", message: "x", http: 404, data: null } },
    ],
  ])("hands on %s", async (_what, reply, outcome) => {
    installNative(() => reply);
    const { invoke } = await freshBridge();
    const call = invoke("some_cmd");
    if ("resolves" in outcome) await expect(call).resolves.toEqual(outcome.resolves);
    else await expect(call).rejects.toEqual(outcome.rejects);
  });

  it("stops a page that was left for a newer one: nothing more is sent, and an answer still on its way is not used", async () => {
    let answer: (v: unknown) => void = () => undefined;
    const native = installNative((m) => (m.cmd === "slow" ? new Promise((ok) => (answer = ok)) : { ok: true, value: 1 }));
    const { invoke, PAGE_LEFT } = await freshBridge();
    const slow = invoke("slow");
    // The window shows the new page's document from now on.
    const own = Object.getOwnPropertyDescriptor(window, "document");
    const next = document.implementation.createHTMLDocument("new");
    Object.defineProperty(window, "document", { configurable: true, get: () => next });
    try {
      await expect(invoke("job_ack", { key: "k" })).rejects.toThrow(`job_ack: ${PAGE_LEFT}`);
      answer({ ok: true, value: "the run's picture" });
      await expect(slow).rejects.toThrow(`slow: ${PAGE_LEFT}`);
      expect(native.postMessage.mock.calls.map(([m]) => m.cmd)).toEqual(["slow"]);
    } finally {
      if (own) Object.defineProperty(window, "document", own);
      else delete (window as { document?: Document }).document;
    }
    await expect(invoke("job_ack", { key: "k" })).resolves.toBe(1);
  });

  it("parses a reply given as JSON text, keeping the order of its members", async () => {
    installNative(() => '{"ok":true,"value":{"zeta":1,"alpha":2,"mid":3}}');
    const { invoke } = await freshBridge();
    const value = await invoke<Record<string, number>>("some_cmd");
    expect(Object.keys(value)).toEqual(["zeta", "alpha", "mid"]);
  });

  it.each([
    ["no envelope", "just text"],
    ["no ok member", { value: 1 }],
    ["ok not a boolean", { ok: "yes", value: 1 }],
    ["nothing", undefined],
  ])("rejects with an Error naming the command for a malformed reply (%s)", async (_what, reply) => {
    installNative(() => reply);
    const { invoke } = await freshBridge();
    await expect(invoke("some_cmd")).rejects.toThrow(/^some_cmd: malformed reply/);
  });

  it("sends the arguments as JSON text, and {} when there are none", async () => {
    const native = installNative(() => ({ ok: true, value: null }));
    const { invoke } = await freshBridge();
    await invoke("first", { objectId: "ё/1", n: 2.5, list: [true, null], nested: { a: "b" } });
    await invoke("second");
    expect(native.postMessage.mock.calls.map(([m]) => m)).toEqual([
      { cmd: "first", args: '{"objectId":"ё/1","n":2.5,"list":[true,null],"nested":{"a":"b"}}' },
      { cmd: "second", args: "{}" },
    ]);
  });

  it("refuses arguments that are not JSON without calling native", async () => {
    const native = installNative(() => ({ ok: true, value: null }));
    const { invoke } = await freshBridge();
    const loop: Record<string, unknown> = {};
    loop["self"] = loop;
    await expect(invoke("cmd_a", loop)).rejects.toThrow(/^cmd_a: arguments cannot be sent as JSON/);
    await expect(invoke("cmd_b", { big: 1n })).rejects.toThrow(/^cmd_b: arguments cannot be sent/);
    expect(native.postMessage).not.toHaveBeenCalled();
  });

  it("turns a failing message handler into an Error naming the command", async () => {
    installNative(() => {
      throw new Error("handler gone");
    });
    const { invoke } = await freshBridge();
    await expect(invoke("some_cmd")).rejects.toThrow("some_cmd: handler gone");
  });

  it("keeps concurrent replies apart", async () => {
    const pending = new Map<string, (v: unknown) => void>();
    const postMessage = vi.fn(
      (m: Message) => new Promise((resolve) => pending.set(m.cmd, resolve)),
    );
    window.webkit = { messageHandlers: { qn: { postMessage } } };
    const { invoke } = await freshBridge();
    const a = invoke("a");
    const b = invoke("b");
    pending.get("b")?.({ ok: true, value: "B" });
    pending.get("a")?.({ ok: false, error: "A failed" });
    await expect(b).resolves.toBe("B");
    await expect(a).rejects.toBe("A failed");
  });
});

describe("outside the program", () => {
  beforeEach(() => {
    vi.stubGlobal("fetch", vi.fn(() => new Promise(() => {})));
  });

  it.each([
    ["no webkit at all", () => {}],
    ["webkit without our handler", () => (window.webkit = { messageHandlers: {} })],
  ])("rejects at once with a clear Error (%s)", async (_what, setup) => {
    setup();
    const { invoke, invokeBinary, emit, NOT_IN_PROGRAM } = await freshBridge();
    // These would hang if the bridge waited for an answer.
    await expect(invoke("plugin:app|version")).rejects.toThrow(`plugin:app|version: ${NOT_IN_PROGRAM}`);
    await expect(invokeBinary("upload", new Uint8Array([1]))).rejects.toThrow(NOT_IN_PROGRAM);
    await expect(emit("x", 1)).rejects.toThrow(NOT_IN_PROGRAM);
    expect(fetch).not.toHaveBeenCalled();
  });

  it("still lets the page listen (nothing arrives, nothing breaks)", async () => {
    const { listen } = await freshBridge();
    const unlisten = await listen("tray-quick-add", () => {});
    expect(() => unlisten()).not.toThrow();
  });
});

describe("invokeBinary", () => {
  function stubFetch(response: () => Response) {
    const fetchMock = vi.fn(async (_url: string, _init: RequestInit) => response());
    vi.stubGlobal("fetch", fetchMock);
    return fetchMock;
  }
  const json = (body: unknown, type = "application/json") =>
    new Response(JSON.stringify(body), { status: 200, headers: { "Content-Type": type } });

  it("posts the bytes to ipc:// with the arguments and the caller's headers", async () => {
    installNative(() => null);
    const fetchMock = stubFetch(() => json({ ok: true, value: 7 }));
    const { invokeBinary } = await freshBridge();
    const bytes = new Uint8Array([0, 255, 10, 13]);

    const value = await invokeBinary(
      "plugin:fs|write chunk/1",
      bytes,
      { path: "/tmp/а б.bin", offset: 3 },
      { "Qn-Chunk": "2/5", "content-type": "text/plain" },
    );

    expect(value).toBe(7);
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe("ipc://localhost/plugin%3Afs%7Cwrite%20chunk%2F1");
    expect(init.method).toBe("POST");
    expect(init.body).toBe(bytes);
    const headers = new Headers(init.headers);
    // The caller cannot replace the bridge's own content type.
    expect(headers.get("Content-Type")).toBe("application/octet-stream");
    expect(headers.get("Qn-Chunk")).toBe("2/5");
    const qnArgs = headers.get("Qn-Args")!;
    expect(qnArgs).not.toMatch(/[^\x21-\x7e]/); // header-safe
    expect(JSON.parse(decodeURIComponent(qnArgs))).toEqual({ path: "/tmp/а б.bin", offset: 3 });
  });

  it("sends {} when there are no arguments", async () => {
    installNative(() => null);
    const fetchMock = stubFetch(() => json({ ok: true, value: null }));
    const { invokeBinary } = await freshBridge();
    await invokeBinary("cmd", new ArrayBuffer(2));
    expect(new Headers(fetchMock.mock.calls[0]![1].headers).get("Qn-Args")).toBe(encodeURIComponent("{}"));
  });

  it.each([
    ["a JSON value", () => json({ ok: true, value: [1, "x"] }), { resolves: [1, "x"] }],
    ["JSON with a charset", () => json({ ok: true, value: "ok" }, "application/json; charset=utf-8"), { resolves: "ok" }],
    ["a JSON error, unchanged", () => json({ ok: false, error: "disk full" }), { rejects: "disk full" }],
    [
      "raw bytes",
      () => new Response(new Uint8Array([9, 8, 7]), { headers: { "Content-Type": "application/octet-stream" } }),
      { resolves: new Uint8Array([9, 8, 7]) },
    ],
  ])("answers %s", async (_what, response, outcome) => {
    installNative(() => null);
    stubFetch(response);
    const { invokeBinary } = await freshBridge();
    const call = invokeBinary("cmd", new Uint8Array([1]));
    if ("resolves" in outcome) await expect(call).resolves.toEqual(outcome.resolves);
    else await expect(call).rejects.toEqual(outcome.rejects);
  });

  it.each([
    ["an HTTP failure", () => new Response("no such command", { status: 404 }), /^cmd: the native side answered HTTP 404: no such command$/],
    ["a body that is not JSON", () => new Response("<html>", { headers: { "Content-Type": "application/json" } }), /^cmd: malformed reply/],
    ["JSON without the envelope", () => json([1, 2]), /^cmd: malformed reply/],
  ])("rejects with an Error for %s", async (_what, response, message) => {
    installNative(() => null);
    stubFetch(response);
    const { invokeBinary } = await freshBridge();
    await expect(invokeBinary("cmd", new Uint8Array([1]))).rejects.toThrow(message);
  });

  it("turns a failed request into an Error naming the command", async () => {
    installNative(() => null);
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(new TypeError("Load failed"))));
    const { invokeBinary } = await freshBridge();
    await expect(invokeBinary("cmd", new Uint8Array([1]))).rejects.toThrow("cmd: Load failed");
  });
});

describe("large texts", () => {
  // A stand-in for the window's command scheme: keeps every request and
  // answers the last part of a call the way the native side would.
  function stubScheme(answer: (sent: { headers: Headers; body: string }) => Response) {
    const sent: Array<{ url: string; headers: Headers; body: string }> = [];
    const fetchMock = vi.fn(async (url: string, init: RequestInit) => {
      const headers = new Headers(init.headers);
      const body = init.body === null || init.body === undefined ? "" : String(init.body);
      sent.push({ url, headers, body });
      const part = headers.get("Qn-Part");
      if (part) {
        const [, index, count] = part.split(";");
        if (Number(index) < Number(count) - 1) return envelope({ ok: true, value: null });
      }
      return answer({ headers, body });
    });
    vi.stubGlobal("fetch", fetchMock);
    return sent;
  }
  const envelope = (body: unknown) => new Response(JSON.stringify(body), { headers: { "Content-Type": "application/json" } });
  const big = (n: number) => "ж😀x".repeat(Math.ceil(n / 4)).slice(0, n);

  it("sends small arguments as a script message and long ones as the body of one call", async () => {
    const native = installNative(() => ({ ok: true, value: "small" }));
    const sent = stubScheme(() => envelope({ ok: true, value: "large" }));
    const { invoke, LARGE_TEXT } = await freshBridge();
    await expect(invoke("cmd", { text: "a" })).resolves.toBe("small");
    const text = big(LARGE_TEXT);
    await expect(invoke("cmd", { text })).resolves.toBe("large");
    expect(native.postMessage).toHaveBeenCalledTimes(1);
    expect(sent).toHaveLength(1);
    expect(sent[0]!.url).toBe("ipc://localhost/cmd");
    expect(sent[0]!.headers.get("Qn-Body")).toBe("args");
    expect(sent[0]!.body).toBe(JSON.stringify({ text }));
  });

  it("sends a declared text argument as the body, the others in the header", async () => {
    installNative(() => ({ ok: true, value: null }));
    const sent = stubScheme(() => envelope({ ok: true, value: "saved" }));
    const { invokeWithText, LARGE_TEXT } = await freshBridge();
    const text = big(LARGE_TEXT + 1);
    await expect(invokeWithText("write", "json", text, { path: "/д", json: "ignored" })).resolves.toBe("saved");
    expect(sent[0]!.headers.get("Qn-Body")).toBe("text");
    expect(JSON.parse(decodeURIComponent(sent[0]!.headers.get("Qn-Args")!))).toEqual({ path: "/д" });
    expect(sent[0]!.body).toBe(text);
  });

  it("keeps a text with an unpaired surrogate in JSON, where it is escaped and the native reader refuses it", async () => {
    installNative(() => null);
    const sent = stubScheme(() => envelope({ ok: false, error: "unexpected end of hex escape at line 1 column 9" }));
    const { invokeWithText, LARGE_TEXT } = await freshBridge();
    const text = big(LARGE_TEXT) + "\uD800";
    await expect(invokeWithText("write", "json", text)).rejects.toMatch(/hex escape/);
    expect(sent[0]!.headers.get("Qn-Body")).toBe("args");
    expect(sent[0]!.body.endsWith('\\ud800"}')).toBe(true);
  });

  it("cuts a long body into parts that never split a surrogate pair, and the parts join to the text", async () => {
    installNative(() => null);
    const sent = stubScheme(() => envelope({ ok: true, value: 1 }));
    const { invokeWithText, BODY_PART } = await freshBridge();
    const pieces = ["{", "x".repeat(BODY_PART - 2), "😀😀", big(BODY_PART * 2), "}"];
    await invokeWithText("write", "json", pieces);
    const parts = sent.map((r) => r.headers.get("Qn-Part")!.split(";"));
    expect(new Set(parts.map((p) => p[0])).size).toBe(1);
    expect(parts.every((p) => Number(p[2]) === sent.length)).toBe(true);
    // The last part goes last; the others may go in any order.
    expect(Number(parts.at(-1)![1])).toBe(sent.length - 1);
    const byIndex = sent.map((r, i) => [Number(parts[i]![1]), r.body] as const).sort((a, b) => a[0] - b[0]);
    expect(byIndex.map(([i]) => i)).toEqual(sent.map((_, i) => i));
    expect(byIndex.map(([, body]) => body).join("")).toBe(pieces.join(""));
    for (const r of sent) expect(r.body.length).toBeLessThanOrEqual(BODY_PART);
    for (const r of sent) expect(/^[\uDC00-\uDFFF]|[\uD800-\uDBFF]$/.test(r.body)).toBe(false);
  });

  it("stops at a part the native side refuses", async () => {
    installNative(() => null);
    let calls = 0;
    vi.stubGlobal("fetch", vi.fn(async () => (++calls === 2 ? envelope({ ok: false, error: "out of order" }) : envelope({ ok: true, value: null }))));
    const { invokeWithText, BODY_PART } = await freshBridge();
    await expect(invokeWithText("write", "json", "x".repeat(BODY_PART * 3))).rejects.toBe("out of order");
    expect(calls).toBe(2);
  });

  it("keeps a few parts in flight and sends the last only once every other part is in", async () => {
    installNative(() => null);
    let open = 0;
    let most = 0;
    const answered = new Set<number>();
    const lastSeen: number[] = [];
    vi.stubGlobal("fetch", vi.fn(async (_url: string, init: RequestInit) => {
      const [, index, count] = new Headers(init.headers).get("Qn-Part")!.split(";").map(Number);
      if (index === count! - 1) {
        lastSeen.push(answered.size);
        return envelope({ ok: true, value: "done" });
      }
      open += 1;
      most = Math.max(most, open);
      // Answers come back out of order, later parts sooner.
      await new Promise((r) => setTimeout(r, 10 + 3 * ((count! - index!) % 3)));
      open -= 1;
      answered.add(index!);
      return envelope({ ok: true, value: null });
    }));
    const { invokeWithText, BODY_PART, PARTS_IN_FLIGHT } = await freshBridge();
    await expect(invokeWithText("write", "json", "x".repeat(BODY_PART * 9))).resolves.toBe("done");
    expect(most).toBe(PARTS_IN_FLIGHT);
    expect(lastSeen).toEqual([8]);
  });

  it("sends no further part and never the last after a refusal, and waits for those on their way", async () => {
    installNative(() => null);
    const { invokeWithText, BODY_PART, PARTS_IN_FLIGHT } = await freshBridge();
    const sent: number[] = [];
    const events: string[] = [];
    let allOut = () => {};
    const out = new Promise<void>((resolve) => (allOut = resolve));
    let refuse = () => {};
    const refusedOnce = new Promise<void>((resolve) => (refuse = resolve));
    vi.stubGlobal("fetch", vi.fn(async (_url: string, init: RequestInit) => {
      const index = Number(new Headers(init.headers).get("Qn-Part")!.split(";")[1]);
      sent.push(index);
      if (sent.length === PARTS_IN_FLIGHT) allOut();
      if (index === 1) {
        await out;
        events.push("refused");
        refuse();
        return envelope({ ok: false, error: "no room" });
      }
      await refusedOnce;
      await new Promise((r) => setTimeout(r, 5));
      events.push("answered");
      return envelope({ ok: true, value: null });
    }));
    await expect(invokeWithText("write", "json", "x".repeat(BODY_PART * 9))).rejects.toBe("no room");
    events.push("told");
    expect(sent).toHaveLength(PARTS_IN_FLIGHT);
    expect(sent).not.toContain(9);
    expect(events).toEqual(["refused", ...Array(PARTS_IN_FLIGHT - 1).fill("answered"), "told"]);
  });

  // The window's scheme as the native side keeps bodies in parts: parts with
  // an unknown count are held, the counted one completes the body, a count
  // of 0 drops it. `refuse` may turn a part down.
  function stubAssembly(options: { refuse?: (index: number) => boolean; delayMs?: number } = {}) {
    const held = new Map<string, Map<number, string>>();
    const log = { bodies: [] as string[], abandoned: 0, parts: [] as Array<{ index: number; count: string; open: number }>, most: 0 };
    let open = 0;
    vi.stubGlobal("fetch", vi.fn(async (_url: string, init: RequestInit) => {
      const headers = new Headers(init.headers);
      const body = init.body === null || init.body === undefined ? "" : String(init.body);
      const part = headers.get("Qn-Part");
      if (!part) {
        log.bodies.push(body);
        return envelope({ ok: true, value: "whole" });
      }
      const [call, at, count] = part.split(";") as [string, string, string];
      const index = Number(at);
      if (count === "0") {
        held.delete(call);
        log.abandoned += 1;
        return envelope({ ok: false, error: "the call's body was abandoned" });
      }
      log.parts.push({ index, count, open });
      const own = held.get(call) ?? new Map<number, string>();
      held.set(call, own);
      if (count !== "*") {
        own.set(index, body);
        if (own.size !== Number(count)) return envelope({ ok: false, error: "incomplete" });
        held.delete(call);
        log.bodies.push([...own.keys()].sort((a, b) => a - b).map((k) => own.get(k)).join(""));
        return envelope({ ok: true, value: "assembled" });
      }
      open += 1;
      log.most = Math.max(log.most, open);
      await new Promise((r) => setTimeout(r, options.delayMs ?? 2));
      open -= 1;
      if (options.refuse?.(index)) {
        held.delete(call);
        return envelope({ ok: false, error: "no room" });
      }
      own.set(index, body);
      return envelope({ ok: true, value: null });
    }));
    return { log, held };
  }

  async function* batches(list: string[][], made: { n: number }, fail?: Error) {
    for (const batch of list) {
      await new Promise((r) => setTimeout(r, 3));
      made.n += 1;
      yield batch;
    }
    if (fail) throw fail;
  }

  it("sends a text still being made as its parts fill, and the body put together is the text", async () => {
    installNative(() => null);
    const { log, held } = stubAssembly();
    const { invokeWithTextStream, BODY_PART, PARTS_IN_FLIGHT } = await freshBridge();
    const list = Array.from({ length: 12 }, (_, i) => [`${i}:`, big(BODY_PART / 2 + 7 * i), "😀", "x".repeat(i)]);
    const made = { n: 0 };
    const madeAtFirstPart = vi.fn();
    const source = batches(list, made);
    const watched = {
      async *[Symbol.asyncIterator]() {
        for await (const batch of source) {
          if (log.parts.length > 0) madeAtFirstPart(made.n);
          yield batch;
        }
      },
    };
    await expect(invokeWithTextStream("write", "json", watched, { path: "/д" })).resolves.toBe("assembled");
    expect(log.bodies).toEqual([list.flat().join("")]);
    expect(madeAtFirstPart).toHaveBeenCalled();
    expect(madeAtFirstPart.mock.calls[0]![0]).toBeLessThan(list.length);
    expect(log.most).toBeLessThanOrEqual(PARTS_IN_FLIGHT);
    const last = log.parts.at(-1)!;
    expect(last.count).toBe(String(log.parts.length));
    expect(last.open).toBe(0);
    expect(log.parts.slice(0, -1).every((p) => p.count === "*")).toBe(true);
    expect(held.size).toBe(0);
  });

  it("sends a short text still being made as an argument, and one within a part as one plain body", async () => {
    const native = installNative(() => ({ ok: true, value: "small" }));
    const { log } = stubAssembly();
    const { invokeWithTextStream, LARGE_TEXT } = await freshBridge();
    await expect(invokeWithTextStream("write", "json", batches([["{", "\"a\":1", "}"]], { n: 0 }))).resolves.toBe("small");
    expect(JSON.parse(native.postMessage.mock.calls[0]![0].args)).toEqual({ json: '{"a":1}' });
    const text = big(LARGE_TEXT + 10);
    await expect(invokeWithTextStream("write", "json", batches([[text.slice(0, 9)], [text.slice(9)]], { n: 0 }))).resolves.toBe("whole");
    expect(log.bodies).toEqual([text]);
    expect(log.parts).toEqual([]);
  });

  it.each<[string, { fail: boolean; refuse?: (index: number) => boolean }, string]>([
    ["the text fails while it is being made", { fail: true }, "the record cannot be written"],
    ["the native side refuses a part", { fail: false, refuse: (i) => i === 2 }, "no room"],
  ])("stops when %s: the parts on their way are waited for, the body is dropped and never completed, the failure is told", async (_what, how, why) => {
    installNative(() => null);
    const { log, held } = stubAssembly({ ...(how.refuse ? { refuse: how.refuse } : {}), delayMs: 4 });
    const { invokeWithTextStream, BODY_PART } = await freshBridge();
    const list = Array.from({ length: 10 }, () => [big(BODY_PART)]);
    const made = { n: 0 };
    const failing = how.fail ? new Error(why) : undefined;
    const outcome = invokeWithTextStream("write", "json", batches(how.fail ? list.slice(0, 5) : list, made, failing));
    await expect(outcome).rejects.toSatisfy((e: unknown) => (e instanceof Error ? e.message : e) === why);
    expect(log.bodies).toEqual([]);
    expect(log.parts.every((p) => p.count === "*")).toBe(true);
    expect(log.abandoned).toBe(1);
    expect(held.size).toBe(0);
    if (how.refuse) expect(made.n).toBeLessThan(list.length);
  });

  it("puts together, from a document's serialised records sent as they are made, the very text JSON.stringify writes", async () => {
    installNative(() => null);
    const { log } = stubAssembly({ delayMs: 0 });
    const { invokeWithTextStream, BODY_PART } = await freshBridge();
    const { documentPieces, documentStream, newTextCache } = await import("./store/serialize");
    const note = (i: number) => ({ id: `n${i}`, title: `Холст ${i}`, tabs: [{ id: `tab${i}`, content: JSON.stringify({ items: Array.from({ length: 900 }, (_, k) => ({ k, s: "ж😀\"\n" })) }) }] });
    const tasks = Array.from({ length: 300 }, (_, i) => ({ id: `t${i}`, title: `Задача ${i} 😀`, gone: undefined, log: [{ text: "съешь же ещё" }] }));
    const doc: Record<string, unknown> = { schemaVersion: 19, tasks, notes: Array.from({ length: Math.ceil((3 * BODY_PART) / 20000) }, (_, i) => note(i)), settings: { theme: "dark", n: NaN }, skip: undefined };
    const cache = newTextCache();
    const old = (await documentPieces(doc, newTextCache())).join("");
    expect(old).toBe(JSON.stringify(doc));
    for (const next of [doc, { ...doc, tasks: tasks.map((t, i) => (i === 150 ? { ...t, title: "Правка" } : t)) }]) {
      log.bodies.length = 0;
      log.parts.length = 0;
      await expect(invokeWithTextStream("write", "json", documentStream(next, cache, 0))).resolves.toBe("assembled");
      expect(log.bodies).toEqual([JSON.stringify(next)]);
      expect(log.parts.length).toBeGreaterThan(3);
    }
  });

  it("frames a map of texts and reads framed answers back", async () => {
    installNative(() => null);
    const texts = { "a-1.json": big(70000), "d-2.json": "", "1": "ж\n😀" };
    const sent = stubScheme(({ body }) =>
      new Response(body, { headers: { "Content-Type": "application/x-qn-texts; charset=utf-8" } }),
    );
    const { invokeWithTexts, unframeTexts } = await freshBridge();
    const back = await invokeWithTexts<Record<string, string>>("split_write", "parts", texts, { index: "i" });
    expect(sent[0]!.headers.get("Qn-Body")).toBe("texts");
    expect(back).toEqual(texts);
    expect(() => unframeTexts('[["a",5]]\nab')).toThrow();
  });

  it.each([
    ["a text", () => new Response("текст\u0000", { headers: { "Content-Type": "text/plain; charset=utf-8" } }), "текст\u0000"],
    ["null", () => envelope({ ok: true, value: null }), null],
  ])("asks for a text answer as the body and takes %s", async (_what, response, expected) => {
    installNative(() => null);
    const sent = stubScheme(response);
    const { invokeForText } = await freshBridge();
    await expect(invokeForText("read_kestrix_json")).resolves.toEqual(expected);
    expect(sent[0]!.headers.get("Qn-Reply")).toBe("text");
    expect(sent[0]!.headers.get("Qn-Body")).toBe("args");
    expect(sent[0]!.body).toBe("{}");
  });

  it("sends a Blob's bytes, not the Blob, and lets no caller mark a binary body", async () => {
    installNative(() => null);
    const bodies: unknown[] = [];
    const heads: Headers[] = [];
    vi.stubGlobal("fetch", vi.fn(async (_u: string, init: RequestInit) => {
      bodies.push(init.body);
      heads.push(new Headers(init.headers));
      return envelope({ ok: true, value: null });
    }));
    const { invokeBinary } = await freshBridge();
    await invokeBinary("upload", new Blob([new Uint8Array([1, 2, 3])]), {}, { "Qn-Body": "text", "Qn-Part": "x;0;2" });
    expect(bodies[0]).toBeInstanceOf(ArrayBuffer);
    expect(heads[0]!.get("Qn-Body")).toBeNull();
    expect(heads[0]!.get("Qn-Part")).toBeNull();
  });
});

describe("events", () => {
  it("delivers events that native queued before the first listen, to every listener of that turn", async () => {
    const native = installNative(() => null, [
      ["qnproject-open", { paths: ["/a"] }],
      ["tray-quick-add", null],
      ["qnproject-open", { paths: ["/b"] }],
    ]);
    const { listen } = await freshBridge();
    const projects: unknown[] = [];
    const quick: unknown[] = [];
    // Registered in the same turn, the way one mount registers its listeners.
    const both = Promise.all([
      listen("qnproject-open", (e) => projects.push(e.payload)),
      listen("tray-quick-add", (e) => quick.push(e)),
    ]);
    await both;
    expect(projects).toEqual([{ paths: ["/a"] }, { paths: ["/b"] }]);
    expect(quick).toEqual([{ event: "tray-quick-add", id: expect.any(Number), payload: null }]);
    expect(window.__QN__!.queue).toEqual([]);

    native.emit("qnproject-open", { paths: ["/c"] });
    expect(projects).toEqual([{ paths: ["/a"] }, { paths: ["/b"] }, { paths: ["/c"] }]);
  });

  it("stops delivery after unlisten, for that listener only", async () => {
    const native = installNative(() => null);
    const { listen } = await freshBridge();
    const a: unknown[] = [];
    const b: unknown[] = [];
    const stopA = await listen("tick", (e) => a.push(e.payload));
    await listen("tick", (e) => b.push(e.payload));

    native.emit("tick", 1);
    stopA();
    stopA(); // a second call changes nothing
    native.emit("tick", 2);
    native.emit("other", 3);

    expect(a).toEqual([1]);
    expect(b).toEqual([1, 2]);
  });

  it("keeps delivering when a listener throws or unlistens during delivery", async () => {
    const native = installNative(() => null);
    const { listen } = await freshBridge();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    let stopSelf: () => void = () => {};
    stopSelf = await listen("e", () => {
      seen.push("once");
      stopSelf();
    });
    await listen("e", () => {
      throw new Error("bad listener");
    });
    await listen("e", (ev) => seen.push(`last:${String(ev.payload)}`));

    native.emit("e", 1);
    native.emit("e", 2);

    expect(seen).toEqual(["once", "last:1", "last:2"]);
    expect(error).toHaveBeenCalledTimes(2);
  });

  it("emit asks native to send the event, which comes back to listeners", async () => {
    const native = installNative((m) => {
      if (m.cmd === "plugin:event|emit") {
        const { event, payload } = JSON.parse(m.args) as { event: string; payload?: unknown };
        setTimeout(() => native.emit(event, payload ?? null), 0);
      }
      return { ok: true, value: null };
    });
    const { listen, emit } = await freshBridge();
    const got = new Promise((resolve) => void listen("qn-ping", (e) => resolve(e.payload)));
    await emit("qn-ping", { n: 1 });
    await expect(got).resolves.toEqual({ n: 1 });
    expect(native.postMessage).toHaveBeenCalledWith({
      cmd: "plugin:event|emit",
      args: '{"event":"qn-ping","payload":{"n":1}}',
    });
    await emit("bare");
    expect(native.postMessage).toHaveBeenLastCalledWith({ cmd: "plugin:event|emit", args: '{"event":"bare"}' });
  });
});

describe("automation handle", () => {
  it.each([
    ["automation on", true, true],
    ["automation off", false, false],
    ["automation not a boolean", "true", false],
    ["no bootstrap object", undefined, false],
  ])("%s", async (_what, automation, exposed) => {
    installNative(() => ({ ok: true, value: "1.0.0" }));
    if (automation === undefined) delete window.__QN__;
    else (window.__QN__ as { automation: unknown }).automation = automation;
    const bridge = await freshBridge();

    bridge.initBridge();

    expect(bridge.isAutomation()).toBe(exposed);
    if (!exposed) {
      expect(window.__qnTest).toBeUndefined();
      return;
    }
    expect(window.__qnTest).toEqual({ invoke: bridge.invoke, listen: bridge.listen, browserDialogs: [] });
    await expect(window.__qnTest!.invoke("plugin:app|version")).resolves.toBe("1.0.0");
  });

  it("under test a browser dialog is recorded and thrown, never shown", async () => {
    const bridge = await freshBridge();
    const target = { alert: vi.fn(), confirm: vi.fn(), prompt: vi.fn() } as unknown as Pick<Window, "alert" | "confirm" | "prompt">;
    const seen: string[] = [];
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    bridge.guardBrowserDialogs(target, seen);
    expect(() => target.alert("Не вышло")).toThrow(/window\.alert is not for this interface: Не вышло/);
    expect(() => target.confirm("Удалить?")).toThrow();
    expect(() => target.prompt()).toThrow();
    expect(seen).toEqual(["alert: Не вышло", "confirm: Удалить?", "prompt: "]);
    quiet.mockRestore();
  });
});
