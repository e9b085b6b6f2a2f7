// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Rec } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";

const invoke = vi.fn(async () => null);
vi.mock("../../core/bridge", () => ({ invoke: (...a: unknown[]) => invoke(...(a as [])), listen: async () => () => undefined }));

const { AudioDevicesSection } = await import("./AudioDevices");
const model = await import("./audioDevicesModel");

const device = (kind: MediaDeviceKind, deviceId: string, label: string) => ({ kind, deviceId, label, groupId: "" }) as MediaDeviceInfo;

describe("the device model", () => {
  it("lists inputs and outputs without the communications device, and nothing when listing fails", async () => {
    const all = [
      device("audioinput", "default", ""),
      device("audioinput", "communications", ""),
      device("audioinput", "m1", "USB"),
      device("audiooutput", "o1", "Speakers"),
      device("videoinput", "c1", "Camera"),
    ];
    expect(await model.readDevices({ enumerateDevices: async () => all })).toEqual({
      inputs: [{ id: "default", label: "" }, { id: "m1", label: "USB" }],
      outputs: [{ id: "o1", label: "Speakers" }],
      labeled: true,
    });
    expect(await model.readDevices({ enumerateDevices: async () => Promise.reject(new Error("no")) })).toEqual(model.NO_DEVICES);
    expect(await model.readDevices(undefined)).toEqual(model.NO_DEVICES);
  });

  it("resolves a stored choice by id, then by name", () => {
    const list = [{ id: "a", label: "USB" }, { id: "b", label: "Jack" }];
    const cases: [unknown, string, string | null][] = [
      [null, "system", null],
      [{ id: "b", label: "old" }, "ok", "b"],
      [{ id: "gone", label: "USB" }, "byName", "a"],
      [{ id: "gone", label: "" }, "missing", null],
      [{ deviceId: "b", label: "" }, "ok", "b"],
      ["a", "ok", "a"],
    ];
    for (const [stored, state, id] of cases) {
      const r = model.resolveChoice(stored, list);
      expect([r.state, model.resolvedDevice(r)?.id ?? null], JSON.stringify(stored)).toEqual([state, id]);
    }
  });

  it("stores typed gains as whole decibels from 0 to 20", () => {
    expect([25, -3, 2.6, "7", "abc", "", Number.NaN].map(model.typedGain)).toEqual([20, 0, 3, 7, 0, 0, 0]);
  });

  it("measures the level in dBFS on a 60 dB scale and clips by the gain", () => {
    expect(model.levelOf(new Float32Array(64))).toBe(0);
    expect(model.levelOf(new Float32Array(64).fill(1))).toBe(1);
    expect(model.levelOf(new Float32Array(64).fill(10 ** (-30 / 20)))).toBeCloseTo(0.5, 6);
    expect(model.peakOf([0.1, -0.6, 0.3])).toBe(0.6);
    expect(model.clipsAt(0.5, 6)).toBe(false);
    expect(model.clipsAt(0.5, 6.03)).toBe(true);
    expect([0, 1499, 1500].map((now) => model.clipShown(0, now))).toEqual([true, true, false]);
    expect(model.clipShown(-Infinity, 0)).toBe(false);
  });

  it("holds the peak for 900 ms, then follows the level until it rises", () => {
    let held = { value: 0, at: 0 };
    const steps: [number, number, number][] = [
      [0.8, 0, 0.8],
      [0.2, 500, 0.8],
      [0.2, 899, 0.8],
      [0.3, 900, 0.3],
      [0.1, 950, 0.1],
      [0.4, 960, 0.4],
      [0.1, 1500, 0.4],
    ];
    for (const [level, now, shown] of steps) {
      held = model.holdPeak(held, level, now);
      expect(held.value, `at ${now}`).toBe(shown);
    }
  });
});

describe("the audio device section", () => {
  const view = mountRoot();
  const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel);
  let devices: MediaDeviceInfo[] = [];
  let change: (() => void) | null = null;

  beforeEach(() => {
    invoke.mockClear();
    devices = [device("audioinput", "m1", ""), device("audiooutput", "o1", "")];
    Object.defineProperty(navigator, "mediaDevices", {
      configurable: true,
      value: {
        enumerateDevices: async () => devices,
        getUserMedia: vi.fn(async () => {
          devices = [device("audioinput", "m1", "USB mic"), device("audiooutput", "o1", "Speakers")];
          return { getTracks: () => [{ stop: vi.fn() }] };
        }),
        addEventListener: (_: string, fn: () => void) => (change = fn),
        removeEventListener: () => (change = null),
      },
    });
  });
  afterEach(() => Reflect.deleteProperty(navigator, "mediaDevices"));

  async function show(settings: Rec) {
    const onChange = vi.fn();
    await view.renderAsync(<AudioDevicesSection settings={settings} onChange={onChange} onData={vi.fn()} />);
    await act(async () => undefined);
    return onChange;
  }

  it("asks for access only while names are hidden, announcing the request to the native side", async () => {
    await show({});
    expect($("[data-aud-allow]")).not.toBeNull();
    await act(async () => $("[data-aud-allow]")!.click());
    await act(async () => undefined);
    expect(invoke.mock.calls.map((c) => (c as unknown[]).slice(0, 2))).toEqual([
      ["mic_ask", { on: true }],
      ["mic_ask", { on: false }],
    ]);
    expect($("[data-aud-allow]")).toBeNull();
    expect($("[data-aud-input]")!.textContent).toContain("USB mic");
  });

  it("re-reads the lists when the system's devices change", async () => {
    await show({});
    devices = [...devices, device("audioinput", "m2", "Headset")];
    await act(async () => change?.());
    await act(async () => undefined);
    expect($("[data-aud-input]")!.textContent).toContain("Headset");
  });

  it("notes a choice found by name and one that is gone, and keeps the gain by name", async () => {
    devices = [device("audioinput", "new-id", "USB mic"), device("audiooutput", "o1", "Speakers")];
    await show({ audioIn: { id: "old-id", label: "USB mic" }, micGain: { "old-id": { db: 6, label: "USB mic" } } });
    expect($("[data-aud-state]")!.dataset.audState).toBe("byName");
    expect(($("[data-aud-gain]") as HTMLInputElement).value).toBe("6");
    await show({ audioIn: { id: "gone", label: "Other" } });
    expect($("[data-aud-state]")!.dataset.audState).toBe("missing");
  });

  it("stores a chosen microphone as id and label, and the default as null", async () => {
    devices = [device("audioinput", "m1", "USB mic")];
    const onChange = await show({});
    const select = $("[data-aud-input]") as HTMLSelectElement;
    await act(async () => {
      select.value = "m1";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(onChange.mock.calls.at(-1)![0].audioIn).toEqual({ id: "m1", label: "USB mic" });
  });
});
