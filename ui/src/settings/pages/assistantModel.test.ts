import { describe, expect, it, vi } from "vitest";
import { ctxOf, findServer, idleOf, toneOf } from "./assistantModel";

describe("Найти", () => {
  it("knocks in the fixed order and stops at the first address that answers ok", async () => {
    const probe = vi.fn(async (url: string) => ({ ok: !url.includes(":8080"), models: ["m"], error: "" }));
    expect(await findServer(probe)).toEqual({ url: "http://127.0.0.1:11434/v1", result: { ok: true, models: ["m"], error: "" } });
    expect(probe.mock.calls.map(([u]) => u)).toEqual(["http://127.0.0.1:8080", "http://127.0.0.1:11434/v1"]);
  });

  it("answers nothing when no address answers, a failed probe included", async () => {
    const probe = vi.fn(async (url: string) => (url.includes("1234") ? Promise.reject("boom") : { ok: false, models: [], error: "нет" }));
    expect(await findServer(probe)).toBeNull();
    expect(probe).toHaveBeenCalledTimes(3);
  });
});

describe("stored choices", () => {
  it.each([
    ["snarky", "snarky"],
    ["rude", "standard"],
    [undefined, "standard"],
  ])("the tone %j reads %j", (v, tone) => expect(toneOf(v)).toBe(tone));

  it("idle minutes and context length", () => {
    expect([idleOf(undefined), idleOf(0), idleOf(-1), idleOf(60)]).toEqual([15, 0, 15, 60]);
    expect([ctxOf(undefined), ctxOf(-4096), ctxOf(1.5), ctxOf(8192)]).toEqual([0, 0, 0, 8192]);
  });
});
