import { beforeAll, describe, expect, it } from "vitest";
import { drive, installScope, type Scope } from "./standIn.test-util";

let scope: Scope;
beforeAll(async () => {
  scope = installScope(48000);
  await import("./tap.worklet");
});

type Stat = { type: string; clicks: number; lastLoud: number; peak: number };

describe("qn-tap", () => {
  it("passes the mix through and counts clicks at least 5 ms apart", () => {
    scope.currentFrame = 0;
    const tap = drive(scope, "qn-tap");
    const x = Float32Array.from({ length: 9728 }, (_, i) => 0.3 * Math.sin((2 * Math.PI * 300 * i) / 48000));
    // Two jumps 1 ms apart count once, a third 10 ms later again, and the cut to silence too.
    for (const at of [2000, 2048, 2480]) x[at] = x[at]! + 0.4;
    x.fill(0, 9000);
    const out = tap.render(9728, [x, x]);
    expect(Array.from(out[0]!.subarray(0, 100))).toEqual(Array.from(x.subarray(0, 100)));
    const stats = tap.port.sent.filter((m) => (m as Stat).type === "stat") as Stat[];
    const last = stats.at(-1)!;
    expect(last.clicks).toBe(3);
    expect(last.peak).toBeCloseTo(x.reduce((m, v) => Math.max(m, Math.abs(v)), 0), 6);
    expect(last.lastLoud).toBe(8999);
  });

  it("a smooth tone counts none; the threshold and reset act", () => {
    scope.currentFrame = 0;
    const tap = drive(scope, "qn-tap");
    // Faded in over 10 ms: a tone starting at full slope is itself a click.
    const x = Float32Array.from({ length: 4800 }, (_, i) => Math.min(1, i / 480) * 0.9 * Math.sin((2 * Math.PI * 1000 * i) / 48000));
    tap.render(4800, [x]);
    expect((tap.port.sent.at(-1) as Stat).clicks).toBe(0);
    tap.port.deliver({ type: "thr", v: 0.001 });
    tap.render(4800, [x]);
    expect((tap.port.sent.at(-1) as Stat).clicks).toBeGreaterThan(0);
    tap.port.deliver({ type: "reset" });
    tap.port.deliver({ type: "thr", v: 0.05 });
    tap.render(4800, [x.map((_, i) => 0.9 * Math.sin((2 * Math.PI * 1000 * (i + 4800)) / 48000))]);
    expect((tap.port.sent.at(-1) as Stat).clicks).toBe(0);
  });
});
