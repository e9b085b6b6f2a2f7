// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { blockedKey } from "./guards";

const k = (code: string, mods: { ctrl?: boolean; meta?: boolean; alt?: boolean } = {}) => ({
  code,
  key: code.startsWith("Key") ? code.slice(3).toLowerCase() : code,
  ctrlKey: mods.ctrl === true,
  metaKey: mods.meta === true,
  altKey: mods.alt === true,
});

describe("browser keys the page swallows", () => {
  it.each([
    ["Ctrl+J", k("KeyJ", { ctrl: true }), false, false, true],
    ["Ctrl+Alt+J", k("KeyJ", { ctrl: true, alt: true }), false, false, false],
    ["Ctrl+U", k("KeyU", { ctrl: true }), false, false, true],
    ["Cmd+U on Mac", k("KeyU", { meta: true }), true, false, true],
    ["Ctrl+H on Windows", k("KeyH", { ctrl: true }), false, false, true],
    ["Ctrl+H on Mac", k("KeyH", { ctrl: true }), true, false, false],
    ["F5 in a release build", k("F5"), false, true, true],
    ["F5 while developing", k("F5"), false, false, false],
    ["Ctrl+R in a release build", k("KeyR", { ctrl: true }), false, true, true],
    ["Ctrl+R on Mac (Cmd+R is the reload there)", k("KeyR", { ctrl: true }), true, true, false],
    ["Ctrl+C", k("KeyC", { ctrl: true }), false, true, false],
  ])("%s", (_, event, mac, release, blocked) => {
    expect(blockedKey(event, mac, release)).toBe(blocked);
  });
});

describe("frame guards", () => {
  it("install once in order, send one crash report per run and log every error", async () => {
    const { installFrameGuards, recentErrors } = await import("./guards");
    const { configureActionLog, flushActionLog } = await import("../../core/actionlog");
    const pushed: unknown[] = [];
    configureActionLog({ push: async (entries) => void pushed.push(...entries) });
    const steps: string[] = [];
    const add = vi.spyOn(window, "addEventListener");
    const after = () => add.mock.calls.length;
    const crashes: Array<[string, string]> = [];
    let bench = 0;
    const options = {
      mac: false,
      release: true,
      reportCrash: (type: string, message: string) => void crashes.push([type, message]),
      keyLog: () => void steps.push(`keylog after ${after()}`),
      aeKeys: () => void steps.push(`ae after ${after()} on ${document.documentElement.dataset.platform}`),
      benchOn: async () => true,
      installBench: async () => void (bench += 1),
    };
    installFrameGuards(options);
    installFrameGuards(options);
    const order = add.mock.calls.map((c) => String(c[0]));
    add.mockRestore();
    expect(order).toEqual(["error", "unhandledrejection", "dragenter", "dragover", "drop", "keydown", "contextmenu", "keydown"]);
    // The key log right after error capture; the command keys after the key guard.
    expect(steps).toEqual(["keylog after 2", "ae after 6 on win"]);
    await new Promise((r) => setTimeout(r, 0));
    expect(bench).toBe(1);

    window.dispatchEvent(new ErrorEvent("error", { error: new TypeError("first") }));
    const rejection = new Event("unhandledrejection");
    Object.defineProperty(rejection, "reason", { value: "rkn_pending: held" });
    window.dispatchEvent(rejection);
    const second = new Event("unhandledrejection");
    Object.defineProperty(second, "reason", { value: new RangeError("second") });
    window.dispatchEvent(second);
    await flushActionLog();

    expect(crashes).toHaveLength(1);
    expect(crashes[0]?.[0]).toBe("unhandled_exception");
    expect(crashes[0]?.[1]).toMatch(/^TypeError: first /);
    expect(recentErrors()).toHaveLength(2);
    expect(recentErrors()[1]).toMatch(/^\d\d:\d\d:\d\d unhandled_rejection: RangeError: second/);
    expect(pushed).toMatchObject([
      { kind: "error", name: "error.unhandled", detail: "type=TypeError", ok: false },
      { kind: "error", name: "error.rejection", detail: "type=RangeError", ok: false },
    ]);
  });
});
