import { describe, expect, it, vi } from "vitest";
import { bridgeSettings, clampPort, connectBridge, lastSegment, versionLower } from "./blenderModel";

describe("the bridge port as typed", () => {
  it.each([
    ["70000", 65535],
    ["", 9877],
    ["0", 9877],
    ["-5", 9877],
    ["9000", 9000],
    ["12.7", 12],
    ["abc", 9877],
  ])("%j stores %d", (typed, port) => expect(clampPort(typed)).toBe(port));

  it("reads the stored choices with their defaults", () => {
    expect(bridgeSettings(undefined)).toEqual({ port: 9877, on: false, mcpUrl: "http://127.0.0.1:9876", mcpOn: false });
    expect(bridgeSettings({ bridge: { port: 9000, on: true }, mcp: { url: "http://h:1", on: "yes" } })).toEqual({
      port: 9000,
      on: true,
      mcpUrl: "http://h:1",
      mcpOn: false,
    });
  });
});

describe("versions and names", () => {
  it.each([
    ["1.0", "1.0.1", true],
    ["1.0.0", "1", false],
    ["1.9", "1.10", true],
    ["2", "1.99", false],
  ])("%s lower than %s: %s", (a, b, lower) => expect(versionLower(a, b)).toBe(lower));

  it("takes the last path segment of either separator", () => {
    expect(lastSegment("/work/scene.blend")).toBe("scene.blend");
    expect(lastSegment("C:\\Work\\Scene.blend")).toBe("Scene.blend");
  });
});

describe("connecting", () => {
  const info = { blender_version: "3.4.1", addon_version: "1.0.0", trust: "full" };

  it("asks for the info, then hands the add-on file's path home", async () => {
    const call = vi.fn(async (_port: number, type: string) => (type === "get_bridge_info" ? { ok: true, result: info } : Promise.reject({ kind: "io" })));
    const state = await connectBridge(9000, { call, addonSource: async () => ({ path: "/app/blender-addon/qn_bridge.py", bytes: 1, version: "1.0.0" }), appVersion: async () => "0.9.296" }, "мост отказал");
    expect(state).toEqual({ status: "ok", info });
    expect(call.mock.calls).toEqual([
      [9000, "get_bridge_info", {}],
      [9000, "app_home", { addon_source: "/app/blender-addon/qn_bridge.py", app_version: "0.9.296" }],
    ]);
  });

  it("a refusal, a failure and a missing add-on file", async () => {
    const none = async () => null;
    const ver = async () => "";
    expect(await connectBridge(1, { call: async () => ({ ok: false, message: "" }), addonSource: none, appVersion: ver }, "мост отказал")).toEqual({
      status: "err",
      error: "мост отказал",
      kind: "protocol",
    });
    const closed = { kind: "closed", message: "порт 1 закрыт" };
    expect(await connectBridge(1, { call: () => Promise.reject(closed), addonSource: none, appVersion: ver }, "x")).toEqual({ status: "err", error: "порт 1 закрыт", kind: "closed" });
    const call = vi.fn(async () => ({ ok: true, result: info }));
    expect((await connectBridge(1, { call, addonSource: none, appVersion: ver }, "x")).status).toBe("ok");
    expect(call).toHaveBeenCalledTimes(1);
  });
});
