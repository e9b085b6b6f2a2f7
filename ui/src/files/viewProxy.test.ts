// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Rec } from "../core/model/types";
import { unitDoc } from "./testDisk";

const invoke = vi.fn();
vi.mock("../core/bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  listen: async () => () => undefined,
}));

const { browserVersion, ensureViewProxy, proxyState, resetViewProxies } = await import("./viewProxy");

const H264 = { has_video: true, has_audio: true, codec: "H264", profile: "High", pix_fmt: "yuv420p", vfr: false, audio_codec: "aac" };
let probe: Rec = H264;
let proxyFails: string | null = null;

function answer(cmd: string, args: Rec = {}): unknown {
  switch (cmd) {
    case "ffmpeg_probe":
      return probe;
    case "ffmpeg_poster":
      return "poster1.jpg";
    case "ffmpeg_make_proxy":
      if (proxyFails) throw proxyFails;
      return { path: `/proxies/${String(args.path).split("/").pop()}.mp4`, cached: false, info: probe, encoder: "libx264" };
    default:
      return null;
  }
}

const cmds = () => invoke.mock.calls.map((c) => c[0] as string);

function setup(row: Rec) {
  const u = unitDoc();
  u.store.save((d) => ({ ...d, media: [row] }));
  return { ...u, row: () => u.doc().media[0]! };
}

beforeEach(() => {
  invoke.mockReset();
  invoke.mockImplementation(async (cmd: string, args: Rec) => answer(cmd, args));
  probe = H264;
  proxyFails = null;
  localStorage.clear();
  resetViewProxies();
});

describe("browserVersion", () => {
  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15", "605.1.15"],
    ["Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.1.2 Safari/537.36 Edg/120.0.9", "120.0.9"],
    ["Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0.6045 Safari/537.36", "119.0.6045"],
    ["curl/8", "0"],
  ])("%s → %s", (ua, want) => expect(browserVersion(ua)).toBe(want));
});

describe("ensureViewProxy", () => {
  it("tests an unknown codec once: a drawn one gets no copy, and the answer is kept for the next file", async () => {
    const draws = vi.fn(async () => true);
    const a = setup({ id: "m1", name: "a.mp4", extPath: "/in/a.mp4" });
    await ensureViewProxy(a.row(), false, { store: a.store, draws });
    expect(proxyState("m1")?.status).toBe("ok");
    expect(draws).toHaveBeenCalledWith("/in/a.mp4");
    const key = Object.keys(localStorage).find((k) => k.startsWith("qn.viewDraws."));
    expect(key).toMatch(/^qn\.viewDraws\.\d/);
    expect(JSON.parse(localStorage.getItem(key!)!)).toEqual({ "h264|high|yuv420p": true });
    const b = setup({ id: "m2", name: "b.mp4", extPath: "/in/b.mp4" });
    await ensureViewProxy(b.row(), false, { store: b.store, draws });
    expect(draws).toHaveBeenCalledTimes(1);
    expect(cmds()).not.toContain("ffmpeg_make_proxy");
  });

  it("keeps no answer when the element refused the source itself, and builds a copy", async () => {
    const s = setup({ id: "m1", name: "a.mp4", extPath: "/in/a.mp4", thumb: "t" });
    await ensureViewProxy(s.row(), false, { store: s.store, draws: async () => null });
    expect(Object.keys(localStorage).filter((k) => k.startsWith("qn.viewDraws."))).toEqual([]);
    expect(s.row().proxy).toBe("/proxies/a.mp4.mp4");
  });

  it("builds a copy for an undrawn video: poster first, the proxy on the row, ready with the encoder", async () => {
    const s = setup({ id: "m1", name: "a.mov", extPath: "/in/a.mov" });
    await ensureViewProxy(s.row(), false, { store: s.store, draws: async () => false });
    expect(s.row()).toMatchObject({ thumb: "local-media://poster1.jpg", proxy: "/proxies/a.mov.mp4" });
    expect(proxyState("m1")).toMatchObject({ status: "ready", encoder: "libx264" });
    expect(cmds().filter((c) => c.startsWith("ffmpeg_"))).toEqual(["ffmpeg_probe", "ffmpeg_poster", "ffmpeg_make_proxy"]);
    expect(invoke.mock.calls.find((c) => c[0] === "ffmpeg_make_proxy")![1]).toMatchObject({ path: "/in/a.mov", view: true });
  });

  it.each([
    [{ vfr: true }, "переменная частота кадров: заявленная лжёт, и шаг перемотки считается по ней"],
    [{ audio_codec: "pcm_s16le" }, "звук в pcm_s16le"],
  ])("builds risky media %j without a draw test", async (extra, reason) => {
    probe = { ...H264, ...extra };
    const draws = vi.fn(async () => true);
    const s = setup({ id: "m1", name: "a.mp4", extPath: "/in/a.mp4", thumb: "local-media://t.jpg" });
    const states: unknown[] = [];
    const seen = await import("./viewProxy");
    const off = seen.onProxyState(() => states.push(seen.proxyState("m1")?.reason));
    await ensureViewProxy(s.row(), false, { store: s.store, draws });
    off();
    expect(draws).not.toHaveBeenCalled();
    expect(states).toContain(reason);
    expect(cmds()).not.toContain("ffmpeg_poster");
    expect(s.row().proxy).toBe("/proxies/a.mp4.mp4");
  });

  it("keeps an existing copy, skips pictures, shares a second request, and says why a build failed", async () => {
    const kept = setup({ id: "m0", name: "a.mp4", extPath: "/in/a.mp4", proxy: "/p.mp4" });
    await ensureViewProxy(kept.row(), false, { store: kept.store });
    await ensureViewProxy({ id: "p", name: "x.png", extPath: "/in/x.png" });
    expect(invoke).not.toHaveBeenCalled();
    proxyFails = "x".repeat(300);
    const s = setup({ id: "m1", name: "a.mp4", extPath: "/in/a.mp4", thumb: "t" });
    const host = { store: s.store, draws: async () => false };
    const first = ensureViewProxy(s.row(), false, host);
    expect(ensureViewProxy(s.row(), false, host)).toBe(first);
    await first;
    const err = proxyState("m1")!.error!;
    expect(proxyState("m1")!.status).toBe("failed");
    expect(err).toBe(`«a.mp4» в библиотеке и работает, но копию для показа собрать не удалось: ${"x".repeat(160)}`);
    expect(s.row().proxy).toBeUndefined();
  });

  it("a failed probe says so, a file without video gets nothing", async () => {
    invoke.mockImplementation(async (cmd: string) => {
      if (cmd === "ffmpeg_probe") throw "probe: Invalid data found when processing input";
      return null;
    });
    const s = setup({ id: "m1", name: "a.mp4", extPath: "/in/a.mp4" });
    await ensureViewProxy(s.row(), false, { store: s.store });
    expect(proxyState("m1")?.error).toBe("«a.mp4» не прочитался: probe: Invalid data found when processing input");
    invoke.mockImplementation(async (cmd: string, args: Rec) => answer(cmd, args));
    probe = { ...H264, has_video: false };
    await ensureViewProxy(s.row(), false, { store: s.store });
    expect(proxyState("m1")).toBeUndefined();
  });
});
