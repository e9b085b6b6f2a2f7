// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ActionEntry } from "./native/shell";
import { configureActionLog, detailText, flushActionLog, installKeyLog, keyLogDetail, logAction, setArea, type KeyLike } from "./actionlog";

let sent: ActionEntry[][];
let clock: number;

beforeEach(() => {
  vi.useFakeTimers();
  sent = [];
  clock = 1_000_000;
  configureActionLog({ push: (entries) => (sent.push(entries), Promise.resolve(entries.length)), now: () => clock });
});
afterEach(() => vi.useRealTimers());

const all = () => sent.flat();

describe("action log entries", () => {
  it("files entries under the current area, drops unknown kinds and bad names, and batches non-errors", async () => {
    setArea("canvas");
    expect(logAction(undefined, "ui", "area.switch", { to: "edit" })).not.toBeNull();
    expect(logAction("manage", "cmd", "manage.change")).not.toBeNull();
    expect(logAction(undefined, "chat", "area.switch")).toBeNull();
    expect(logAction(undefined, "ui", "Area.Switch")).toBeNull();
    expect(logAction(undefined, "ui", "ab")).toBeNull();
    setArea("nowhere"); // ignored
    await vi.advanceTimersByTimeAsync(1999);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(all()).toEqual([
      { t: clock, area: "canvas", kind: "ui", name: "area.switch", detail: "to=edit", ok: null },
      { t: clock, area: "manage", kind: "cmd", name: "manage.change", detail: null, ok: null },
    ]);
  });

  it("sends an error at once", async () => {
    logAction(undefined, "ui", "area.switch");
    logAction(undefined, "error", "error.unhandled", { type: "TypeError" }, false);
    await vi.advanceTimersByTimeAsync(0);
    expect(all().map((e) => [e.name, e.detail, e.ok])).toEqual([
      ["area.switch", null, null],
      ["error.unhandled", "type=TypeError", false],
    ]);
  });

  it("counts repeats within 1.5 s, on the waiting entry or as a counted entry after a send", async () => {
    logAction(undefined, "key", "key.press", { code: "KeyS", ctrl: true });
    clock += 1000;
    logAction(undefined, "key", "key.press", { code: "KeyS", ctrl: true });
    clock += 1499;
    logAction(undefined, "key", "key.press", { code: "KeyS", ctrl: true });
    await flushActionLog();
    clock += 500;
    logAction(undefined, "key", "key.press", { code: "KeyS", ctrl: true });
    clock += 1500;
    logAction(undefined, "key", "key.press", { code: "KeyS", ctrl: true });
    await flushActionLog();
    expect(all().map((e) => e.detail)).toEqual(["code=KeyS ctrl=true x=3", "code=KeyS ctrl=true x=4", "code=KeyS ctrl=true"]);
  });

  it("splits a long queue into small batches and survives a failing sender", async () => {
    let calls = 0;
    configureActionLog({
      push: () => {
        calls += 1;
        if (calls === 1) throw new Error("bridge gone");
        return Promise.reject(new Error("refused"));
      },
      now: () => clock,
    });
    for (let i = 0; i < 45; i++) logAction(undefined, "ui", "area.switch", { n: i });
    await expect(flushActionLog()).resolves.toBeUndefined();
    expect(calls).toBe(3);
  });

  it.each([
    [{ to: "edit", n: 3, on: true, off: false }, "to=edit n=3 on=true off=false"],
    [{ path: "C:\\Users\\me", text: "с пробелом", code: "KeyA" }, "code=KeyA"],
    [{ errorType: "x", Bad: "y" }, "error_type=x"],
    [{ a: null, b: undefined, c: Number.NaN }, ""],
    [Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`k${i}`, i])), "k0=0 k1=1 k2=2 k3=3 k4=4 k5=5 k6=6"],
  ])("detail %j reads %j", (detail, text) => {
    expect(detailText(detail)).toBe(text);
  });
});

describe("key-press logging", () => {
  const input = document.createElement("input");
  const div = document.createElement("div");
  const key = (code: string, mods: Partial<KeyLike> = {}): KeyLike => ({
    code,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    target: div,
    ...mods,
  });

  it.each<[string, KeyLike, Record<string, unknown> | null]>([
    ["a plain letter", key("KeyA"), null],
    ["Ctrl+S", key("KeyS", { ctrlKey: true }), { code: "KeyS", ctrl: true }],
    ["Cmd+Shift+Z counts as ctrl", key("KeyZ", { metaKey: true, shiftKey: true }), { code: "KeyZ", ctrl: true, shift: true }],
    ["Alt+1", key("Digit1", { altKey: true }), { code: "Digit1", alt: true }],
    ["Escape", key("Escape"), { code: "Escape" }],
    ["Delete", key("Delete"), { code: "Delete" }],
    ["F5", key("F5"), { code: "F5" }],
    ["Shift+F12", key("F12", { shiftKey: true }), { code: "F12", shift: true }],
    ["Enter alone", key("Enter"), null],
    ["Shift+A", key("KeyA", { shiftKey: true }), null],
    ["Escape in a text field", key("Escape", { target: input }), null],
    ["Ctrl+B in a text field", key("KeyB", { ctrlKey: true, target: input }), { code: "KeyB", ctrl: true }],
    ["Ctrl alone", key("ControlLeft", { ctrlKey: true }), null],
    ["Ctrl+Numpad1", key("Numpad1", { ctrlKey: true }), { code: "Numpad1", ctrl: true }],
    ["Ctrl+Comma", key("Comma", { ctrlKey: true }), { code: "Comma", ctrl: true }],
    ["Ctrl+ArrowLeft", key("ArrowLeft", { ctrlKey: true }), { code: "ArrowLeft", ctrl: true }],
    ["Ctrl+media key", key("MediaPlayPause", { ctrlKey: true }), null],
  ])("%s", (_, event, detail) => {
    expect(keyLogDetail(event)).toEqual(detail);
  });

  it("logs from the window in the capture phase, before a handler that stops the key", async () => {
    installKeyLog();
    installKeyLog();
    const box = document.createElement("div");
    document.body.append(box);
    box.addEventListener("keydown", (e) => e.stopPropagation());
    box.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyK", ctrlKey: true, bubbles: true }));
    await flushActionLog();
    expect(all()).toEqual([{ t: clock, area: "app", kind: "key", name: "key.press", detail: "code=KeyK ctrl=true", ok: null }]);
    box.remove();
  });
});

describe("diagnostic context", () => {
  it("merges the providers' finite numbers under well-formed names, rounded, and adds the window", async () => {
    const { collectContext, registerContext } = await import("./actionlog");
    const offCanvas = registerContext("canvas", () => ({ items: 12.6, layers_2: 3, Bad: 1, "a-b": 2, nan: Number.NaN, text: "x" }));
    const offOther = registerContext("notes", () => {
      throw new Error("broken provider");
    });
    expect(collectContext({ width: 1920, height: 1080, scale: 1.25 })).toEqual({
      items: 13,
      layers_2: 3,
      window: "2400x1350@125%",
    });
    const replaced = registerContext("canvas", () => ({ boards: 2 }));
    offCanvas(); // the name now holds another provider: it stays
    expect(collectContext({ width: 800, height: 600, scale: 1 })).toEqual({ boards: 2, window: "800x600@100%" });
    replaced();
    offOther();
    expect(collectContext({ width: 800, height: 600, scale: 2 })).toEqual({ window: "1600x1200@200%" });
  });

  it("hands over the pending entries before it asks for the snapshot", async () => {
    const { buildDiag } = await import("./actionlog");
    const bridge = await import("./native/shell");
    const order: string[] = [];
    configureActionLog({ push: (entries) => (order.push(`push:${entries.length}`), Promise.resolve(entries.length)), now: () => clock });
    const diag = vi.spyOn(bridge.actionLogApi, "diag").mockImplementation(async (area, context) => {
      order.push(`diag:${area}:${typeof context.window}`);
      return { area } as never;
    });
    setArea("review");
    logAction(undefined, "ui", "support.open");
    await buildDiag();
    expect(order).toEqual(["push:1", "diag:review:string"]);
    diag.mockRestore();
  });
});
