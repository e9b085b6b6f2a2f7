import { beforeEach, describe, expect, it, vi } from "vitest";
import { createNode, createNodeSync, isLoaded, loadModule } from "./worklets";

class Node {
  constructor(
    readonly ctx: unknown,
    readonly name: string,
  ) {}
}

function context(addModule: (url: string) => Promise<void>) {
  return { state: "running", audioWorklet: { addModule: vi.fn(addModule) } } as unknown as BaseAudioContext & { audioWorklet: { addModule: ReturnType<typeof vi.fn> } };
}

beforeEach(() => {
  vi.stubGlobal("AudioWorkletNode", Node);
});

describe("worklet module loader", () => {
  it("loads once per context and URL", async () => {
    const a = context(async () => undefined);
    const b = context(async () => undefined);
    await Promise.all([loadModule(a, "/v.js"), loadModule(a, "/v.js"), loadModule(b, "/v.js")]);
    expect(a.audioWorklet.addModule).toHaveBeenCalledTimes(1);
    expect(b.audioWorklet.addModule).toHaveBeenCalledTimes(1);
    expect([isLoaded(a, "/v.js"), isLoaded(a, "/t.js")]).toEqual([true, false]);
  });

  it("forgets a failed load so the next call retries", async () => {
    let n = 0;
    const a = context(async () => {
      if (n++ === 0) throw new Error("net");
    });
    await expect(loadModule(a, "/v.js")).rejects.toThrow("net");
    expect(isLoaded(a, "/v.js")).toBe(false);
    await loadModule(a, "/v.js");
    expect(isLoaded(a, "/v.js")).toBe(true);
  });

  it("answers its three errors", async () => {
    await expect(loadModule({ state: "running" } as unknown as BaseAudioContext, "/v.js")).rejects.toThrow("AudioWorklet is not available");
    const closed = Object.assign(context(async () => undefined), { state: "closed" });
    await expect(createNode(closed, "/v.js", "qn-voice")).rejects.toThrow("AudioContext is closed");
    const a = context(async () => undefined);
    expect(() => createNodeSync(a, "/v.js", "qn-voice")).toThrow("AudioWorklet module for 'qn-voice' is not loaded in this context");
    const made = await createNode(a, "/v.js", "qn-voice");
    expect((made as unknown as Node).name).toBe("qn-voice");
    expect((createNodeSync(a, "/v.js", "qn-voice") as unknown as Node).name).toBe("qn-voice");
  });
});
